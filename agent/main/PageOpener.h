#pragma once

// PageOpener: opens a web page that the install names (the partner page and the remote-support
// page of data.ini) in a browser. The programs are tried in turn, the browsers the install
// names first and then the desktop's opener, each started hidden with the address as its one
// argument, never read by a shell. Each try is logged as "ShellExecute(<program>, <address>):
// Ret: <code>" with the start's code. Telling the cashier what failed is the caller's.
// Any thread; the main window calls it on the UI thread.

#include "platform/system/Process.h"

#include <functional>
#include <string>
#include <vector>

class PageOpener {
public:
    // Starts argv hidden and tells how that went (os::StartHidden's result).
    using Starter = std::function<os::StartResult(const std::vector<std::string>& argv)>;

    enum class Result {
        Opened,      // a program took the page
        BadAddress,  // no address to open: logged, nothing started
        NoBrowser,   // every program failed to start: logged
    };

    // The programs in the order they are tried.
    static constexpr const char* kPrograms[] = {"chrome.exe", "iexplore.exe", "xdg-open"};

    // Starts through os::StartHidden, or through start when given.
    explicit PageOpener(Starter start = {});

    Result Open(const std::wstring& address) const;

    // An address to hand to a browser: http or https (any case) with a host, no blank or
    // control character that could end or split a line.
    static bool IsPageAddress(const std::wstring& address);

private:
    Starter m_start;
};
