/*
 * Reads and writes the agent's settings in three ini files and logs the outcome of each access.
 * All access goes through Read and Write, which first call Open to point the one shared CIniFile
 * at the right file, so no call relies on the file used before it. ReadStart trims the values and
 * turns some into numbers, while ReadAdmin passes them on as read. The write methods try every
 * value and report failure as a whole.
 */
#include "agent/main/AgentSettings.h"

#include "platform/inet/Fetch.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <climits>

namespace {

struct FileName {
    const char* log;      // as the log lines name it
    const wchar_t* path;  // as CIniFile takes it
};

// Indexed by the File enum, so the rows must stay in its order: Server, Data, Port.
constexpr FileName kFiles[] = {
    {"C:\\Mervane\\server.ini", L"C:\\Mervane\\server.ini"},
    {"C:\\Mervane\\data.ini", L"C:\\Mervane\\data.ini"},
    {"C:\\Mervane\\port.ini", L"C:\\Mervane\\port.ini"},
};

std::string Cp949(const std::wstring& s) { return text::WideToCp949(s); }

// The six white-space characters of ASCII; a full-width space does not count as blank.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

// For a value of blanks alone, begin runs up to end and the result is empty.
std::wstring Trimmed(const std::wstring& value) {
    std::size_t begin = 0, end = value.size();
    while (begin < end && IsBlank(value[begin])) ++begin;
    while (end > begin && IsBlank(value[end - 1])) --end;
    return value.substr(begin, end - begin);
}

// The decimal reading of a setting: leading blanks, a sign, digits; 0 without digits, the
// int's bounds where the digits run past them.
int DecimalOf(const std::wstring& value) {
    std::size_t i = 0;
    while (i < value.size() && IsBlank(value[i])) ++i;
    bool negative = false;
    // Steps over one sign of either kind. A second one is no digit, so "--5" reads as 0.
    if (i < value.size() && (value[i] == L'-' || value[i] == L'+')) negative = value[i++] == L'-';
    // Wider than int, so one more digit cannot overflow: n is at most INT_MAX before each step,
    // and ten times that plus 9 still fits.
    long long n = 0;
    for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i) {
        n = n * 10 + (value[i] - L'0');
        // For a negative value the digits 2147483648 already end here, and INT_MIN is then the
        // exact result.
        if (n > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -n : n);
}

// The value as a log line shows it: an address without the user and password it may carry.
std::string Shown(const wchar_t* key, const std::wstring& value) {
    const std::string bytes = Cp949(value);
    // Compared as a string, since == on two wchar_t pointers would compare addresses. Only the key
    // spelled exactly URL has its value redacted.
    return std::wstring(key) == L"URL" ? inet::RedactUrl(bytes) : bytes;
}

}  // namespace

bool AgentSettings::StartValues::Complete() const {
    // printPort, https and autoSave are not asked for: the agent can start with an empty print
    // port, and the other two fall back to 0.
    return !serverIp.empty() && serverPort > 0 && !callCenter.empty() && !partners.empty() && !remote.empty() &&
           !posType.empty();
}

// Has to run before each use of m_ini, which otherwise still points at the file of the previous
// call.
const char* AgentSettings::Open(File file) {
    const FileName& name = kFiles[static_cast<int>(file)];
    m_ini.SetPath(name.path);
    return name.log;
}

bool AgentSettings::Read(File file, const wchar_t* section, const wchar_t* key, std::wstring& out, const char* suffix) {
    const char* name = Open(file);
    out.clear();
    // An empty value has length 0 and so counts as missing, with the same error line.
    if (m_ini.ReadString(section, key, out) > 0) return true;
    // Cleared again after a failure, so a caller that reuses one string for several keys never
    // sees a leftover value.
    out.clear();
    LogWriteUtf8("[Error] %s, [%s], [%s] 값을 읽을 수 없습니다%s", name, Cp949(section).c_str(), Cp949(key).c_str(),
                 suffix);
    return false;
}

void AgentSettings::LogValue(File file, const wchar_t* section, const wchar_t* key, const std::wstring& value) {
    // Takes the name from the table rather than from Open, so logging leaves m_ini as it is.
    LogWrite("%s > [%s][%s]: %s", kFiles[static_cast<int>(file)].log, Cp949(section).c_str(), Cp949(key).c_str(),
             Shown(key, value).c_str());
}

void AgentSettings::LogNumber(File file, const wchar_t* section, const wchar_t* key, int value) {
    LogWrite("%s > [%s][%s]: %d", kFiles[static_cast<int>(file)].log, Cp949(section).c_str(), Cp949(key).c_str(),
             value);
}

std::wstring AgentSettings::ReadLogged(File file, const wchar_t* section, const wchar_t* key) {
    std::wstring value;
    // A missing value has its error line from Read already; the caller gets an empty string and no
    // value line.
    if (Read(file, section, key, value)) LogValue(file, section, key, value);
    return value;
}

std::wstring AgentSettings::ReadTrimmed(File file, const wchar_t* section, const wchar_t* key) {
    std::wstring value;
    if (!Read(file, section, key, value)) return value;
    // Trimming comes after the check for empty, so a value read as blanks alone is logged and
    // returned as empty, without an error line.
    value = Trimmed(value);
    LogValue(file, section, key, value);
    return value;
}

AgentSettings::StartValues AgentSettings::ReadStart() {
    StartValues v;
    std::wstring value;

    v.serverIp = ReadTrimmed(File::Server, L"Agent", L"IP");
    // The suffix tells the two failures apart in the log: [1] for no value at all, [2] for a value
    // that is no port.
    if (Read(File::Server, L"Agent", L"PORT", value, "[1]")) {
        // A number past the port range (an overflow saturates) is no port either.
        const int port = DecimalOf(Trimmed(value));
        // "70000" ends in the [2] line and leaves serverPort at 0, which Complete refuses. "8080x"
        // is taken as 8080, because the reading stops at the first character that is no digit.
        if (port > 0 && port <= 65535) {
            v.serverPort = port;
            LogNumber(File::Server, L"Agent", L"PORT", port);
        } else {
            LogWriteUtf8("[Error] %s, [Agent], [PORT] 값을 읽을 수 없습니다[2]", kFiles[0].log);
        }
    }
    // A word such as "true" has no digits, reads as 0 and leaves HTTPS off.
    if (Read(File::Server, L"Agent", L"HTTPS", value)) v.https = DecimalOf(Trimmed(value)) > 0 ? 1 : 0;
    // Outside the condition, so the number in force is logged even when the key is missing.
    LogNumber(File::Server, L"Agent", L"HTTPS", v.https);

    if (Read(File::Data, L"Agent", L"AUTOSAVE", value)) {
        value = Trimmed(value);
        LogValue(File::Data, L"Agent", L"AUTOSAVE", value);
        // Compared as text, not as a number: "0" alone turns it off, while "00" or "no" turns it
        // on.
        v.autoSave = value == L"0" ? 0 : 1;
        LogWrite(v.autoSave ? "Auto Save Mode: TRUE" : "Auto Save Mode: FALSE");
    }
    v.callCenter = ReadTrimmed(File::Data, L"Agent", L"CALLCENTER");
    v.partners = ReadTrimmed(File::Data, L"Agent", L"PARTNERS");
    v.remote = ReadTrimmed(File::Data, L"Agent", L"REMOTE");

    v.posType = ReadTrimmed(File::Port, L"SETUP", L"TYPE");
    v.printPort = ReadTrimmed(File::Port, L"SETUP", L"PORT");
    return v;
}

// The values are not trimmed, so the blanks CIniFile hands over reach the dialog too.
AgentSettings::AdminValues AgentSettings::ReadAdmin() {
    AdminValues v;
    v.updateUrl = ReadLogged(File::Server, L"Update", L"URL");
    v.updatePort = ReadLogged(File::Server, L"Update", L"PORT");
    v.updateFolder = ReadLogged(File::Server, L"Update", L"FOLDER");
    v.revisionFile = ReadLogged(File::Server, L"Update", L"REVISION");
    v.posType = ReadLogged(File::Port, L"SETUP", L"TYPE");
    v.printPort = ReadLogged(File::Port, L"SETUP", L"PORT");
    return v;
}

bool AgentSettings::Write(File file, const wchar_t* section, const wchar_t* key, const std::wstring& value,
                          bool rawLog) {
    const std::string name = Open(file), s = Cp949(section), k = Cp949(key);
    const bool written = m_ini.WriteString(section, key, value) != 0;
    // Built once, so that both logs carry the same text, with an address redacted in each.
    const std::string line =
        written ? name + " > [" + s + "][" + k + "]: " + Shown(key, value)
                : text::Ansi("[Error] ") + name + ", [" + s + "], [" + k + "] " + text::Ansi("값을 변경할 수 없습니다");
    // Passed as an argument, not as the format, because a value may contain a percent sign.
    LogWrite("%s", line.c_str());
    // The raw-data log may not exist; the line then goes to the normal log only.
    if (rawLog && g_pRawDataLog != nullptr) g_pRawDataLog->WriteRawData("%s", line.c_str());
    return written;
}

bool AgentSettings::WriteAdmin(const AdminSettings& s) {
    // &= evaluates its right side every time, unlike &&, so one failed write does not keep the
    // later ones from being tried.
    bool all = true;
    all &= Write(File::Server, L"Update", L"URL", s.updateUrl);
    all &= Write(File::Server, L"Update", L"PORT", s.updatePort);
    all &= Write(File::Server, L"Update", L"FOLDER", s.updateFolder);
    all &= Write(File::Server, L"Update", L"REVISION", s.revisionFile);
    all &= Write(File::Server, L"Agent", L"IP", s.agentIp);
    all &= Write(File::Server, L"Agent", L"PORT", s.agentPort);
    all &= Write(File::Server, L"Agent", L"HTTPS", s.https ? L"1" : L"0");
    all &= Write(File::Port, L"SETUP", L"TYPE", s.posType);
    all &= Write(File::Port, L"SETUP", L"PORT", s.printPort);
    all &= Write(File::Data, L"Agent", L"AUTOSAVE", s.autoSave ? L"1" : L"0");
    return all;
}

bool AgentSettings::WritePrint(const std::wstring& posType, const std::wstring& printPort) {
    // Both results are stored before they are combined, so the port is written even when the type
    // could not be.
    const bool type = Write(File::Port, L"SETUP", L"TYPE", posType, true);
    const bool port = Write(File::Port, L"SETUP", L"PORT", printPort, true);
    return type && port;
}
