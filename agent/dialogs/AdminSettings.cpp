#include "agent/dialogs/AdminSettings.h"

#include <cwchar>

namespace {

constexpr std::size_t kMaxAddress = 255;
constexpr std::size_t kMaxName = 100;
constexpr std::size_t kMaxPort = 5;
constexpr std::size_t kMaxPosName = 32;

enum class Kind { Url, Port, Path, Host, Name };

struct Field {
    UINT control;
    const wchar_t* label;
    const ui::CString* value;
    Kind kind;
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

bool IsAsciiAlnum(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

std::wstring Message(const wchar_t* label, const std::wstring& what) { return label + what; }

std::wstring Check(const Field& f) {
    const std::wstring& v = *f.value;
    if (v.empty()) return Message(f.label, L"\n값을 입력하여주세요.");
    for (wchar_t c : v)
        if (c < 0x20 || c == 0x7F) return Message(f.label, L"에\n줄바꿈이나 제어문자를 쓸 수 없습니다.");
    const std::size_t limit = f.kind == Kind::Port ? kMaxPort
                              : f.kind == Kind::Name ? kMaxPosName
                              : f.kind == Kind::Path ? kMaxName
                                                     : kMaxAddress;
    if (v.size() > limit) return Message(f.label, L"\n값이 너무 깁니다. (최대 " + std::to_wstring(limit) + L"자)");
    if (f.kind == Kind::Port) {
        long port = 0;
        for (wchar_t c : v) {
            if (c < L'0' || c > L'9') return Message(f.label, L"\n값은 1~65535의 숫자여야 합니다.");
            port = port * 10 + (c - L'0');
        }
        if (port < 1 || port > 65535) return Message(f.label, L"\n값은 1~65535의 숫자여야 합니다.");
        return {};
    }
    for (wchar_t c : v) {
        if (c == L' ') return Message(f.label, L"에\n공백을 쓸 수 없습니다.");
        if (c > 0x7E) return Message(f.label, L"에는\n영문, 숫자와 기호만 쓸 수 있습니다.");
    }
    switch (f.kind) {
    case Kind::Url: {
        const std::size_t scheme = StartsWithNoCase(v, L"https://") ? 8 : StartsWithNoCase(v, L"http://") ? 7 : 0;
        if (scheme == 0 || v.size() == scheme || v[scheme] == L'/' || v[scheme] == L':')
            return Message(f.label, L"은\nhttp:// 또는 https://로 시작해야 합니다.");
        break;
    }
    case Kind::Host:
        for (wchar_t c : v)
            if (!IsAsciiAlnum(c) && c != L'.' && c != L'-' && c != L'_' && c != L':' && c != L'[' && c != L']')
                return Message(f.label, L"에는\n호스트 이름이나 IP 주소만 쓸 수 있습니다.");
        break;
    case Kind::Name:
        for (wchar_t c : v)
            if (!IsAsciiAlnum(c) && c != L'_' && c != L'-') return Message(f.label, L"에는\n영문과 숫자만 쓸 수 있습니다.");
        break;
    default:
        break;
    }
    return {};
}

}  // namespace

AdminSettingsProblem CheckAdminSettings(const AdminSettings& s) {
    const Field fields[] = {
        {1012, L"업데이트 서버 URL", &s.updateUrl, Kind::Url},
        {1002, L"업데이트 서버 Port", &s.updatePort, Kind::Port},
        {1003, L"업데이트 서버 Folder", &s.updateFolder, Kind::Path},
        {1004, L"업데이트 서버 Revision File", &s.revisionFile, Kind::Path},
        {1013, L"API 서버 IP", &s.agentIp, Kind::Host},
        {1006, L"API 서버 Port", &s.agentPort, Kind::Port},
        {1009, L"POS Type", &s.posType, Kind::Name},
        {1011, L"Print Port", &s.printPort, Kind::Name},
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
