#pragma once

#include "platform/svc/Svc.h"

// Starts the updater "C:\Mervane\Update.exe" in the session of the user at the console.
class CServiceUtility {
public:
    virtual ~CServiceUtility() = default;

    // 0 when it started or nobody is at the console, else the failing call's error code. The
    // updater runs without arguments, on that user's desktop and with that user's environment,
    // in the service's working folder; it is reaped when it ends.
    virtual svc::DWORD LaunchUpdaterInUserSession();
};
