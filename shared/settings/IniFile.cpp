/*
 * Reads and writes single values of an INI file, mapping the stored Windows path to a Linux one on
 * each call, so a new path takes effect with the next call.
 */
#include "shared/settings/IniFile.h"

#include "platform/system/Paths.h"
#include "platform/system/Profile.h"
#include "platform/text/Text.h"

namespace {

constexpr size_t kValueBuffer = 260;  // characters, the terminator included

std::string LinuxPath(const std::wstring& path) { return os::MapPath(text::WideToUtf8(path)); }

}  // namespace

void CIniFile::SetPath(const std::wstring& path) { m_strPath = path; }

int CIniFile::ReadString(const std::wstring& section, const std::wstring& key, std::wstring& out) const {
    if (m_strPath.empty()) {
        return 0;
    }
    // The L"" default makes a missing key give the same 0 as an empty value.
    return static_cast<int>(os::GetProfileString(LinuxPath(m_strPath), section, key, L"", out, kValueBuffer));
}

BOOL CIniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) const {
    if (m_strPath.empty()) {
        return 0;
    }
    return os::WriteProfileString(LinuxPath(m_strPath), section, key, value) ? 1 : 0;
}
