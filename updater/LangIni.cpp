/*
 * Parses the updater's line-based texts into a table of sections and named values, and writes the
 * table's version list back as text. ReadLines is the one parser: LoadString runs it with a
 * callback that does nothing, LoadInfo with one that also fills the file list and run list, and
 * both store through SetValue. A section is one index into two parallel vectors, m_names and
 * m_keys, so they must grow together. Loading adds to the table and clears nothing. Text from
 * FormatModuleVersion carries no section header, so reading it back needs "version" as the
 * starting section.
 */
#include "updater/LangIni.h"

#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"
#include "updater/UpdaterUi.h"

#include <climits>
#include <cwctype>

namespace {

CString Bounded(const CString& text) { return text.substr(0, FILEINFO::kMaxField); }

CString AsciiUpper(CString text) {
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

void ReplaceAll(CString& text, const CString& from, const CString& to) {
    // An empty pattern is found at every position, so the loop below would not end.
    if (from.empty()) return;
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (size_t at = text.find(from); at != CString::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// wcstol's reading: leading white space, a sign, decimal digits; 0 without a digit. Values
// beyond 32 bits saturate, so they can never match a real file's size by wrapping.
std::int32_t LeadingInteger(const CString& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    bool negative = false;
    // One sign at most is taken: "-12abc" gives -12, while "+-5" stops at the second sign and
    // gives 0.
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Stopping just past 2147483648 keeps the long long far from overflow and still lets
        // -2147483648 through exactly. "4294967297" leaves the loop on its last digit and is
        // clamped to 2147483647 below.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

bool StartsWith(const CString& text, wchar_t c) { return !text.empty() && text.front() == c; }

}  // namespace

CString AsciiLower(CString text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

int CLangIni::FindKey(const CString& keyname) const {
    LogWrite("CLangIni::FindKey(CString)");
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == keyname) return static_cast<int>(i);
    return -1;
}

int CLangIni::FindValue(int keynum, const CString& valuename) const {
    LogWrite("CLangIni::FindValue(int, CString)");
    if (keynum < 0 || keynum >= static_cast<int>(m_keys.size())) return -1;
    const key& section = m_keys[static_cast<size_t>(keynum)];
    for (size_t i = 0; i < section.names.size(); ++i)
        if (section.names[i] == valuename) return static_cast<int>(i);
    return -1;
}

// A repeated name overwrites its value but keeps its first position. Without create, a missing
// section or name leaves the table as it was.
bool CLangIni::SetValue(const CString& keyname, const CString& valuename, const CString& value, bool create) {
    LogWrite("CLangIni::SetValue(CString, CString, CString, bool)");
    int keynum = FindKey(keyname);
    if (keynum == -1) {
        if (!create) return false;
        m_names.push_back(keyname);
        m_keys.emplace_back();
        keynum = static_cast<int>(m_keys.size()) - 1;
    }
    int valuenum = FindValue(keynum, valuename);
    // Taken only now, because the emplace_back above may move the elements of m_keys and leave an
    // earlier reference dangling.
    key& section = m_keys[static_cast<size_t>(keynum)];
    if (valuenum == -1) {
        if (!create) return false;
        section.names.push_back(valuename);
        section.values.emplace_back();
        valuenum = static_cast<int>(section.names.size()) - 1;
    }
    section.values[static_cast<size_t>(valuenum)] = value;
    return true;
}

// An entry stored with an empty value and a failed look-up return the same empty text. A
// successful call does not clear m_strError, so it may still describe an earlier failure.
CString CLangIni::GetValue(const CString& keyname, const CString& valuename) {
    LogWrite("CLangIni::GetValue(CString, CString)");
    const int keynum = FindKey(keyname);
    if (keynum == -1) {
        LogWrite("Unable to locate specified key: [%s]", text::WideToCp949(keyname).c_str());
        m_strError = L"Unable to locate specified key: [" + keyname + L"]";
        return {};
    }
    const int valuenum = FindValue(keynum, valuename);
    if (valuenum == -1) {
        LogWrite("Unable to locate specified value: %s.", text::WideToCp949(valuename).c_str());
        m_strError = L"Unable to locate specified value: " + valuename + L".";
        return {};
    }
    return m_keys[static_cast<size_t>(keynum)].values[static_cast<size_t>(valuenum)];
}

int CLangIni::GetItemCount(const CString& keyname) const {
    LogWrite("CLangIni::GetItemCount(CString)");
    const int keynum = FindKey(keyname);
    return keynum == -1 ? 0 : static_cast<int>(m_keys[static_cast<size_t>(keynum)].names.size());
}

CString CLangIni::GetValuename(const CString& keyname, int index) const {
    LogWrite("CLangIni::GetValuename(CString, int)");
    const int keynum = FindKey(keyname);
    if (keynum == -1) return {};
    const key& section = m_keys[static_cast<size_t>(keynum)];
    if (index < 0 || index >= static_cast<int>(section.names.size())) return {};
    return section.names[static_cast<size_t>(index)];
}

// The line rules both readers share. onValue(section, &name, rawName, &value) gets each value
// line before it is stored and may change the value; a section header comes as
// onValue(section, nullptr, "", nullptr).
template <typename OnValue>
void CLangIni::ReadLines(const CString& text, CString section, Reader reader, OnValue&& onValue) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == CString::npos) end = text.size();
        CString line = text.substr(start, end - start);
        start = end + 1;

        const size_t first = line.find_first_not_of(L"\r\n");
        if (first == CString::npos) continue;
        // Carriage returns go from both ends, so lines ending CR CR LF read like those ending LF.
        // Leading spaces stay and become part of the name.
        line.erase(0, first);
        line.erase(line.find_last_not_of(L"\r\n") + 1);
        line.erase(line.find_last_not_of(L' ') + 1);

        if (line.empty() || line.front() == L';') continue;
        if (reader == Reader::Info && line.front() == L'#') continue;
        if (line.front() == L'[' && line.back() == L']') {
            const size_t open = line.find_first_not_of(L'[');
            const size_t close = line.find_last_not_of(L']');
            // "[[a]]" gives "a". For "[]" the first non-'[' is at 1 and the last non-']' at 0, so
            // close < open and the section name is empty.
            section = open == CString::npos || close < open ? CString() : line.substr(open, close - open + 1);
            onValue(section, nullptr, CString(), nullptr);
            continue;
        }
        // A carriage return can still be last here when spaces followed it, as they are trimmed
        // after the first CR pass.
        if (line.back() == L'\r') line.pop_back();
        CString name;
        CString value;
        const size_t equals = line.find(L'=');
        if (equals == CString::npos) {
            // Such a line goes under the empty name, without its first character: "abc" is stored
            // as "bc". FormatModuleVersion leaves these entries out.
            value = line.substr(1);
        } else {
            name = line.substr(0, equals);
            // Only the first "=" splits; later ones stay in the value.
            value = line.substr(equals + 1);
        }
        const CString rawName = name;
        if (reader == Reader::Info) name = AsciiLower(name);
        // A value ending in "/" is cut at its first "/": "stable//" becomes "stable" and "a/b/"
        // becomes "a". "C:/Mervane/a.exe" ends otherwise and stays whole.
        if (!value.empty() && value.back() == L'/') value = value.substr(0, value.find(L'/'));
        onValue(section, &name, rawName, &value);
        // Stored after the callback, so the table receives the dotted version or the resolved path
        // rather than the raw text.
        SetValue(section, name, value, true);
    }
}

int CLangIni::LoadString(const CString& text, const CString& defaultKey) {
    LogWrite("CLangIni::LoadString(CString, CString)");
    if (text.empty()) return 0;
    ReadLines(text, defaultKey, Reader::Plain, [](const CString&, CString*, const CString&, CString*) {});
    return 1;
}

int CLangIni::LoadInfo(const CString& text, FileList& files, RunList& runList) {
    LogWrite("CLangIni::LoadInfo(CString, CArray<*,*>&, CStringArray&)");
    // Points at a FILEINFO that a unique_ptr owns, so it stays valid while files grows. It is null
    // outside file sections, which keeps "$registry" values such as "path" out of a file's fields.
    FILEINFO* current = nullptr;
    ReadLines(text, CString(), Reader::Info,
              [&](const CString& section, CString* name, const CString& rawName, CString* value) {
                  if (name == nullptr) {  // a section header
                      current = nullptr;
                      if (!StartsWith(section, L'$')) {
                          files.push_back(std::make_unique<FILEINFO>());
                          current = files.back().get();
                          current->name = Bounded(section);
                      }
                      return;
                  }
                  if (current != nullptr) {
                      if (*name == L"version") {
                          ReplaceAll(*value, L",", L".");
                          current->version = Bounded(*value);
                      } else if (*name == L"skippable") {
                          current->skippable = *value == L"true";
                      } else if (*name == L"sourcesize") {
                          current->sourcesize = LeadingInteger(*value);
                      } else if (*name == L"path") {
                          *value = GetDirectory(*value);
                          current->path = Bounded(*value);
                      } else if (*name == L"url") {
                          current->url = Bounded(*value);
                      } else if (*name == L"sha256") {
                          current->sha256 = Bounded(*value);
                      }
                  } else if (section == L"$run_downloaded") {
                      *value = ResolvePlaceholder(*value);
                      // The program's path keeps its case: the file system here tells case apart.
                      runList.push_back(rawName + L"=" + *value);
                  }
              });
    return 1;
}

CString CLangIni::ResolvePlaceholder(const CString& path) {
    // The first path component in upper case is the token: "%SYSTEM/a.dll" gives "%SYSTEM".
    // Without a slash the whole text is the token.
    const CString token = AsciiUpper(path.substr(0, path.find(L'/')));
    std::string folder;
    if (token == L"%SYSTEM")
        folder = os::SystemFolder();
    else if (token == L"%WINDOWS")
        folder = os::WindowsFolder();
    else if (token == L"%PROGRAM_FILES")
        folder = os::ProgramFilesFolder();
    else
        return path;
    CString resolved = path;
    ReplaceAll(resolved, token, text::Cp949ToWide(folder.substr(0, 259)));
    return resolved;
}

CString CLangIni::GetDirectory(const CString& path) {
    LogWrite("CLangIni::GetDirectory(CString)");
    CString resolved = ResolvePlaceholder(path);
    if (resolved.size() < 2) {
        LogWriteUtf8("디렉토리 경로를 가져오지 못하였습니다.");
        UpdaterMessageBox(nullptr, L"디렉토리 경로를 가져오지 못하였습니다.", L"Error", MB_ICONERROR);
    }
    return resolved;
}

std::string FormatModuleVersion(CLangIni& table) {
    std::wstring text;
    const int count = table.GetItemCount(L"version");
    for (int i = 0; i < count; ++i) {
        const CString name = table.GetValuename(L"version", i);
        if (name.empty()) continue;
        // ReadModuleVersion drops the CR before the LF and ReadLines the remaining one, so the
        // value comes back without either.
        text += name + L"=" + table.GetValue(L"version", name) + L"\r\r\n";
    }
    return text::WideToCp949(text);
}
