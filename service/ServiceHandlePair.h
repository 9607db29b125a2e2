#pragma once

#include "platform/svc/ServiceControl.h"

// A service handle and a service manager handle that close together, the service first; a null
// handle is skipped.
struct ServiceHandlePair {
    svc::SC_HANDLE hService = nullptr;
    svc::SC_HANDLE hSCManager = nullptr;

    ServiceHandlePair() = default;
    ServiceHandlePair(const ServiceHandlePair&) = delete;
    ServiceHandlePair& operator=(const ServiceHandlePair&) = delete;
    ~ServiceHandlePair() {
        if (hService) svc::CloseServiceHandle(hService);
        if (hSCManager) svc::CloseServiceHandle(hSCManager);
    }
};
