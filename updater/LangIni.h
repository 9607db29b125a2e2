#pragma once

// CLangIni: the in-memory table of sections with named values that the updater reads the
// release's info file into, and its own record of installed versions ("moduleversion.ver").
// Sections and names keep the order of their first appearance; look-ups are exact,
// case-sensitive and linear (a table holds a few dozen entries). Every operation writes its
// name to the updater's log on entry.
//
// The info file, as the update server serves it (code page 949, lines ending LF or CR LF):
//
//     [$registry]
//     path=SOFTWARE\Brellix\Release        the release's key below HKEY_LOCAL_MACHINE
//     version=1.2.0                        compared with the key's "version"
//     channel=stable                       any other value: written into the key
//     [$run_downloaded]
//     C:/Mervane/setup.exe=/quiet          program=parameters, run when it names a fetched file
//     [Brellix.exe]                        one section a file, named as on the server
//     version=1,2,0,0                      stored with dots
//     skippable=false                      "true": a failure does not fail the update
//     sourcesize=1048576                   bytes
//     path=C:/Mervane/Brellix.exe          the target; %SYSTEM, %WINDOWS, %PROGRAM_FILES resolve
//     url=                                 between the release folder's address and the name
//     sha256=9f86d081...                   optional: the file's SHA-256 (64 hex digits); a
//                                          file that does not match it is not installed
//
// Not shared between threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using CString = std::wstring;

// One file of the release. Every text field holds at most kMaxField characters.
struct FILEINFO {
    static constexpr size_t kMaxField = 259;
    CString version;         // from the info file, every "," replaced by "."
    CString name;            // the section name: the file's name on the server
    bool skippable = false;  // the info file said exactly "true"
    std::int32_t sourcesize = 0;
    CString path;    // the full target path, placeholder resolved
    CString url;     // placed between the release folder's address and the name
    CString sha256;  // the file's SHA-256 in hex, or empty when the info file gives none
};
using FileList = std::vector<std::unique_ptr<FILEINFO>>;
using RunList = std::vector<CString>;

class CLangIni {
public:
    struct key {
        std::vector<CString> names;
        std::vector<CString> values;
    };

    // Index of the section, or -1.
    int FindKey(const CString& keyname) const;
    // Index of the name in section keynum, or -1 (also for keynum -1).
    int FindValue(int keynum, const CString& valuename) const;
    // Stores the value; a missing section or name is appended when create is set, else false.
    bool SetValue(const CString& keyname, const CString& valuename, const CString& value, bool create);
    // The value, or the empty text (the failed look-up is logged and kept as the last error).
    CString GetValue(const CString& keyname, const CString& valuename);
    // Number of names in the section; 0 for a missing one.
    int GetItemCount(const CString& keyname) const;
    // The name at index (order of appearance); the empty text for an index out of range.
    CString GetValuename(const CString& keyname, int index) const;

    // Reads key=value lines into the table, starting in section defaultKey. 0 for an empty
    // text, else 1. Names keep their case; "#" does not start a comment here.
    int LoadString(const CString& text, const CString& defaultKey);
    // Reads an info file: the table, one FILEINFO per file section into files, and the
    // entries of "$run_downloaded" into runList. Names are lower-cased. Returns 1.
    int LoadInfo(const CString& text, FileList& files, RunList& runList);
    // The path with a leading %SYSTEM, %WINDOWS or %PROGRAM_FILES token (upper case) replaced
    // by that folder; a path with any other first token is returned unchanged. A result of
    // fewer than 2 characters is reported in a box (and still returned).
    CString GetDirectory(const CString& path);

    const CString& LastError() const { return m_strError; }

protected:
    std::vector<key> m_keys;
    std::vector<CString> m_names;
    CString m_strError;

private:
    enum class Reader { Plain, Info };
    template <typename OnValue>
    void ReadLines(const CString& text, CString section, Reader reader, OnValue&& onValue);
    // GetDirectory without the short-path box, for run-list entries whose parameters may
    // well be short.
    static CString ResolvePlaceholder(const CString& path);
};

// The text with its ASCII letters lower-cased (Korean and other letters stay as they are).
CString AsciiLower(CString text);

// "moduleversion.ver" as the updater writes it: every entry of the table's section
// "version" with a non-empty name, as name "=" value CR CR LF, in code page 949.
std::string FormatModuleVersion(CLangIni& table);
