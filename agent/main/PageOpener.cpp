/*
 * Checks an address, converts it to UTF-8 and hands it to the programs of kPrograms in turn until
 * one starts.
 */
#include "agent/main/PageOpener.h"

#include "platform/text/Text.h"
#include "shared/log/Log.h"

PageOpener::PageOpener(Starter start) : m_start(std::move(start)) {
    // Calling an empty std::function throws, so the default goes in here and Open calls m_start
    // unchecked.
    if (!m_start) m_start = [](const std::vector<std::string>& argv) { return os::StartHidden(argv); };
}

bool PageOpener::IsPageAddress(const std::wstring& address) {
    for (wchar_t c : address)
        if (c < 0x20 || c == 0x7F) return false;
    for (const wchar_t* scheme : {L"http://", L"https://"}) {
        const std::wstring prefix = scheme;
        // Skips an address no longer than the scheme, which keeps the indexing below within the
        // text.
        if (address.size() <= prefix.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < prefix.size() && same; ++i) {
            wchar_t c = address[i];
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
            same = c == prefix[i];
        }
        const wchar_t first = address[prefix.size()];
        if (same && first != L'/' && first != L' ') return true;
    }
    return false;
}

PageOpener::Result PageOpener::Open(const std::wstring& address) const {
    const std::string shown = text::WideToCp949(address);
    if (!IsPageAddress(address)) {
        LogWriteUtf8("[Error] 열 수 없는 주소입니다: %s", shown.c_str());
        return Result::BadAddress;
    }
    const std::string page = text::WideToUtf8(address);
    for (const char* program : kPrograms) {
        const os::StartResult started = m_start(std::vector<std::string>{program, page});
        LogWrite("ShellExecute(%s, %s): Ret: %u", program, shown.c_str(), started.code);
        if (started.Started()) return Result::Opened;
    }
    // Reached only when no program started.
    LogWriteUtf8("[Error] 브라우저를 실행할 수 없습니다");
    return Result::NoBrowser;
}
