#include "platform/ui/Probe.h"

#include "platform/text/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowSystem.h"
#include "platform/ui/Wnd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ui::probe {

namespace {

constexpr const wchar_t* kProbeClass = L"MervaneProbe";

void Settle() {
    for (int i = 0; i < 8; ++i) {
        DeliverWaitingMessages();
        if (MessageQueue::ForCurrentThread()->PostedCount() == 0) DeliverWaitingMessages();
    }
}

RECT ScreenRect(const CWnd& w) {
    RECT r;
    w.GetWindowRect(&r);
    return r;
}

WindowInfo Describe(CWnd& w) {
    WindowInfo info;
    info.hwnd = w.m_hWnd;
    info.parent = w.GetParent() ? w.GetParent()->m_hWnd : nullptr;
    info.id = w.GetDlgCtrlID();
    info.className = w.ClassName();
    info.title = w.GetWindowText();
    info.rect = ScreenRect(w);
    info.visible = w.IsWindowVisible() != 0;
    info.enabled = w.IsWindowEnabled() != 0;
    info.texts = w.DrawnTexts();
    return info;
}

void Walk(CWnd& w, std::vector<WindowInfo>& out) {
    out.push_back(Describe(w));
    for (CWnd* child : w.Children()) Walk(*child, out);
}

POINT CentreOf(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

thread_local std::optional<int> t_modalAnswer;
thread_local std::optional<WindowInfo> t_lastModal;

void PaintTree(CWnd& w) {
    w.UpdateWindow();
    for (CWnd* child : w.Children()) PaintTree(*child);
}

// Every window as it is now, its pending paints done; nothing else of the queue runs.
std::vector<WindowInfo> Snapshot() {
    std::vector<WindowInfo> out;
    const std::vector<CWnd*> tops = WindowSystem::Current().TopLevels();
    for (CWnd* top : tops) {
        if (top->ClassName() == kProbeClass) continue;
        PaintTree(*top);
        Walk(*top, out);
    }
    return out;
}

std::wstring JoinedTexts(HWND hwnd) {
    CWnd* w = CWnd::FromHandle(hwnd);
    if (!w) return {};
    PaintTree(*w->GetTopLevelParent());
    std::wstring out;
    for (const DrawnText& t : w->DrawnTexts()) {
        if (!out.empty()) out += L'\n';
        out += t.text;
    }
    return out;
}

}  // namespace

std::vector<WindowInfo> ListWindows() {
    Settle();
    return Snapshot();
}

std::optional<WindowInfo> FindControl(int id, const std::wstring& className) {
    for (WindowInfo& w : ListWindows())
        if (w.id == id && (className.empty() || w.className == className)) return std::move(w);
    return std::nullopt;
}

std::optional<WindowInfo> FindByTitle(const std::wstring& title) {
    for (WindowInfo& w : ListWindows())
        if (w.title == title) return std::move(w);
    return std::nullopt;
}

std::wstring TextsOf(HWND hwnd) {
    Settle();
    return JoinedTexts(hwnd);
}

bool Click(HWND hwnd) {
    CWnd* w = CWnd::FromHandle(hwnd);
    if (!w) return false;
    Click(CentreOf(ScreenRect(*w)));
    return true;
}

void Click(POINT screen) {
    input::Click(screen);
    Settle();
}

bool DoubleClick(HWND hwnd) {
    CWnd* w = CWnd::FromHandle(hwnd);
    if (!w) return false;
    const POINT p = CentreOf(ScreenRect(*w));
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    input::Click(p, now);
    input::Click(p, now + 50);
    Settle();
    return true;
}

void Drag(POINT from, POINT to) {
    input::MouseDown(from);
    input::MouseMove(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
    input::MouseMove(to);
    input::MouseUp(to);
    Settle();
}

void Type(const std::wstring& text) {
    input::Text(text);
    Settle();
}

void Key(UINT vk) {
    input::KeyDown(vk);
    input::KeyUp(vk);
    Settle();
}

void AnswerNextModal(int result) { t_modalAnswer = result; }

std::optional<WindowInfo> LastAnsweredModal() { return t_lastModal; }

std::optional<int> TakeModalAnswer(HWND dialog) {
    if (!t_modalAnswer) return std::nullopt;
    const int answer = *t_modalAnswer;
    t_modalAnswer.reset();
    if (CWnd* w = CWnd::FromHandle(dialog)) {
        PaintTree(*w);
        std::vector<WindowInfo> tree;
        Walk(*w, tree);
        WindowInfo info = tree.front();
        // The box's texts with those of its controls (button captions).
        for (std::size_t i = 1; i < tree.size(); ++i)
            info.texts.insert(info.texts.end(), tree[i].texts.begin(), tree[i].texts.end());
        t_lastModal = std::move(info);
    }
    return answer;
}

namespace {

// The window's picture as it is now (see SavePng); nothing of the queue runs.
bool WritePicture(HWND hwnd, const std::string& path) {
    CWnd* w = CWnd::FromHandle(hwnd);
    if (!w) return false;
    CWnd* top = w->GetTopLevelParent();
    WindowSystem::Compose(*top);
    RECT topRect, r;
    top->GetWindowRect(&topRect);
    w->GetWindowRect(&r);
    const RECT inTop = IntersectRect(OffsetRect(r, -topRect.left, -topRect.top), top->ComposedPicture().Bounds());
    if (IsRectEmpty(inTop)) return false;
    Surface cut(inTop.right - inTop.left, inTop.bottom - inTop.top);
    cut.Copy(0, 0, cut.Width(), cut.Height(), top->ComposedPicture(), inTop.left, inTop.top, cut.Bounds());
    return WritePng(path, cut, w->GetRegion());
}

}  // namespace

bool SavePng(HWND hwnd, const std::string& path) {
    Settle();
    return WritePicture(hwnd, path);
}

// ---- the server ----

namespace {

std::string Hex(HWND h) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%#lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h)));
    return buf;
}

HWND ParseHandle(const std::string& s) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(s.c_str(), nullptr, 0)));
}

std::string Quote(const std::wstring& w) {
    std::string out = "\"";
    for (char c : text::WideToUtf8(w)) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Runs one command on the UI thread and returns its answer lines. The commands that only look
// (list, texts, png) paint what is pending and run nothing else: one served inside the work of
// an earlier "nowait" command must not start the work that command has posted meanwhile.
std::string Execute(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::ostringstream out;
    if (verb == "list") {
        for (const WindowInfo& w : Snapshot()) {
            out << "window " << Hex(w.hwnd) << " parent=" << Hex(w.parent) << " id=" << w.id
                << " class=" << Quote(w.className) << " title=" << Quote(w.title) << " rect=" << w.rect.left << ","
                << w.rect.top << "," << w.rect.right << "," << w.rect.bottom << " visible=" << w.visible
                << " enabled=" << w.enabled << "\n";
        }
    } else if (verb == "texts") {
        std::string h;
        in >> h;
        out << "texts " << Quote(JoinedTexts(ParseHandle(h))) << "\n";
    } else if (verb == "click" || verb == "dblclick") {
        std::string h;
        in >> h;
        const bool ok = verb == "click" ? Click(ParseHandle(h)) : DoubleClick(ParseHandle(h));
        out << (ok ? "ok\n" : "error no such window\n");
    } else if (verb == "clickat") {
        POINT p;
        in >> p.x >> p.y;
        Click(p);
        out << "ok\n";
    } else if (verb == "drag") {
        POINT a, b;
        in >> a.x >> a.y >> b.x >> b.y;
        Drag(a, b);
        out << "ok\n";
    } else if (verb == "type") {
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        Type(text::Utf8ToWide(rest));
        out << "ok\n";
    } else if (verb == "key") {
        UINT vk = 0;
        in >> vk;
        Key(vk);
        out << "ok\n";
    } else if (verb == "answer") {
        int result = 0;
        in >> result;
        AnswerNextModal(result);
        out << "ok\n";
    } else if (verb == "png") {
        std::string h, path;
        in >> h >> path;
        out << (WritePicture(ParseHandle(h), path) ? "ok\n" : "error cannot write\n");
    } else {
        out << "error unknown command\n";
    }
    out << ".\n";
    return out.str();
}

constexpr UINT kMsgProbeRequest = 0x03A1;   // layer-internal, below WM_USER
constexpr UINT kMsgProbeDeferred = 0x03A2;  // runs the oldest "nowait" command
constexpr UINT kMsgProbeHeld = 0x03A3;      // runs the oldest input command an outside wait held

// The input commands that "nowait" may queue: what they cause may open a modal dialog, whose
// loop then serves the commands that follow.
bool IsInputVerb(const std::string& verb) {
    for (const char* input : {"click", "dblclick", "clickat", "drag", "type", "key"})
        if (verb == input) return true;
    return false;
}

class Server : public CWnd {
public:
    struct Request {
        std::string line;
        std::promise<std::string> answer;
    };

    bool Start(const std::string& path) {
        // Input commands are the tester's hands: an outside wait holds them like the user's.
        HoldDuringWaits(kMsgProbeDeferred);
        HoldDuringWaits(kMsgProbeHeld);
        if (!CreateEx(0, kProbeClass, L"", WS_POPUP, RECT{0, 0, 1, 1}, nullptr, 0)) return false;
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (m_listen < 0 || path.size() >= sizeof addr.sun_path) return false;
        if (!BindPrivately(path, addr) || ::listen(m_listen, 4) != 0) return false;
        m_path = path;
        struct stat made {};
        if (::lstat(path.c_str(), &made) == 0) m_identity = {made.st_dev, made.st_ino};
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        if (m_stop < 0) return false;
        m_thread = std::thread([this] { Serve(); });
        return true;
    }

    ~Server() override {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        if (m_listen >= 0) ::close(m_listen);
        if (m_stop >= 0) ::close(m_stop);
        // Only our own socket goes: a program this one started may have put its own there since.
        struct stat now {};
        if (!m_path.empty() && ::lstat(m_path.c_str(), &now) == 0 &&
            std::pair<dev_t, ino_t>{now.st_dev, now.st_ino} == m_identity)
            ::unlink(m_path.c_str());
        {
            std::lock_guard lock(m_lock);
            for (auto& r : m_requests) r->answer.set_value("error stopped\n.\n");
            m_requests.clear();
        }
        for (auto& r : m_held) r->answer.set_value("error stopped\n.\n");
        m_held.clear();
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgProbeDeferred) {
            // Taken off before it runs: a modal dialog it opens serves the next ones inside.
            if (m_deferred.empty()) return 0;
            const std::string line = std::move(m_deferred.front());
            m_deferred.pop_front();
            // Nobody waits for this answer: a failure is told where a tester would look.
            if (const std::string answer = Execute(line); answer.rfind("error", 0) == 0)
                std::fprintf(stderr, "probe: nowait %s: %s", line.c_str(),
                             answer.substr(0, answer.find('\n') + 1).c_str());
            return 0;
        }
        if (message == kMsgProbeHeld) {
            if (m_held.empty()) return 0;
            const std::shared_ptr<Request> request = std::move(m_held.front());
            m_held.pop_front();
            request->answer.set_value(Run(request->line));
            return 0;
        }
        if (message != kMsgProbeRequest) return CWnd::WindowProc(message, wParam, lParam);
        std::deque<std::shared_ptr<Request>> todo;
        {
            std::lock_guard lock(m_lock);
            todo.swap(m_requests);
        }
        for (auto& r : todo) {
            // Inside an outside wait an input command waits for its end, answered once it ran;
            // the looking commands are answered at once.
            if (InOutsideWait() && IsInputVerb(VerbOf(r->line))) {
                m_held.push_back(r);
                if (ui::PostMessage(m_hWnd, kMsgProbeHeld)) continue;
                m_held.pop_back();
            }
            r->answer.set_value(Run(r->line));
        }
        return 0;
    }

private:
    static std::string VerbOf(const std::string& line) {
        std::string verb;
        std::istringstream(line) >> verb;
        return verb;
    }

    // "nowait <input command>" is answered at once and the command runs after this turn of
    // the loop, so a click that opens a modal dialog does not hold the answer until it closes.
    std::string Run(const std::string& line) {
        std::istringstream in(line);
        std::string verb, inner;
        in >> verb;
        if (verb != "nowait") return Execute(line);
        std::getline(in >> std::ws, inner);
        std::string innerVerb;
        std::istringstream(inner) >> innerVerb;
        if (!IsInputVerb(innerVerb)) return "error nowait takes an input command\n.\n";
        m_deferred.push_back(inner);
        if (!ui::PostMessage(m_hWnd, kMsgProbeDeferred)) {
            m_deferred.pop_back();
            return "error no window\n.\n";
        }
        return "ok\n.\n";
    }

    // Binds the socket at path with the mode 0600. The umask cannot give it that mode: it is
    // the whole process's, and other threads create files meanwhile. So the socket is bound in
    // a fresh folder only this user can enter, given its mode there, and then moved to its
    // place (a stale socket there is replaced); nobody else can reach it before it is 0600.
    bool BindPrivately(const std::string& path, sockaddr_un& addr) {
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        std::string hidden = folder + (folder.back() == '/' ? "" : "/") + ".probe-XXXXXX";
        if (::mkdtemp(hidden.data()) == nullptr) return false;
        const std::string inside = hidden + "/s";
        bool ok = inside.size() < sizeof addr.sun_path && ::chmod(hidden.c_str(), 0700) == 0;
        if (ok) {
            std::memcpy(addr.sun_path, inside.c_str(), inside.size() + 1);
            ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ok = ok && ::chmod(inside.c_str(), 0600) == 0 && ::rename(inside.c_str(), path.c_str()) == 0;
            if (!ok) ::unlink(inside.c_str());
        }
        ::rmdir(hidden.c_str());
        return ok;
    }

    // One client at a time, one command per line; the command runs on the UI thread.
    void Serve() {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            Talk(client);
            ::close(client);
        }
    }

    void Talk(int client) {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            pollfd fds[2] = {{client, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            if (buffer.size() > 65536) return;  // no command is that long
            for (std::size_t eol; (eol = buffer.find('\n')) != std::string::npos;) {
                const std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 1);
                const std::string answer = Ask(line);
                if (::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
            }
        }
    }

    std::string Ask(const std::string& line) {
        auto request = std::make_shared<Request>();
        request->line = line;
        auto answer = request->answer.get_future();
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back(request);
        }
        if (!ui::PostMessage(m_hWnd, kMsgProbeRequest)) return "error no window\n.\n";
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "error timeout\n.\n";
        return answer.get();
    }

    int m_listen = -1;
    int m_stop = -1;
    std::string m_path;
    std::pair<dev_t, ino_t> m_identity{};  // the socket file as it was made
    std::thread m_thread;
    std::mutex m_lock;
    std::deque<std::shared_ptr<Request>> m_requests;
    std::deque<std::string> m_deferred;           // "nowait" commands; UI thread only
    std::deque<std::shared_ptr<Request>> m_held;  // input commands an outside wait held; UI thread only
};

// Not destroyed at exit: a window must go on its own thread, which StopServer is called from.
Server*& TheServer() {
    static Server* server = nullptr;
    return server;
}

}  // namespace

namespace {
std::atomic<bool> g_serverRunning{false};  // read from any thread
}  // namespace

bool StartServer(const std::string& path) {
    StopServer();
    auto server = std::make_unique<Server>();
    if (!server->Start(path)) return false;
    TheServer() = server.release();
    g_serverRunning.store(true);
    return true;
}

bool ServerRunning() { return g_serverRunning.load(); }

bool StartServerFromSetting() {
    const char* path = std::getenv("MERVANE_UI_PROBE");
    return path && *path && StartServer(path);
}

void StopServer() {
    g_serverRunning.store(false);
    delete TheServer();
    TheServer() = nullptr;
}

}  // namespace ui::probe
