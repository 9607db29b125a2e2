// The update dialog's transfers: the info text, and each release file received into its
// temporary file, checked against its size and only then moved over its target.

#include "updater/MainDlg.h"

#include "platform/system/Files.h"
#include "platform/system/Folders.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"
#include "updater/TargetPath.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/types.h>

namespace {

// The info text is held whole in memory; nothing sensible is larger than this.
constexpr std::size_t kMaxInfoBytes = 16 * 1024 * 1024;
constexpr auto kStatePause = std::chrono::milliseconds(1000);
constexpr auto kSharingPause = std::chrono::milliseconds(2000);

bool IsSharingViolation(int error) { return error == ETXTBSY || error == EBUSY; }

// Release files wait in the temporary tree before they replace programs: only this program's
// user may write there. The folders of the install tree are read by the agent's user as well.
constexpr mode_t kTempFolderMode = 0700;
constexpr mode_t kTargetFolderMode = 0755;
constexpr std::int64_t kWriteBackStep = 1024 * 1024;

// The install folder as the temporary paths spell it (see ConfineTarget), without a trailing
// "/" ("/srv/./mervane/." is /srv/mervane).
std::string Root() {
    std::string root = std::filesystem::path(os::InstallRoot()).lexically_normal().string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}
std::string TempRoot() { return Root() + "/temp"; }

// The folders of a temporary path below the install folder ("temp/bin" for <root>/temp/bin/a),
// or empty for a temporary file that lies beside its target.
std::string TempFolders(const std::string& temp) {
    const std::string root = Root() + "/";
    if (temp.compare(0, root.size() + 5, root + "temp/") != 0) return {};
    return std::filesystem::path(temp.substr(root.size())).parent_path().string();
}

// Whether a folder belongs to the temporary tree.
bool IsTempFolder(const std::string& folder) {
    const std::string temp = TempRoot();
    return folder.compare(0, temp.size(), temp) == 0 && (folder.size() == temp.size() || folder[temp.size()] == '/');
}

// Windows knows no execute bit: a replaced file keeps the target's mode, and a new one is
// executable when its name reads like a program (".exe", ".bat", or no extension at all).
void GiveMode(const std::string& temp, const std::string& target) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status old = fs::status(target, error);
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    if (!error && fs::exists(old)) {
        mode = old.permissions() & fs::perms::mask;
    } else {
        std::string extension = fs::path(target).extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension.empty() || extension == ".exe" || extension == ".bat")
            mode |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    }
    fs::permissions(temp, mode, error);
}

inet::Context TransferContext() {
    inet::Context context;
    context.limits.transfer = std::chrono::milliseconds(0);
    return context;
}

}  // namespace

// One file's receipt (UseHttpRev): begins with the first byte (or at the end, for an empty
// body), so nothing is created for a transfer that fails before its body.
class CHttpRev {
public:
    CHttpRev(CMainDlg& dialog, FILEINFO& file, UpdateTarget target)
        : m_dialog(dialog), m_file(file), m_target(std::move(target)) {}
    CHttpRev(const CHttpRev&) = delete;
    CHttpRev& operator=(const CHttpRev&) = delete;
    ~CHttpRev() {
        if (m_stream != nullptr) std::fclose(m_stream);
        if (m_hashed) m_digest.Drop();  // a transfer that broke off: its rest is never hashed
    }

    bool Write(const char* data, std::size_t size) {
        if (!m_begun) Begin();
        if (m_error != 0) return false;
        if (m_received + static_cast<std::int64_t>(size) > m_file.sourcesize) {
            m_tooLong = true;  // it can only fail the size check: stop now
            return false;
        }
        if (std::fwrite(data, 1, size, m_stream) != size) {
            m_error = errno != 0 ? errno : EIO;
            return false;
        }
        m_received += static_cast<std::int64_t>(size);
        StartWriteBack();
        if (m_hashed) m_digest.Update(data, size);
        m_dialog.AddDownloaded(static_cast<std::int64_t>(size));
        return true;
    }

    // The end of the transfer: 1 delivered (or a skippable file in use), 0 failed.
    int Finish() {
        if (!m_begun) Begin();
        LogWriteUtf8("해당 파일의 크기가 0이거나 0보다 작습니다.");
        if (m_stream != nullptr) {
            std::FILE* stream = m_stream;
            m_stream = nullptr;
            if (std::fclose(stream) != 0 && m_error == 0) m_error = errno != 0 ? errno : EIO;
        }
        if (m_error != 0) return FileError();

        std::error_code error;
        const auto size = std::filesystem::file_size(m_target.temp, error);
        if (error) {
            LogWriteUtf8("[Error] %s 임시 파일을 찾을 수 없습니다.", text::WideToCp949(m_file.name).c_str());
            return 0;
        }
        if (m_tooLong || static_cast<std::int64_t>(size) != m_file.sourcesize) {
            LogWriteUtf8("다운로드 파일 사이즈 다름, 업데이트 실패");
            std::filesystem::remove(m_target.temp, error);
            return 0;
        }
        if (!m_file.sha256.empty()) {
            // Checked before the target is touched: a file altered on the way (or on the
            // server) is a failed delivery, as a short one is.
            if (AsciiLower(m_file.sha256) != text::Cp949ToWide(m_digest.HexDigest())) {
                LogWriteUtf8("다운로드 파일 SHA-256 다름, 업데이트 실패: %s", text::WideToCp949(m_file.name).c_str());
                std::filesystem::remove(m_target.temp, error);
                return 0;
            }
            LogWriteUtf8("다운로드 파일 SHA-256 같음");
        }
        LogWriteUtf8("다운로드 파일 사이즈 같음, 복사 시작");
        m_dialog.CreateDirectory(m_target.path);
        GiveMode(m_target.temp, m_target.path);
        if (!ReplaceTarget(m_target.temp, m_target.path)) {
            const int cause = errno;
            LogWriteUtf8("[Error] %s 파일을 교체하지 못하였습니다: %s", text::WideToCp949(m_file.name).c_str(),
                         std::strerror(cause));
            std::filesystem::remove(m_target.temp, error);
            return 0;
        }
        return 1;
    }

private:
    void Begin() {
        m_begun = true;
        m_dialog.SetFileText(m_file.name);
        LogWrite("CMainDlg::UseHttpRev(HINTERNET, FILEINFO*)");
        m_dialog.CreateDirectory(m_target.temp);
        errno = 0;
        // The tree may stem from an earlier run under a lax umask: closed again, and refused
        // when it holds a link or another user's folder.
        const std::string folders = TempFolders(m_target.temp);
        if (!folders.empty() && !os::MakeOwnFolders(Root(), folders, kTempFolderMode)) {
            m_error = errno != 0 ? errno : EIO;
            return;
        }
        m_stream = os::CreateFreshFile(m_target.temp, 0600);
        if (m_stream == nullptr) {
            m_error = errno != 0 ? errno : EIO;
            return;
        }
        m_created = true;
        std::setvbuf(m_stream, nullptr, _IOFBF, inet::kMaxFetchChunk);
    }

    // The file is flushed to the disk before it replaces its target; asking the system to
    // start writing what has come so far lets the disk work while the rest arrives, so that
    // the final flush waits for little. A hint only: its failure changes nothing.
    void StartWriteBack() {
        if (m_received - m_writeBackFrom < kWriteBackStep || std::fflush(m_stream) != 0) return;
        os::StartWriteBack(m_stream, m_writeBackFrom, m_received - m_writeBackFrom);
        m_writeBackFrom = m_received;
    }

    // A file exception: the bar moves on as if the file had come.
    int FileError() {
        m_dialog.AddDownloaded(m_file.sourcesize - m_received);
        std::error_code ignored;
        // Only a file this transfer made: the path of one it could not make may lead elsewhere.
        if (m_created) std::filesystem::remove(m_target.temp, ignored);
        if (!IsSharingViolation(m_error)) {
            LogWriteUtf8("[Error] %s 파일을 쓸 수 없습니다: %s", text::WideToCp949(m_file.name).c_str(),
                         std::strerror(m_error));
            return 0;
        }
        if (m_file.skippable) return 1;
        LogWriteUtf8("[Error] %s 액세스 중 공유 위반하였습니다.", text::WideToCp949(m_file.name).c_str());
        m_dialog.SetStateText(m_file.name + L" 액세스 중 공유 위반하였습니다.");
        os::Sleep(kSharingPause);
        return 0;
    }

    CMainDlg& m_dialog;
    FILEINFO& m_file;
    UpdateTarget m_target;
    const bool m_hashed = !m_file.sha256.empty();  // only a file with a digest to check is hashed
    CSha256Thread& m_digest = m_dialog.m_digest;
    std::FILE* m_stream = nullptr;
    bool m_begun = false;
    bool m_created = false;
    bool m_tooLong = false;
    int m_error = 0;
    std::int64_t m_received = 0;
    std::int64_t m_writeBackFrom = 0;  // where the next write-back starts
};

inet::FetchRequest CMainDlg::MakeRequest(const CString& address, bool withCredentials) const {
    inet::FetchRequest request;
    request.url = text::WideToCp949(address);
    request.userAgent = "Update";
    if (withCredentials) {
        request.user = text::WideToCp949(m_strId);
        request.password = text::WideToCp949(m_strPassword);
    }
    return request;
}

CString CMainDlg::DownLoadInfo(const CString& url, const CString& id, const CString& password, std::uint16_t port) {
    LogWrite("CMainDlg::DownLoadInfo(CString, CString, CString, INTERNET_PORT)");
    if (url.empty()) {
        LogWriteUtf8("[Error] URL이 비었습니다.");
        return {};
    }
    inet::FetchScheme scheme = inet::FetchScheme::Http;
    const bool known = inet::ParseFetchScheme(text::WideToCp949(url), scheme);
    if (known && scheme == inet::FetchScheme::Ftp) {
        m_nServiceType = kServiceFtp;
        LogWrite("INTERNET_SERVICE_FTP");
    } else {
        m_nServiceType = kServiceHttp;
        LogWrite("INTERNET_SERVICE_HTTP, Port: %d", port);
    }
    inet::FetchRequest request = MakeRequest(url, false);
    request.user = text::WideToCp949(id);
    request.password = text::WideToCp949(password);

    std::string data;
    const inet::FetchResult result = inet::Fetch(request, TransferContext(), [&](const char* chunk, std::size_t size) {
        if (data.size() + size > kMaxInfoBytes) return false;
        data.append(chunk, size);
        return true;
    });
    const bool ftp = m_nServiceType == kServiceFtp;
    switch (result.failure) {
    case inet::FetchFailure::None: break;
    case inet::FetchFailure::Connect: LogWriteUtf8("[Error] 인터넷에 접속 할 수 없습니다."); return {};
    case inet::FetchFailure::BadUrl:
        LogWriteUtf8(ftp ? "[Error] FTP 연결에 실패하였습니다." : "[Error] HTTP Request 구성에 실패하였습니다.");
        return {};
    case inet::FetchFailure::NoFile: LogWriteUtf8("[Error] FTP 연결에 실패하였습니다."); return {};
    case inet::FetchFailure::Send: LogWriteUtf8("[Error] HTTP Request를 보낼 수 없습니다."); return {};
    case inet::FetchFailure::Status:
        LogWriteUtf8("[Error] HTTP Request 결과: %d", static_cast<int>(result.status));
        return {};
    default:
        // A text that broke off would read as a release with fewer files.
        LogWriteUtf8("[Error] HTTP Request의 응답을 받을 수 없습니다.");
        return {};
    }
    // Converted whole: a double-byte character may straddle two chunks of the transfer.
    data.resize(std::min(data.size(), data.find('\0')));
    return text::Cp949ToWide(data);
}

int CMainDlg::DoDownload(const CString& address, FILEINFO* file) {
    LogWrite("CMainDlg::DoDownload(%s, FILEINFO*)", inet::RedactUrl(text::WideToCp949(address)).c_str());
    std::string why;
    std::optional<UpdateTarget> target = ConfineTarget(file->path, why);
    if (!target) {
        LogWriteUtf8("[Error] %s 설치 경로가 허용되지 않습니다: %s (%s)", text::WideToCp949(file->name).c_str(),
                     text::WideToCp949(file->path).c_str(), why.c_str());
        SetStateText(file->name + L" 설치 경로가 허용되지 않습니다.");
        return 0;
    }
    const inet::Context context = TransferContext();
    if (file->sourcesize > context.limits.maxDownload) {
        // The announced size is the server's word; a file past the cap is refused before a
        // byte of it arrives, as every other download is.
        LogWriteUtf8("[Error] %s 파일이 허용된 크기보다 큽니다: %d 바이트 (최대 %lld 바이트)",
                     text::WideToCp949(file->name).c_str(), file->sourcesize,
                     static_cast<long long>(context.limits.maxDownload));
        SetStateText(file->name + L" 파일이 허용된 크기보다 큽니다.");
        os::Sleep(kStatePause);
        return 0;
    }
    const bool ftp = m_nServiceType == kServiceFtp;
    inet::FetchRequest request = MakeRequest(address, ftp);
    if (ftp && m_nPort > 0 && m_nPort <= 65535) request.port = static_cast<std::uint16_t>(m_nPort);

    CHttpRev rev(*this, *file, std::move(*target));
    const inet::FetchResult result =
        inet::Fetch(request, context, [&](const char* data, std::size_t size) { return rev.Write(data, size); });
    switch (result.failure) {
    case inet::FetchFailure::None:
    case inet::FetchFailure::Read:
    case inet::FetchFailure::Sink: return rev.Finish();
    case inet::FetchFailure::Connect:
        LogWriteUtf8(ftp ? "[Error] FTP 연결에 실패하였습니다." : "[Error] HTTP 인터넷 연결에 실패하였습니다.");
        return 0;
    case inet::FetchFailure::NoFile: LogWriteUtf8("[Error] FTP 파일 열기에 실패하였습니다."); return 0;
    case inet::FetchFailure::BadUrl:
        LogWriteUtf8("[Error] Request 열기에 실패하였습니다: %lu", static_cast<unsigned long>(result.code));
        SetStateText(L"Request 열기에 실패하였습니다: " + std::to_wstring(result.code));
        os::Sleep(kStatePause);
        return 0;
    case inet::FetchFailure::Send:
        LogWriteUtf8("[Error] Request 전송에 실패하였습니다: %d", result.code);
        SetStateText(L"Request 전송에 실패하였습니다: " + std::to_wstring(result.code));
        os::Sleep(kStatePause);
        return 0;
    case inet::FetchFailure::Status:
        LogWriteUtf8("[Error] Request 결과: %s[%d]", text::WideToCp949(file->name).c_str(),
                     static_cast<int>(result.status));
        SetStateText(L"Request 결과: " + file->name + L"[" + std::to_wstring(result.status) + L"]");
        os::Sleep(kStatePause);
        return 0;
    default: LogWriteUtf8("[Error] Request 응답을 받을 수 없습니다: %d", result.code); return 0;
    }
}

int CMainDlg::CreateDirectory(const std::string& path) {
    LogWrite("CMainDlg::CreateDirectory(CString)");
    int result = 0;
    const size_t first = path.find('/');
    if (first == std::string::npos) return 0;
    for (size_t at = path.find('/', first + 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        const mode_t mode = IsTempFolder(folder) ? kTempFolderMode : kTargetFolderMode;
        // The umask must not open a folder to others: a folder made here gets its mode exactly.
        result = os::MakeFolder(folder, mode, os::Umask::Ignored) ? 1 : 0;
        LogWriteUtf8("폴더 생성: %s, 결과: %d", folder.c_str(), result);
    }
    return result;
}
