/*
 * Puts start-up failures that no log can hold on standard error: both folder checks stay silent on
 * success, and every report goes through Tell.
 */
#include "shared/log/StartReport.h"

#include "platform/system/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// One line, written with one call, so that it stays whole beside another program's output.
void Tell(const char* program, const char* what, const std::string& folder, int error) {
    char text[256];
    // The char* form of strerror_r may return a system string and leave text unfilled, so its
    // result is printed, not the buffer.
    const char* cause = ::strerror_r(error, text, sizeof text);
    std::fprintf(stderr, "%s: %s %s: %s\n", program, what, folder.c_str(), cause);
}

}  // namespace

bool EnterInstallFolder(const char* program) {
    if (os::ChangeToRoot()) return true;
    // Saved at once: InstallRoot and the print in Tell may change errno, which the caller reads as
    // the cause.
    const int error = errno;
    Tell(program, "cannot use the install folder", os::InstallRoot(), error);
    errno = error;
    return false;
}

bool InstallFolderWritable(const char* program) {
    const std::string root = os::InstallRoot();
    if (::access(root.c_str(), W_OK) == 0) return true;
    Tell(program, "cannot write in the install folder", root, errno);
    return false;
}

void ReportLogNotOpened(const char* program, const std::string& folder, int error) {
    Tell(program, "cannot write its log in", folder, error);
}
