// A stand-in for the Android Debug Bridge: logs its command line and behaves as told (see
// StandIn.h). Like the real tool, "install" and "push" fail when the local file is missing.

#include "peers/adb/StandIn.h"

#include <cstdio>

#include <sys/stat.h>

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int CheckFiles(const std::vector<std::string>& args) {
    if (args.empty()) return 1;
    const std::string& command = args[0];
    std::string local;
    if (command == "push" && args.size() >= 3)
        local = args[1];
    else if (command == "install" && args.size() >= 2)
        local = args.back();
    else if (command == "push" || command == "install")
        return 1;
    if (!local.empty() && !IsRegularFile(local)) {
        std::fprintf(stderr, "adb: error: cannot stat '%s': No such file or directory\n", local.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return peer::RunStandIn("adb", argc, argv, CheckFiles); }
