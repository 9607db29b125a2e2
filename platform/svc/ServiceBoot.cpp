// svcboot: what a boot does for the services of the install root — starts every installed
// service whose start type is automatic. Exits 0 when all of them run, 1 otherwise.

#include "platform/svc/ServiceControl.h"

#include <cstdio>

int main() {
    const auto failures = svc::StartAutoStartServices();
    for (const auto& failure : failures)
        std::fprintf(stderr, "svcboot: %s: error %u\n", failure.serviceName.c_str(),
                     static_cast<unsigned>(failure.error));
    return failures.empty() ? 0 : 1;
}
