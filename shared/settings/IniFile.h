#pragma once

// CIniFile: one INI settings file ("C:\Mervane\server.ini" and its siblings), read and written
// a value at a time with the Windows profile semantics of os::GetProfileString. One object is
// pointed at several files in turn. Windows paths map below the install root (os::MapPath).
// Not shared between threads (the agent's settings are read and written on its UI thread).

#include <string>

using BOOL = int;

class CIniFile {
public:
    CIniFile() = default;

    // The full path of the file; empty until set.
    void SetPath(const std::wstring& path);
    const std::wstring& GetPath() const { return m_strPath; }

    // Reads section/key into `out` (cut at 259 characters; the empty text when missing) and
    // returns the number of characters read, 0 for a missing or empty value. With no path
    // set: 0, `out` untouched.
    int ReadString(const std::wstring& section, const std::wstring& key, std::wstring& out) const;

    // Writes section/key, creating the file, section and key as needed. Non-zero when
    // written; 0 when the file cannot be written or no path is set.
    BOOL WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) const;

private:
    std::wstring m_strPath;
};
