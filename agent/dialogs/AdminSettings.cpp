#include "agent/dialogs/AdminSettings.h"

#include "agent/res/DialogTemplates.h"

#include "platform/text/Text.h"

#include <cwchar>

namespace {

constexpr std::size_t kMaxAddress = 255;
constexpr std::size_t kMaxName = 100;
constexpr std::size_t kMaxPort = 5;
constexpr std::size_t kMaxPosName = 32;

// Url, Path and Host values become parts of an address and stay within what one can carry;
// Text values (the POS type, the print port) are free text of code page 949.
enum class Kind { Url, Port, Path, Host, Text };

struct Field {
    UINT control;
    const wchar_t* label;
    const ui::CString* value;
    Kind kind;
    std::size_t limit;
    bool optional = false;
};

bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
    const std::size_t n = std::wcslen(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        wchar_t c = s[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool IsAsciiAlnum(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// The INI files hold code page 949: a character it has no code for would be stored as "?".
bool FitsCodePage(const std::wstring& v) { return text::Cp949ToWide(text::WideToCp949(v)) == v; }

// The length of the scheme the updater can fetch from ("http://", "https://", "ftp://"),
// 0 for any other beginning.
std::size_t SchemeLength(const std::wstring& v) {
    for (const wchar_t* scheme : {L"http://", L"https://", L"ftp://"})
        if (StartsWithNoCase(v, scheme)) return std::wcslen(scheme);
    return 0;
}

std::wstring Message(const wchar_t* label, const std::wstring& what) { return label + what; }

std::wstring Check(const Field& f) {
    const std::wstring& v = *f.value;
    if (v.empty()) return f.optional ? std::wstring() : Message(f.label, L"\n값을 입력하여주세요.");
    for (wchar_t c : v)
        if (c < 0x20 || c == 0x7F) return Message(f.label, L"에\n줄바꿈이나 제어문자를 쓸 수 없습니다.");
    if (v.size() > f.limit) return Message(f.label, L"\n값이 너무 깁니다. (최대 " + std::to_wstring(f.limit) + L"자)");
    if (f.kind == Kind::Port) {
        long port = 0;
        for (wchar_t c : v) {
            if (c < L'0' || c > L'9') return Message(f.label, L"\n값은 1~65535의 숫자여야 합니다.");
            port = port * 10 + (c - L'0');
        }
        if (port < 1 || port > 65535) return Message(f.label, L"\n값은 1~65535의 숫자여야 합니다.");
        return {};
    }
    if (f.kind == Kind::Text) {
        if (!FitsCodePage(v)) return Message(f.label, L"에는\n저장할 수 없는 문자가 있습니다.");
        return {};
    }
    for (wchar_t c : v) {
        if (c == L' ') return Message(f.label, L"에\n공백을 쓸 수 없습니다.");
        if (c > 0x7E) return Message(f.label, L"에는\n영문, 숫자와 기호만 쓸 수 있습니다.");
    }
    switch (f.kind) {
    case Kind::Url: {
        const std::size_t scheme = SchemeLength(v);
        if (scheme == 0 || v.size() == scheme || v[scheme] == L'/' || v[scheme] == L':')
            return Message(f.label, L"은\nhttp://, https:// 또는 ftp://로\n시작해야 합니다.");
        break;
    }
    case Kind::Host:
        for (wchar_t c : v)
            if (!IsAsciiAlnum(c) && c != L'.' && c != L'-' && c != L'_' && c != L':' && c != L'[' && c != L']')
                return Message(f.label, L"에는\n호스트 이름이나 IP 주소만 쓸 수 있습니다.");
        break;
    default: break;
    }
    return {};
}

}  // namespace

AdminSettingsProblem CheckAdminSettings(const AdminSettings& s) {
    const Field fields[] = {
        // The update server's values may stay empty: the updater logs each missing one and goes
        // on without it.
        {templates::admin::kUpdateUrl, L"업데이트 서버 URL", &s.updateUrl, Kind::Url, kMaxAddress, true},
        {templates::admin::kUpdatePort, L"업데이트 서버 Port", &s.updatePort, Kind::Port, kMaxPort, true},
        {templates::admin::kUpdateFolder, L"업데이트 서버 Folder", &s.updateFolder, Kind::Path, kMaxName, true},
        {templates::admin::kRevisionFile, L"업데이트 서버 Revision File", &s.revisionFile, Kind::Path, kMaxName, true},
        // The agent does not start without the API server's address and port and the POS type.
        {templates::admin::kAgentIp, L"API 서버 IP", &s.agentIp, Kind::Host, kMaxAddress},
        {templates::admin::kAgentPort, L"API 서버 Port", &s.agentPort, Kind::Port, kMaxPort},
        {templates::admin::kPosType, L"POS Type", &s.posType, Kind::Text, kMaxPosName},
        // The printer's port is optional: the agent starts without one.
        {templates::admin::kPrintPort, L"Print Port", &s.printPort, Kind::Text, kMaxPosName, true},
    };
    for (const Field& f : fields) {
        std::wstring message = Check(f);
        if (!message.empty()) return AdminSettingsProblem{f.control, std::move(message)};
    }
    return {};
}

bool IsOfferedPosType(const ui::CString& type) {
    for (const wchar_t* t : kPosTypeNames)
        if (type == t) return true;
    return false;
}

bool IsOfferedPrintPort(const ui::CString& port) {
    for (const wchar_t* p : kPrintPortNames)
        if (port == p) return true;
    return false;
}
