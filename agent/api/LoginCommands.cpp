// CHTTPClient: login, point policy and the tablet file download.

#include "agent/api/CommandSupport.h"
#include "agent/core/records/StoreParam.h"
#include "platform/system/Files.h"
#include "platform/system/Folders.h"
#include "platform/text/Text.h"
#include "shared/json/JsonWriter.h"
#include "shared/log/Log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

using api::GetArray;
using api::GetInt;
using api::GetObject;
using api::GetText;

namespace {

// A token goes into a header line: a control character (a CR or LF above all) would add lines.
bool IsHeaderSafe(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Appends one tablet file of the login answer. An object the answer lacks still gives an entry,
// with empty texts: the download skips an entry without a file name and leaves it unmarked, so
// nothing is fetched or delivered for it.
void AddTabletFile(VHTTPFILE& files, const Json::Value& item, const char* urlKey, const char* divisionKey,
                   const char* dateKey, bool apk) {
    HTTPFILE file;
    file.SetUrl(GetText(item, urlKey));
    if (apk) {
        file.division = "apk";
        file.version = GetText(item, "version");
    } else {
        file.SetDivision(GetText(item, divisionKey));
    }
    file.SetDatetime(GetText(item, dateKey));
    files.push_back(std::move(file));
}

void AddImage(VHTTPFILE& files, const Json::Value& item) {
    AddTabletFile(files, item, "images_file", "images_division", "update_datetime", false);
}

// Names from the server become one folder and one file below "download": nothing that could
// climb out of it or name a folder instead of a file.
bool IsSafeDownloadName(const std::string& datetime, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return false;
    return datetime.find_first_of("/\\") == std::string::npos && datetime != "." && datetime != "..";
}

// File names on disk are UTF-8, as the rest of the system sees them.
std::string DiskPath(const std::wstring& path) { return text::WideToUtf8(path); }

constexpr mode_t kDownloadFolderMode = 0700;

// A package found on disk is offered to the tablet again only when it is one this program
// could have written: a regular file of ours that nobody else may change, neither empty nor
// over the download cap. Anything else is fetched afresh (the download replaces it).
bool IsReusablePackage(const std::string& path, std::int64_t cap) {
    long long size = 0;
    return os::IsOwnFile(path, cap > 0 ? cap : inet::kMaxDownloadBytes, size) && size > 0;
}

}  // namespace

int CHTTPClient::CmdLogin(const char* id, const char* password) {
    Command command(*this, "CmdLogin(char*, char*)");
    const bool started = command.Start([&] {
        if (m_bDownloading) {
            // The download walks the tablet file list that a login replaces.
            LogWriteUtf8("[Warning] 태블릿 파일을 내려받는 중이므로 로그인을 거절합니다");
            command.Fail(HTTP_ERROR_BUSY);
            return false;
        }
        if (id == nullptr || password == nullptr) {
            LogWriteUtf8("[Error] ID나 Password Buffer가 NULL입니다.");
            return false;
        }
        return true;
    });
    if (!started) return command.Failure();
    if (m_nHTTPS == 0 && !m_bWarnedPlainHttp) {
        m_bWarnedPlainHttp = true;
        LogWriteUtf8(
            "[Warning] HTTPS가 꺼져 있습니다(server.ini [Agent] HTTPS): 로그인 정보와 token이 암호화되지 않은 채 "
            "전송됩니다");
    }

    Json::Value request(Json::objectValue);
    request["pos_id"] = id;
    request["passwd"] = password;
    const std::string text = json::WriteStyled(request);
    Exchange exchange(L"/api/pos/login", &text);
    exchange.requestCodecLog = exchange.answerCodecLog = UriLog::Off;
    exchange.answerMasks = {{"token"}, {"data_key"}};
    Json::Value root;
    const int result = Run(exchange, root);
    if (result != 1) return result;

    const std::string token = GetText(root, "token");
    if (!IsHeaderSafe(token)) {
        LogWriteUtf8("[Error] 로그인 응답의 token에 허용되지 않는 문자가 있습니다");
        return HTTP_ERROR_JASON;
    }
    {
        std::lock_guard state(m_stateLock);
        m_strLoginID = id;
    }
    m_strToken = token;
    m_strDataKey = GetText(root, "data_key");
    m_pStoreParam->earn_system = GetText(root, "earn_system");
    const Json::Value& info = GetObject(root, "store_tabletinfo");
    m_pStoreParam->view_string = GetText(info, "view_string");
    m_pStoreParam->join_celebration_string = GetText(info, "join_celebration_string");

    // A later login replaces the list instead of adding a second set: the files the first set
    // marked would be delivered to the tablet again, and a package listed twice installed twice.
    VHTTPFILE files;
    for (const Json::Value& item : GetArray(root, "store_tabletimage_rolling")) AddImage(files, item);
    AddImage(files, GetObject(root, "store_tabletimage_enter"));
    AddTabletFile(files, GetObject(root, "tablet_apk"), "apk_file", nullptr, "insert_datetime", true);
    AddImage(files, GetObject(root, "store_tabletimage_stamp"));
    m_vHttpFile = std::move(files);
    return 1;
}

int CHTTPClient::CmdPointInfo() {
    Command command(*this, "CmdPointInfo()");
    if (!command.Start()) return command.Failure();
    Json::Value root;
    const int result = Run(Exchange(L"/api/json/point/info"), root);
    if (result != 1) return result;

    const Json::Value& data = GetObject(root, "data");
    CStoreParam& store = *m_pStoreParam;
    store.point_name = GetText(data, "point_name");
    store.benefits_key = GetInt(data, "benefits_key");
    store.store_key = GetInt(data, "store_key");
    store.rate_base = 100;
    store.min_earn_include_words = GetText(data, "min_earn_include_words");
    store.stamp_use_unit = GetInt(data, "stamp_use_unit");
    store.point_key = GetInt(data, "point_key");
    store.min_use_point = GetInt(data, "min_use_point");
    store.base_earn_rate = GetInt(data, "base_earn_rate");
    store.include_words = GetText(data, "include_words");
    store.point_use_unit = GetInt(data, "point_use_unit");
    store.validity_mm = GetInt(data, "validity_mm");
    store.normal_payment_min_amount = GetInt(data, "normal_payment_min_amount");
    store.min_earn_rate = GetInt(data, "min_earn_rate");
    store.normal_payment_max_amount = GetInt(data, "normal_payment_max_amount");
    store.sms_certification_min_point = GetInt(data, "sms_certification_min_point");
    store.earn_system = GetText(data, "earn_system");
    store.stamp_flag = StampFlagOf(store.earn_system);
    store.validity_yy = GetInt(data, "validity_yy");
    store.select_result_hide_yn = GetText(data, "select_result_hide_yn");
    store.except_words = GetText(data, "except_words");
    store.earn_method = GetText(data, "earn_method");
    store.share_yn = GetText(data, "share_yn");
    store.min_use_stamp = GetInt(data, "min_use_stamp");
    store.reward_goods_name = GetText(data, "reward_goods_name");
    store.store_name = GetText(data, "store_name");
    return 1;
}

int CHTTPClient::GetDownload() {
    LogWrite("GetDownload(void)");
    if (m_vHttpFile.empty()) {
        LogWriteUtf8("[Warning] 다운로드 받을 파일 리스트가 없거나 비었습니다.");
        return 0;
    }
    struct Walking {
        bool& flag;
        explicit Walking(bool& f) : flag(f) { flag = true; }
        ~Walking() { flag = false; }
    } walking(m_bDownloading);

    for (HTTPFILE& file : m_vHttpFile) {
        if (!IsSafeDownloadName(file.datetime, file.name)) {
            LogWriteUtf8("[Warning] 파일 이름이나 날짜가 올바르지 않으므로 건너뜁니다: %s", file.url.c_str());
            continue;
        }
        const std::string folder = "download/" + file.datetime + "/";
        // What lands here goes to the tablet (the package is installed there): nobody else may
        // write into these folders, whatever the umask.
        if (!os::MakeOwnFolders(".", DiskPath(text::Cp949ToWide(folder)), kDownloadFolderMode)) {
            LogWriteUtf8("[Warning] 다운로드 폴더를 만들 수 없으므로 건너뜁니다: %s (%s)", folder.c_str(),
                         std::strerror(errno));
            continue;
        }
        const std::wstring path = text::Cp949ToWide(folder + file.name);
        std::error_code ignored;
        if (std::filesystem::is_regular_file(DiskPath(path), ignored)) {
            if (file.division != "apk") {
                LogWriteUtf8("[Warning] 파일이 이미 존재하므로 건너뜁니다");
                continue;
            }
            if (IsReusablePackage(DiskPath(path), Context().limits.maxDownload)) {
                LogWriteUtf8("[Warning] 파일이 이미 존재하므로 건너뜁니다");
                file.send_flag = 1;
                continue;
            }
            LogWriteUtf8("[Warning] 이미 있는 패키지 파일을 쓸 수 없으므로 다시 받습니다: %s",
                         text::WideToCp949(path).c_str());
        }
        if (GetDownload(file.url.c_str(), path) == 1) file.send_flag = 1;
    }
    return 0;
}

int CHTTPClient::GetDownload(const char* url, const std::wstring& path) {
    LogWrite("GetDownload(char*, CString*)");
    if (url == nullptr) {
        LogWriteUtf8("[Error] URL이 NULL입니다.");
        return 0;
    }
    const std::string shownPath = text::WideToCp949(path);
    LogWrite("URL: %s", url);
    LogWriteUtf8("생성 경로: %s", shownPath.c_str());
    LogWrite("DeleteUrlCacheEntry()");  // nothing is cached here: every download is fresh

    inet::Context context = Context();
    context.limits.transfer = std::chrono::milliseconds(0);  // files may be large; a standstill ends it
    const inet::DownloadResult result = inet::Download(url, DiskPath(path), context);
    if (result.fileError) {
        LogWriteUtf8("[Error] 파일을 생성할 수 없습니다. (%s)", result.error.c_str());
        return 0;
    }
    if (!result.ok) {
        LogWriteUtf8("[Error] 파일을 내려받지 못했습니다: %s", result.error.c_str());
        return 0;
    }
    return 1;
}

int FileExists(const std::wstring& path) {
    std::string name = DiskPath(path);
    for (char& c : name)
        if (c == '\\') c = '/';
    return os::FileExists(name) ? 1 : 0;
}
