#pragma once

// ValidityCheck: the one place where an API command's result and the client's last result code
// become what the cashier is told, and where the agent's online state follows the server.
// Called on the UI thread right after a command; it never waits for the main window.

#include <cstdint>
#include <string>

using BOOL = int;

// What ValidityCheck needs of the main window. The main window implements it; tests use a fake.
class IValidityHost {
public:
    virtual ~IValidityHost() = default;
    // The store record's offline flag.
    virtual bool IsOffLine() const = 0;
    // The main window's offline switch: does nothing while offline, else logs and posts
    // WM_COMMANDEX with RV_OFFLINEMODE.
    virtual void SwitchOffLineMode(int nRet, const std::wstring& message) = 0;
    // Posts a message to the main window and returns at once.
    virtual void PostToMainWindow(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// What a failed command says when neither its code nor its caller has a text of its own.
inline constexpr const wchar_t* kCommandFailedText = L"요청을 처리하지 못하였습니다.\n잠시 후 다시 시도해주세요.";

// The main window's host; null outside its life.
extern IValidityHost* g_pValidityHost;

// message: in, the caller's text (kept when the code has no text of its own); out, the text to
// show, never empty for a failure (kCommandFailedText then). title: out, "알림". Returns TRUE only for nRet 1. Reads
// g_pHTTPClient's last result code: "E0000" (no answer) hands over to the offline switch; any other code that an answer
// brought takes an offline agent back online. Without an API client: FALSE, nothing touched.
BOOL ValidityCheck(std::wstring& message, int nRet, std::wstring& title);
