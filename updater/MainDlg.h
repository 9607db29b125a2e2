#pragma once

// CMainDlg: the updater's one window ("Mervane Update", dialog 102) and the owner of the
// whole update. OnInitDialog reads the update server's address from server.ini, fetches the
// info file, compares the release's version with the registry's and decides what to fetch;
// then either the worker thread downloads and installs the files, records their versions in
// "moduleversion.ver", runs the programs the info file names for delivered files, writes the
// release's registry values and starts the agent, or the dialog closes at once (starting the
// agent when there is nothing to do, or after an error box without it).
//
// Threads: the UI thread runs the dialog; from Start until it posts its end, the worker owns
// the update data (file list, run list, counters, table, texts). The worker reaches the
// controls only by posting: texts through kMsgTexts (the texts themselves under m_textLock),
// the bar through PBM_SETPOS. The worker's message boxes are shown by the UI thread too
// (kMsgBox), where input and the test probe reach them; the worker waits until each is
// closed. The dialog ends when the worker posts IDOK; Enter, Escape and the close box do
// nothing while it runs. The destructor waits for the worker.

#include "platform/inet/Fetch.h"
#include "platform/system/Thread.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageQueue.h"
#include "updater/LangIni.h"
#include "updater/Sha256Thread.h"
#include "updater/UpdaterUi.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The auto-reset event that marks the end of the download phase (g_handleData).
class CDataEvent {
public:
    void Set();
    void Reset();
    // Waits at most ms for the event; true (and the event reset) when it was set.
    bool Wait(int ms);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

class CMainDlg : public ui::CDialog, public CLangIni {
public:
    static constexpr UINT IDD = 102;
    static constexpr UINT IDC_PROGRESS = 1000;
    static constexpr UINT IDC_STATUS = 1001;  // lower line: the file being received
    static constexpr UINT IDC_TITLE = 1002;   // upper line: the state
    static constexpr int kServiceFtp = 1;
    static constexpr int kServiceHttp = 3;
    static constexpr UINT kMsgTexts = ui::WM_APP + 0x101;  // the worker's texts are waiting
    static constexpr UINT kMsgBox = ui::WM_APP + 0x102;    // the worker's box is waiting

    CMainDlg();
    ~CMainDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL DestroyWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // 1 update, 0 nothing to do, -1 no info text, -2 no registry path.
    int IsUpdate(const CString& url, int port);
    int IsUpdate(const CString& url, const CString& id, const CString& password, int port);
    // "url;id;password;port" (missing fields keep the stored ones): 1 for any positive
    // result of the four-argument form, else its result.
    int SetUpdate(const CString& text);
    // -1 no info text, -2 no registry path, the number of files left, or 1 (new release).
    int SetUpdate(const CString& url, const CString& id, const CString& password, int port);
    void SetRegistryPath(const CString& path) { m_strRegistryPath = path; }
    // The installed release's version, or empty (the key is created when missing).
    CString RegRead();
    // 1 written, 0 no (valid) registry path or the write failed.
    int RegWrite(const CString& name, const CString& value);
    // Drops the files that need no fetch; returns how many are left.
    int FileCheck();
    void Start();
    // 1 done, 0 no base URL.
    int GetWebFile();
    void DownloadOK();
    void ReadModuleVersion(CString& text);
    int WriteModuleVersion(const CString& text);
    void Close();
    void Release();
    int RunAgent();

    // Transfers (worker thread, except DownLoadInfo: UI thread).
    CString DownLoadInfo(const CString& url, const CString& id, const CString& password, std::uint16_t port);
    // 1 delivered (or a skippable file in use), 0 failed.
    int DoDownload(const CString& address, FILEINFO* file);
    int CreateDirectory(const std::string& path);

private:
    friend class CHttpRev;
    static void ThreadProc(CMainDlg* dialog);

    void SetStateText(const CString& text);
    void SetFileText(const CString& text);
    void AddDownloaded(std::int64_t bytes);
    void ErrorBox(const CString& text);
    inet::FetchRequest MakeRequest(const CString& address, bool withCredentials) const;
    void RunDownloaded(const std::vector<const FILEINFO*>& delivered);
    // Takes the registry path of the info table and compares the releases: -2 no path,
    // 1 another release is installed, 0 the same one.
    int CompareRelease();

    struct BoxRequest {
        CString text;
        bool done = false;  // under m_boxLock
    };

    const std::thread::id m_uiThread = std::this_thread::get_id();
    std::mutex m_boxLock;
    std::condition_variable m_boxClosed;
    std::deque<std::shared_ptr<BoxRequest>> m_boxes;  // under m_boxLock

    // The release files' digests, hashed beside their transfers (worker thread); its thread
    // ends with the dialog, after the worker.
    CSha256Thread m_digest;
    os::Thread m_worker;
    std::atomic<bool> m_working{false};  // from Start until the worker posts its end
    CDataEvent m_handleData;

    std::uint32_t m_nDownloaded = 0;
    std::uint32_t m_nTotal = 0;
    int m_nLastPos = -1;
    bool m_bAllRequiredDone = true;
    CString m_strBaseUrl;
    CString m_strId;
    CString m_strPassword;  // never logged
    int m_nPort = 0;
    int m_nServiceType = kServiceHttp;
    FileList m_files;
    RunList m_runList;
    CString m_strRegistryPath;

    std::mutex m_textLock;
    CString m_strState;
    CString m_strFile;

    CProgressCtrl m_progress;
};
