/*
 * Decides whether a release must be installed and installs it: the info file is fetched, its
 * version compared with the registry's and its files with the disk, and what remains is downloaded
 * and recorded. OnInitDialog runs IsUpdate, which fills the table, m_files and m_runList, then
 * SetUpdate, which relies on them, then Start. From there ThreadProc does the work on a worker
 * thread and ends by posting IDOK. While m_working is set the dialog refuses to close. The worker
 * reaches the window by posted messages; its texts and error boxes wait under m_textLock and
 * m_boxLock for the UI thread.
 */
#include "updater/MainDlg.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/text/Text.h"
#include "platform/ui/WindowTable.h"
#include "shared/log/Log.h"
#include "shared/settings/IniFile.h"
#include "shared/settings/StartSwitch.h"
#include "updater/Sha256.h"
#include "updater/TargetPath.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

constexpr wchar_t kServerIni[] = L"C:\\Mervane\\server.ini";
constexpr char kModuleVersion[] = "moduleversion.ver";
constexpr wchar_t kAgentPath[] = L"C:\\Mervane\\Brellix.exe";
constexpr size_t kMaxCommandLine = 1024;

void RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::DialogTemplate dialog;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        dialog.rect = ui::DialogUnitsToPixels(0, 0, 198, 62);
        dialog.centre = true;
        dialog.title = L"Update";
        dialog.controls.push_back(
            {ui::ControlKind::Static, CMainDlg::IDC_TITLE, L"Title", ui::DialogUnitsToPixels(7, 7, 184, 8), 0});
        dialog.controls.push_back(
            {ui::ControlKind::Static, CMainDlg::IDC_STATUS, L"Status", ui::DialogUnitsToPixels(7, 18, 184, 8), 0});
        ui::RegisterDialogTemplate(CMainDlg::IDD, dialog);
    });
}

// The integer at the start of a text: leading decimal digits, 0 when none.
int LeadingDigits(const CString& text) {
    long long value = 0;
    for (wchar_t c : text) {
        // The bound is tested before the next digit is added, so the result stays at or below
        // 655359 and fits an int. "8080/x" gives 8080, " 80" gives 0.
        if (c < L'0' || c > L'9' || value > 65535) break;
        value = value * 10 + (c - L'0');
    }
    return static_cast<int>(value);
}

// An address for the log, without any credentials it carries.
std::string LoggedUrl(const CString& url) { return inet::RedactUrl(text::WideToCp949(url)); }

std::string ModuleVersionPath() { return os::MapPath(kModuleVersion); }

bool FileExists(const CString& path) {
    std::error_code error;
    return std::filesystem::exists(os::MapPath(text::WideToCp949(path)), error);
}

// Whether the file at a release file's target is the one the info file describes: its size,
// and its digest when the info file gives one. A file damaged or replaced since it was
// installed is then fetched again although its recorded version matches.
bool MatchesRelease(const FILEINFO& file) {
    const std::string path = os::MapPath(text::WideToCp949(file.path));
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || static_cast<std::int64_t>(size) != file.sourcesize) return false;
    if (file.sha256.empty()) return true;
    std::FILE* stream = std::fopen(path.c_str(), "rbe");
    if (stream == nullptr) return false;
    CSha256 digest;
    std::vector<char> buffer(inet::kMaxFetchChunk);
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0;)
        digest.Update(buffer.data(), got);
    // fread returns 0 at the end of the file and on an error alike. ferror tells them apart and
    // must be asked before fclose, or a partly read file would be judged by an incomplete digest.
    const bool read = std::ferror(stream) == 0;
    std::fclose(stream);
    return read && AsciiLower(file.sha256) == text::Cp949ToWide(digest.HexDigest());
}

}  // namespace

// Holding the lock while setting keeps a waiter from missing the change between its test and its
// sleep. Without a waiter the event stays set until a Wait or Reset.
void CDataEvent::Set() {
    std::lock_guard guard(m_lock);
    m_set = true;
    m_changed.notify_all();
}

void CDataEvent::Reset() {
    std::lock_guard guard(m_lock);
    m_set = false;
}

// A successful wait consumes the event, so one Set lets one Wait through. The predicate is tested
// before sleeping, so an earlier Set counts; a timeout leaves the state alone.
bool CDataEvent::Wait(int ms) {
    std::unique_lock guard(m_lock);
    if (!m_changed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_set; })) return false;
    m_set = false;
    return true;
}

CMainDlg::CMainDlg() : ui::CDialog(IDD) { RegisterTemplate(); }

// The worker uses this object's members, so it has to end before they are destroyed.
CMainDlg::~CMainDlg() { m_worker.Join(); }

BOOL CMainDlg::DestroyWindow() {
    LogWrite("CMainDlg::DestroyWindow()");
    return ui::CDialog::DestroyWindow();
}

void CMainDlg::OnOK() {
    if (!m_working.load()) EndDialog(IDOK);
}

void CMainDlg::OnCancel() {
    // The worker uses the dialog until it posts its end; closing now would pull it away.
    if (!m_working.load()) EndDialog(IDCANCEL);
}

LRESULT CMainDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgBox) {
        // One message drains the whole queue, so a later kMsgBox may find it empty and do nothing.
        // The lock is not held while a box is open, so the worker can still get at the queue.
        for (;;) {
            std::shared_ptr<BoxRequest> request;
            {
                std::lock_guard guard(m_boxLock);
                if (m_boxes.empty()) break;
                request = m_boxes.front();
                m_boxes.pop_front();
            }
            UpdaterMessageBox(m_hWnd, request->text, L"Error", MB_ICONERROR);
            {
                std::lock_guard guard(m_boxLock);
                // Set under the same lock ErrorBox tests it under, so the worker cannot miss it.
                // The request is shared, so it outlives whichever side lets go first.
                request->done = true;
            }
            m_boxClosed.notify_all();
        }
        return 0;
    }
    if (message == kMsgTexts) {
        CString state;
        CString file;
        {
            // The message carries no text: the newest pair is copied here, so posts that pile up
            // show the latest state.
            std::lock_guard guard(m_textLock);
            state = m_strState;
            file = m_strFile;
        }
        SetDlgItemText(IDC_TITLE, state.c_str());
        SetDlgItemText(IDC_STATUS, file.c_str());
        return 0;
    }
    return ui::CDialog::WindowProc(message, wParam, lParam);
}

void CMainDlg::SetStateText(const CString& text) {
    {
        std::lock_guard guard(m_textLock);
        m_strState = text;
    }
    ui::PostMessage(m_hWnd, kMsgTexts);
}

void CMainDlg::SetFileText(const CString& text) {
    {
        std::lock_guard guard(m_textLock);
        m_strFile = text;
    }
    ui::PostMessage(m_hWnd, kMsgTexts);
}

void CMainDlg::AddDownloaded(std::int64_t bytes) {
    m_nDownloaded += static_cast<std::uint32_t>(bytes);
    // Computed in double, so 50,000,000 bytes times 100 cannot overflow 32 bits. 524,288 of
    // 1,048,576 bytes gives 50; a total of 0 gives 0.
    const int pos = m_nTotal == 0 ? 0 : static_cast<int>(static_cast<double>(m_nDownloaded) * 100.0 / m_nTotal);
    if (pos == m_nLastPos) return;
    m_nLastPos = pos;
    ui::PostMessage(m_progress.m_hWnd, CProgressCtrl::PBM_SETPOS, static_cast<WPARAM>(pos));
}

void CMainDlg::ErrorBox(const CString& text) {
    // The UI thread must not take the queue path: it would wait for a message that only it can
    // handle.
    if (std::this_thread::get_id() == m_uiThread || IsUnattended()) {
        UpdaterMessageBox(m_hWnd, text, L"Error", MB_ICONERROR);
        return;
    }
    // From the worker: the box is the dialog's and is shown on its thread; the worker waits
    // for it as it would inside the box. The dialog stays until the worker has ended, so the
    // post comes through; should the window be gone anyway, nobody would show the box.
    auto request = std::make_shared<BoxRequest>();
    request->text = text;
    {
        std::lock_guard guard(m_boxLock);
        m_boxes.push_back(request);
    }
    const HWND hWnd = m_hWnd;
    const bool posted = ui::PostMessage(hWnd, kMsgBox);
    std::unique_lock guard(m_boxLock);
    while (!request->done) {
        // The request is taken back from the queue, so that no later kMsgBox shows it, and its
        // text goes to the log instead.
        if (!posted || !ui::IsWindow(hWnd)) {
            std::erase(m_boxes, request);
            guard.unlock();
            LogWrite("[MessageBox] Error: %s", text::WideToCp949(text).c_str());
            return;
        }
        // The window's end does not signal m_boxClosed, so the wait gives up every 100 ms to check
        // that the window still exists.
        m_boxClosed.wait_for(guard, std::chrono::milliseconds(100));
    }
}

BOOL CMainDlg::OnInitDialog() {
    ui::CDialog::OnInitDialog();
    SetWindowText(L"Mervane Update");
    m_progress.Create(WS_VISIBLE, ui::DialogUnitsToPixels(7, 31, 184, 24), this, IDC_PROGRESS);
    m_progress.SetRange(0, 100);

    CIniFile ini;
    ini.SetPath(kServerIni);
    CString values[4];
    static constexpr const wchar_t* kKeys[4] = {L"URL", L"PORT", L"FOLDER", L"REVISION"};
    for (int i = 0; i < 4; ++i) {
        const std::string key = text::WideToCp949(kKeys[i]);
        if (ini.ReadString(L"Update", kKeys[i], values[i]) > 0) {
            const std::string shown = i == 0 ? LoggedUrl(values[i]) : text::WideToCp949(values[i]);
            LogWrite("C:\\Mervane\\server.ini > [Update][%s]: %s", key.c_str(), shown.c_str());
        } else {
            values[i].clear();
            LogWriteUtf8("[Error] C:\\Mervane\\server.ini, [Update], [%s] 값을 읽을 수 없습니다", key.c_str());
        }
    }
    // The parts make URL:PORT/FOLDER/REVISION. The info file is fetched from this whole address;
    // SetUpdate later cuts it after the last slash to get the folder the files come from.
    const CString address = values[0] + L":" + values[1] + L"/" + values[2] + L"/" + values[3];
    LogWrite("Update URL: %s", LoggedUrl(address).c_str());
    // Over plain HTTP or FTP anyone on the way can change what is installed and run; the
    // digests of the info file guard only the files, and only when the info file is genuine.
    inet::FetchScheme scheme = inet::FetchScheme::Http;
    if (!inet::ParseFetchScheme(text::WideToCp949(address), scheme) || scheme != inet::FetchScheme::Https)
        LogWriteUtf8("[Warning] 업데이트 주소가 https가 아닙니다. 전송 중 변조를 막을 수 없습니다: %s",
                     LoggedUrl(address).c_str());
    m_nPort = LeadingDigits(values[1]);

    switch (IsUpdate(address, m_nPort)) {
    case 1: {
        const int set = SetUpdate(address);
        if (set > 0) {
            // The dialog stays open without the IDOK below: ThreadProc posts it when the worker is
            // done, or Start sends it itself when no thread can be started.
            Start();
            return 1;
        }
        // A second fetch that fails is the same unreachable server as a first one: the
        // worker would record the release without installing anything.
        if (set == -1) {
            LogWriteUtf8("[Error] 업데이트 서버로 접속할 수 없습니다.");
            ErrorBox(L"업데이트 서버로 접속할 수 없습니다.");
        } else if (set == -2) {
            LogWriteUtf8("[Error] 레지스트리키 설정오류입니다.");
            ErrorBox(L"레지스트리키 설정오류입니다.");
        }
        break;
    }
    case -1:
        LogWriteUtf8("[Error] 업데이트 서버로 접속할 수 없습니다.");
        ErrorBox(L"업데이트 서버로 접속할 수 없습니다.");
        break;
    case -2:
        LogWriteUtf8("[Error] 레지스트리키 설정오류입니다.");
        ErrorBox(L"레지스트리키 설정오류입니다.");
        break;
    // 0 means that release and files are up to date, so the agent starts at once. The failure
    // cases close the dialog without starting it.
    default: RunAgent(); break;
    }
    SendMessage(WM_COMMAND, IDOK);
    return 1;
}

int CMainDlg::IsUpdate(const CString& url, int port) {
    LogWrite("CMainDlg::IsUpdate(LPCTSTR, int)");
    LogWrite("URL: %s", LoggedUrl(url).c_str());
    LogWrite("Port: %d", port);
    return IsUpdate(url, CString(), CString(), port);
}

int CMainDlg::IsUpdate(const CString& url, const CString& id, const CString& password, int port) {
    LogWrite("CMainDlg::IsUpdate(CString, CString, CString, int)");
    const CString info = DownLoadInfo(url, id, password, static_cast<std::uint16_t>(port));
    if (info.empty()) {
        LogWriteUtf8("[Error] 정보 데이터가 비었습니다.");
        return -1;
    }
    // Must come before CompareRelease, which reads "$registry" from the table this call fills.
    LoadInfo(info, m_files, m_runList);
    const int release = CompareRelease();
    // A new release returns here with m_files complete, so each listed file is fetched. Only when
    // the versions match does FileCheck shorten the list to what is missing, damaged or not
    // recorded at this version, and 1 then means a repair of the same release.
    if (release != 0) return release;
    return FileCheck() == 0 ? 0 : 1;
}

int CMainDlg::CompareRelease() {
    const CString path = GetValue(L"$registry", L"path");
    if (path.empty()) {
        LogWriteUtf8("[Error] 레지스트리 경로가 비었습니다.");
        return -2;
    }
    SetRegistryPath(path);
    // The versions are compared as texts for equality, not for order: "1.2" and "1.2.0" differ,
    // and an older release counts as an update too.
    if (RegRead() != GetValue(L"$registry", L"version")) return 1;
    LogWriteUtf8("Version이 같습니다.");
    return 0;
}

int CMainDlg::SetUpdate(const CString& text) {
    LogWrite("CMainDlg::SetUpdate(LPCTSTR)");
    if (text.empty()) {
        LogWriteUtf8("[Error] 파라미터 오류입니다.");
        return -1;
    }
    CString fields[4];
    size_t start = 0;
    int count = 0;
    // Splits "url;id;password;port"; a fifth field is dropped. Fields left out fall back to the
    // members, but a present empty one counts: "u;me;;8080" sets an empty password and port 8080.
    while (count < 4 && start <= text.size()) {
        const size_t end = std::min(text.find(L';', start), text.size());
        fields[count++] = text.substr(start, end - start);
        start = end + 1;
    }
    LogWrite("URL: %s", LoggedUrl(fields[0]).c_str());
    const CString id = count > 1 ? fields[1] : m_strId;
    if (count > 1) LogWrite("ID: %s", text::WideToCp949(id).c_str());
    const CString password = count > 2 ? fields[2] : m_strPassword;
    const int port = count > 3 ? LeadingDigits(fields[3]) : m_nPort;
    if (count > 3) LogWrite("Port: %d", port);
    const int result = SetUpdate(fields[0], id, password, port);
    LogWriteUtf8("SetUpdate(szUrl, szId, szPw, nPort) 결과: %d", result);
    return result >= 1 ? 1 : result;
}

int CMainDlg::SetUpdate(const CString& url, const CString& id, const CString& password, int port) {
    m_strId = id;
    m_strPassword = password;
    m_nPort = port;
    LogWrite("CMainDlg::SetUpdate(CString, CString, CString, int)");
    // The returned text is only tested for being there. The table and m_files still come from
    // IsUpdate, which therefore has to run first.
    if (DownLoadInfo(url, id, password, static_cast<std::uint16_t>(port)).empty()) {
        LogWriteUtf8("[Error] 정보 데이터가 비었습니다.");
        return -1;
    }
    const size_t slash = url.find_last_of(L"/\\");
    // The slash is kept, since GetWebFile appends the file's url and name directly. An address
    // without a slash gives an empty base, which GetWebFile refuses.
    m_strBaseUrl = slash == CString::npos ? CString() : url.substr(0, std::min<size_t>(slash + 1, 259));
    LogWrite("URL: %s", LoggedUrl(m_strBaseUrl).c_str());
    const int release = CompareRelease();
    return release != 0 ? release : FileCheck();
}

CString CMainDlg::RegRead() {
    LogWrite("CMainDlg::RegRead()");
    if (m_strRegistryPath.empty()) {
        LogWriteUtf8("[Error] 레지스트리 경로가 잘못되었습니다.");
        return {};
    }
    LogWrite("Is64BitWindows()");
    LogWrite("CRegistry::VerifyKey(HKEY, LPCTSTR)");
    CString version;
    if (auto key = os::RegistryKey::Open(os::RootKey::LocalMachine, m_strRegistryPath)) {
        LogWrite("CRegistry::Open(HKEY, LPCTSTR)");
        LogWrite("CRegistry::Read(LPCTSTR, CString&)");
        version = key->QueryString(L"version").value_or(CString());
    } else {
        LogWrite("CRegistry::CreateKey(HKEY, LPCTSTR, DWORD)");
        // The missing key is created now, but the version returned stays empty, so CompareRelease
        // sees a difference from any stated version.
        if (!os::RegistryKey::Create(os::RootKey::LocalMachine, m_strRegistryPath))
            LogWriteUtf8("[Error] 레지스트리 경로가 잘못되었습니다.");
    }
    LogWrite("CRegistry::Close()");
    return version;
}

int CMainDlg::RegWrite(const CString& name, const CString& value) {
    LogWrite("CMainDlg::RegWrite()");
    if (m_strRegistryPath.empty()) {
        LogWriteUtf8("[Error] 레지스트리 경로가 잘못되었습니다.");
        return 0;
    }
    LogWrite("Is64BitWindows()");
    auto key = os::RegistryKey::Open(os::RootKey::LocalMachine, m_strRegistryPath);
    if (!key) key = os::RegistryKey::Create(os::RootKey::LocalMachine, m_strRegistryPath);
    if (!key) {
        LogWriteUtf8("[Error] 레지스트리 경로가 잘못되었습니다.");
        return 0;
    }
    LogWrite("CRegistry::Write(LPCTSTR, LPCWSTR)");
    const bool written = key->SetString(name, value);
    LogWrite("CRegistry::Close()");
    if (!written) {
        LogWriteUtf8("[Error] 레지스트리 값을 쓰지 못하였습니다: %s", text::WideToCp949(name).c_str());
    }
    return written ? 1 : 0;
}

int CMainDlg::FileCheck() {
    LogWrite("CMainDlg::FileCheck()");
    if (m_files.empty()) {
        LogWriteUtf8("[Error] 파일 정보가 없거나 잘못된 경우입니다.");
        return 0;
    }
    CString text;
    ReadModuleVersion(text);
    CLangIni installed;
    installed.LoadString(text, L"version");
    // Runs backwards, because erasing an element moves those behind it, and these have been
    // visited already.
    for (size_t i = m_files.size(); i-- > 0;) {
        const FILEINFO& file = *m_files[i];
        if (!FileExists(file.path)) continue;
        // A skippable file that exists is taken as current whatever its version or content; a
        // missing one stays in the list through the line above.
        bool current = file.skippable;
        if (!current && installed.GetValue(L"version", file.name) == file.version) {
            current = MatchesRelease(file);
            if (!current)
                LogWriteUtf8("%s 파일이 릴리스와 다르므로 다시 받습니다.", text::WideToCp949(file.name).c_str());
        }
        if (current) m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return static_cast<int>(m_files.size());
}

void CMainDlg::Start() {
    LogWrite("CMainDlg::Start()");
    m_nDownloaded = 0;
    m_nTotal = 0;
    m_handleData.Reset();
    // Set before the thread runs, so that nothing can close the dialog while it starts. When it
    // cannot start, the flag is cleared first, or OnOK would ignore the IDOK.
    m_working.store(true);
    if (!m_worker.Start([this] { ThreadProc(this); })) {
        m_working.store(false);
        SendMessage(WM_COMMAND, IDOK);
    }
}

void CMainDlg::ThreadProc(CMainDlg* dialog) {
    LogWrite("gThreadProc");
    dialog->m_handleData.Reset();
    const int fetched = dialog->GetWebFile();
    dialog->m_handleData.Set();
    // Without a base URL nothing was fetched: recording the release would make its files
    // count as installed.
    if (fetched == 1) dialog->DownloadOK();
    dialog->Close();
    dialog->Release();
    // Runs before the flag is cleared, so the dialog stays open through the second that RunAgent
    // waits.
    dialog->RunAgent();
    // Once the flag is clear the UI thread may close and destroy the window: its handle is
    // taken before. A post to a window that is gone by then is dropped.
    const HWND hWnd = dialog->m_hWnd;
    dialog->m_working.store(false);
    ui::PostMessage(hWnd, WM_COMMAND, IDOK);
}

int CMainDlg::GetWebFile() {
    LogWrite("CMainDlg::GetWebFile()");
    if (m_strBaseUrl.empty()) {
        LogWriteUtf8("[Error] URL이 비었습니다.");
        return 0;
    }
    m_nTotal = 0;
    for (const auto& file : m_files) m_nTotal += static_cast<std::uint32_t>(file->sourcesize);
    CString text;
    ReadModuleVersion(text);
    CLangIni installed;
    // Starts from the existing record, so entries of files not fetched this time survive the
    // rewrite below.
    installed.LoadString(text, L"version");
    ui::PostMessage(m_progress.m_hWnd, CProgressCtrl::PBM_SETRANGE32, 0, 100);
    m_bAllRequiredDone = true;

    std::vector<const FILEINFO*> delivered;
    for (const auto& file : m_files) {
        const CString address = m_strBaseUrl + file->url + file->name;
        SetStateText(L"설치중입니다...");
        const int done = DoDownload(address, file.get());
        if (done == 0 && !file->skippable) {
            m_bAllRequiredDone = false;
            continue;
        }
        // A failed skippable file is not added here but is still recorded below: it does not fail
        // the update, yet no run-list entry is started on its account.
        if (done != 0) delivered.push_back(file.get());
        SetStateText(L"설치되었습니다.");
        installed.SetValue(L"version", file->name, file->version, true);
    }
    WriteModuleVersion(text::Cp949ToWide(FormatModuleVersion(installed)));
    RunDownloaded(delivered);
    if (!m_bAllRequiredDone) {
        LogWriteUtf8("[Error] 업데이트 중 공유위반이 발생하였습니다.");
        ErrorBox(L"업데이트 중 공유위반이 발생하였습니다.");
    }
    return 1;
}

// Starts each run-list entry that names a file delivered in this update, once, with an
// argument vector (never through a shell), when its program lies in the install folder or
// a system folder.
void CMainDlg::RunDownloaded(const std::vector<const FILEINFO*>& delivered) {
    for (const CString& entry : m_runList) {
        const CString lower = AsciiLower(entry);
        bool names = false;
        for (const FILEINFO* file : delivered) {
            // The whole entry is searched, parameters included. The test at > 0 asks for something
            // before the name: in "C:/Mervane/setup.exe=/quiet" the name "setup.exe" is found at
            // 11, while an entry that begins with the name does not count.
            const size_t at = lower.find(AsciiLower(file->name));
            if (at != CString::npos && at > 0) {
                names = true;
                break;
            }
        }
        if (!names) continue;
        const size_t equals = entry.find(L'=');
        const CString program = entry.substr(0, equals);
        const size_t second = equals == CString::npos ? CString::npos : entry.find(L'=', equals + 1);
        // The parameters run from the first "=" to the second, or to the end: with second at npos
        // the unsigned count is huge and substr stops at the text's end.
        const CString parameters =
            equals == CString::npos ? CString() : AsciiLower(entry.substr(equals + 1, second - equals - 1));

        const std::string mapped = os::MapPath(text::WideToCp949(program));
        if (!IsInsideAllowedFolders(mapped)) {
            LogWriteUtf8("[Error] 실행할 수 없는 경로입니다: %s", text::WideToCp949(program).c_str());
            continue;
        }
        std::error_code error;
        // Changes the working folder of the whole process. On failure the program is started all
        // the same, from the folder that was current.
        std::filesystem::current_path(std::filesystem::path(mapped).parent_path(), error);
        if (error) {
            LogWriteUtf8("[Error] 디렉토리 변경에 실패하였습니다.");
            ErrorBox(L"디렉토리 변경에 실패하였습니다.");
        }
        std::vector<std::string> argv = os::SplitCommandLine("\"" + mapped + "\" " + text::WideToCp949(parameters));
        if (argv.empty()) continue;
        // Puts back the exact path that was checked, whatever the splitting made of it. This must
        // happen before "/bin/sh" is inserted, which moves the path to argv[1].
        argv[0] = mapped;
        // A batch file has no program of its own: the shell reads it, as a file, not a command.
        if (AsciiLower(program).ends_with(L".bat")) argv.insert(argv.begin(), "/bin/sh");
        const os::StartResult started = os::StartHidden(argv);
        LogWrite("ShellExecute(%s): %u", text::WideToCp949(program).c_str(), started.code);
    }
}

void CMainDlg::DownloadOK() {
    LogWrite("CMainDlg::DownloadOK()");
    // With version=1.2.0 and channel=stable in "$registry", both are written to the key. Once the
    // version is there, CompareRelease finds the release equal.
    const int count = GetItemCount(L"$registry");
    for (int i = 0; i < count; ++i) {
        const CString name = AsciiLower(GetValuename(L"$registry", i));
        // This entry tells where the key lies and is not a value of it.
        if (name == L"path") continue;
        // The version is written even when a required file failed: moduleversion.ver lacks
        // that file, so the next run, finding the same release, fetches exactly that file.
        RegWrite(name, GetValue(L"$registry", name));
    }
}

void CMainDlg::ReadModuleVersion(CString& text) {
    LogWrite("CMainDlg::ReadModuleVersion()");
    std::string data;
    if (os::ReadWholeFile(ModuleVersionPath(), data) != os::ReadStatus::Ok) {
        LogWriteUtf8("[Error] 파일을 불러오지 못하였습니다.");
        return;
    }
    if (data.empty()) {
        LogWriteUtf8("[Error] 파일의 크기가 비정상입니다.");
        return;
    }
    // A text-mode stream ends the text at a zero byte and turns CR LF into LF.
    data.resize(std::min(data.size(), data.find('\0')));
    std::string joined;
    joined.reserve(data.size());
    // Only a CR directly before an LF is dropped, so the record's CR CR LF becomes CR LF here.
    for (size_t i = 0; i < data.size(); ++i)
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) joined += data[i];
    text = text::Cp949ToWide(joined);
}

int CMainDlg::WriteModuleVersion(const CString& text) {
    LogWrite("CMainDlg::WriteModuleVersion()");
    if (!os::WriteFileAtomically(ModuleVersionPath(), text::WideToCp949(text))) {
        LogWriteUtf8("[Error] 파일을 작성하지 못하였습니다.");
        return 0;
    }
    return 1;
}

void CMainDlg::Close() {
    LogWrite("CMainDlg::Close()");
    // Each Wait gives up after 10 ms, so this loops without limit until the event is set.
    // ThreadProc has set it by then; the Wait that succeeds clears it, so a second Close without a
    // new Set would not return.
    while (!m_handleData.Wait(10)) {
    }
    LogWrite("WaitForSingleObject(g_handleData, 10) == WAIT_OBJECT_0");
}

void CMainDlg::Release() {
    LogWrite("CMainDlg::Release()");
    while (!m_files.empty()) m_files.pop_back();
}

int CMainDlg::RunAgent() {
    CString commandLine = L"\"" + CString(kAgentPath) + L"\" " + kAgentStartSwitch;
    if (commandLine.size() > kMaxCommandLine) commandLine.resize(kMaxCommandLine);
    os::StartHidden(text::WideToCp949(commandLine));
    // Holds the caller for a second: the worker after an update, the UI thread when OnInitDialog
    // finds nothing to do.
    os::Sleep(std::chrono::milliseconds(1000));
    return 1;
}
