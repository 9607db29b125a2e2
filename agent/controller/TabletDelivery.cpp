// The tablet application and its files: CTCPIPClient's delivery through the Android Debug
// Bridge. Every adb command is an argument vector run by the command runner (adb resolved to
// a file, no shell), and the server-given names that reach it are checked first, so a name
// can only ever name a file.

#include "agent/controller/TCPIPClient.h"

#include "agent/controller/TabletPayload.h"
#include "agent/core/TabletCodes.h"
#include "platform/system/Files.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"
#include "shared/process/SystemCmd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

CSystemCmd* g_pSystemCmd = nullptr;

namespace {

const std::string kNoList = text::Ansi("[Error] 파일 버퍼가 NULL입니다");
const std::string kNotDownloaded = text::Ansi("[Warning] %s 다운로드를 받지 못하였거나 파일이 손상되었습니다");
const std::string kNoAppVersion = text::Ansi("[Warning] APP Version가 없습니다");
const std::string kCheckTablet = text::Ansi("[Warning] 테블릿이 올바르게 연결되었는지 확인바랍니다");
const std::string kSameVersion = text::Ansi("[Warning] APP Version이 같으므로 업데이트 하지 않습니다");
const std::string kNoArguments = text::Ansi("[Error] CMD나 로컬 버퍼 혹은 이동 버퍼가 NULL입니다");
const std::string kUnknownDivision = text::Ansi("[Warning] %s 알 수 없는 division");
const std::string kNotImage = text::Ansi("[Warning] 올바른 이미지 파일이 아닙니다, 테블릿 전송을 중단합니다.");
const std::string kNoFileName = text::Ansi("[Error] 파일명 버퍼가 NULL입니다");
const std::string kCannotOpen = text::Ansi("[Error] 파일을 열 수 없습니다");
const std::string kBadName = text::Ansi("[Error] 파일 이름이나 폴더 이름에 쓸 수 없는 문자가 있습니다: %s");
const std::string kNoPackage = text::Ansi("[Error] APK 파일이 없거나 비어 있어 설치하지 않습니다: %s");
const std::string kAdbFailed = text::Ansi("[Error] adb %s 실패 (%d)");
const std::string kPushedNextTime =
    text::Ansi("[Warning] 테블릿에 보내지 못한 파일은 다음 로그인에서 다시 받습니다: %s");
const std::string kAppKept = text::Ansi(
    "[Error] 테블릿 앱 설치에 실패하여 설치되어 있던 앱을 그대로 사용합니다 (File Version: %s, APP Version: %s)");

// Letters, digits, ".", "_" and "-", not starting with "-" (no option) and not "." or ".."
// (no folder step): a server-given name or folder can only name one file or folder.
bool IsSafeName(const std::string& name) {
    if (name.empty() || name[0] == '-' || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool NamesAreSafe(const HTTPFILE& file) {
    for (const std::string* part : {&file.datetime, &file.name}) {
        if (!IsSafeName(*part)) {
            LogWrite(kBadName.c_str(), part->c_str());
            return false;
        }
    }
    return true;
}

// "rollbg" for "cd_rolling" or "rollbg", and so on; empty for anything else.
std::string TabletDivision(const std::string& division) {
    if (division == "cd_rolling" || division == "rollbg") return "rollbg";
    if (division == "cd_enter" || division == "stwelcome") return "stwelcome";
    if (division == "cd_stamp" || division == "stamp") return "stamp";
    return {};
}

// Runs one adb command and waits until the runner is ready again; true when it succeeded.
bool RunAdb(CSystemCmd& cmd, const std::vector<std::string>& argv,
            std::chrono::milliseconds limit = CSystemCmd::kCommandLimit) {
    const int result = cmd.Command(argv, limit);
    cmd.IsReady();
    if (result != 0) {
        LogWrite(kAdbFailed.c_str(), argv.size() > 1 ? argv[1].c_str() : "", result);
        return false;
    }
    return true;
}

}  // namespace

int CTCPIPClient::GetFileSize(const char* path) {
    LogWrite("GetFileSize(char*)");
    const std::optional<long long> size = path ? os::RegularFileSize(path) : std::nullopt;
    if (!size) {
        LogWrite("%s", kCannotOpen.c_str());
        return -1;
    }
    return *size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(*size);
}

int CTCPIPClient::SendDownloadFileAdb(const char* localFile, const char* tabletPath, CSystemCmd* cmd) {
    if (!cmd || !localFile || !tabletPath) {
        LogWrite("%s", kNoArguments.c_str());
        return 0;
    }
    // A failed push must not be announced: the tablet would look for a file that is not there.
    return RunAdb(*cmd, {"adb", "push", localFile, tabletPath}) ? 1 : 0;
}

void CTCPIPClient::SendFileInfo(const char* tabletPath, const char* division, const char* datetime,
                                const char* localFile) {
    std::lock_guard guard(m_cs);
    const std::string mapped = TabletDivision(division ? division : "");
    if (mapped.empty()) {
        LogWrite("%s", kNotImage.c_str());
        LogWrite("Division: %s", division ? division : "");
        return;
    }
    int size = -1;
    if (localFile) {
        size = GetFileSize(localFile);
    } else {
        LogWrite("GetFileSize(char*)");
        LogWrite("%s", kNoFileName.c_str());
    }
    tablet::Payload payload(tablet::code::kFile);
    payload.Add(mapped);
    payload.Add(size);
    payload.Add(datetime ? datetime : "");
    payload.Add(tabletPath ? tabletPath : "");
    Deliver("SendFileInfo", payload.Text(), Queue::No, true);
}

int CTCPIPClient::SendDownloadFile(const VHTTPFILE* files) {
    LogWrite("SendDownloadFile(VHTTPFILE*)");
    if (!files) {
        LogWrite("%s", kNoList.c_str());
        return 0;
    }
    int result = 0;
    for (const HTTPFILE& file : *files) {
        if (!file.send_flag) {
            LogWrite(kNotDownloaded.c_str(), file.name.c_str());
            continue;
        }
        const std::string local = "download/" + file.datetime + "/" + file.name;
        if (file.division == "apk") {
            const std::string tabletVersion = GetAppVersion();
            LogWrite(">> APK Files");
            LogWrite("APK Version: %s", tabletVersion.c_str());
            LogWrite("File Version: %s", file.version.c_str());
            if (tabletVersion.empty()) {
                LogWrite("%s", kNoAppVersion.c_str());
                LogWrite("%s", kCheckTablet.c_str());
                continue;
            }
            if (tabletVersion == file.version) {
                LogWrite("%s", kSameVersion.c_str());
                continue;
            }
            const std::string package = os::MapPath(local);
            if (file.version.empty() || !NamesAreSafe(file) || GetFileSize(package.c_str()) <= 0) {
                LogWrite(kNoPackage.c_str(), local.c_str());
                result = -1;
                continue;
            }
            if (!g_pSystemCmd) {
                LogWrite("%s", kNoArguments.c_str());
                result = -1;
                continue;
            }
            // The package replaces the installed application in place (-r) and the application is
            // never uninstalled first: Android then takes only a package signed as the installed
            // one, and a failed install leaves the installed application as it was.
            const std::string app = kTabletPackage;
            RunAdb(*g_pSystemCmd, {"adb", "shell", "am", "force-stop", app});
            if (!RunAdb(*g_pSystemCmd, {"adb", "install", "-r", package}, CSystemCmd::kInstallLimit)) {
                LogWrite(kAppKept.c_str(), file.version.c_str(), tabletVersion.c_str());
                result = -1;
            }
            // Stopped for the install, the application (new or kept) runs again.
            RunAdb(*g_pSystemCmd, {"adb", "shell", "am", "start", "-n", app + "/.MainActivity"});
            continue;
        }
        const std::string division = TabletDivision(file.division);
        if (division.empty() || division != file.division) {
            LogWrite(kUnknownDivision.c_str(), file.division.c_str());
            continue;
        }
        if (!NamesAreSafe(file)) continue;
        const std::string onTablet = "/" + local;
        LogWrite("SendDownloadFileAdb(char*, char*)");
        if (!g_pSystemCmd) {
            LogWrite("%s", kNoArguments.c_str());
            continue;
        }
        if (SendDownloadFileAdb(local.c_str(), onTablet.c_str(), g_pSystemCmd) == 1) {
            SendFileInfo(onTablet.c_str(), file.division.c_str(), file.datetime.c_str(), local.c_str());
        } else {
            // The download skips an image it already has, so a copy the tablet never got would
            // never reach it: without it, the next login fetches the image and pushes it again.
            std::error_code ignored;
            std::filesystem::remove(local, ignored);
            LogWrite(kPushedNextTime.c_str(), local.c_str());
        }
    }
    return result;
}
