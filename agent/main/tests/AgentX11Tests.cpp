// The agent on a real X server, an Xvfb of the test's own: its main window is an undecorated
// window that other programs find by class and title, and a real pointer (XTest) drags it;
// the new position is in the registry after the agent closed.

#include "agent/main/tests/AgentHarness.h"

#include "peers/membership/MembershipServer.h"
#include "peers/tablet/TabletApp.h"
#include "platform/ui/tests/Xvfb.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace agenttest {
namespace {

using namespace std::chrono_literals;

// The top-level windows of the display whose WM_CLASS class is cls, with their names.
std::vector<std::string> NamesOfClass(Display* display, const std::string& cls) {
    std::vector<std::string> names;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return names;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
        XClassHint hint{};
        if (!XGetClassHint(display, children[i], &hint)) continue;
        const bool match = hint.res_class != nullptr && cls == hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        if (!match) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            name.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        names.push_back(name);
    }
    if (children) XFree(children);
    return names;
}

class AgentOnX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_xvfb = std::make_unique<ui::test::Xvfb>();
        s_display = s_xvfb->DisplayName();
    }
    static void TearDownTestSuite() { s_xvfb.reset(); }
    void SetUp() override {
        if (s_display.empty()) {
            if (ui::test::XvfbRequired()) FAIL() << "Xvfb cannot start, and CI=true needs the X11 tests";
            GTEST_SKIP() << "Xvfb cannot start here";
        }
        int event = 0, error = 0, major = 0, minor = 0;
        m_x = XOpenDisplay(s_display.c_str());
        ASSERT_NE(m_x, nullptr);
        if (!XTestQueryExtension(m_x, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest";
        server = std::make_unique<membership::Server>(membership::Server::LoadSeed(MERVANE_MEMBERSHIP_SEED));
        settings.port = std::to_string(server->Start());
        root.WriteSettings(settings);
    }
    void TearDown() override {
        if (m_x) XCloseDisplay(m_x);
    }

    static inline std::unique_ptr<ui::test::Xvfb> s_xvfb;
    static inline std::string s_display;
    Display* m_x = nullptr;
    InstallRoot root;
    Settings settings;
    std::unique_ptr<membership::Server> server;
    peer::TabletApp tablet;
};

TEST_F(AgentOnX11, RealPointerDragsTheWindowAndThePositionIsKept) {
    AgentProcess::Options options;
    options.display = s_display;
    options.tabletPort = static_cast<int>(tablet.Port());
    AgentProcess agent(root, options);
    ASSERT_TRUE(agent.Start());
    ProbeClient probe(root.ProbeSocket());
    ASSERT_TRUE(probe.Connect());
    ASSERT_TRUE(probe.WaitWindow([](const ProbeWindow& w) { return w.title == "로그인" && w.visible; }, 30s))
        << root.MainLog();
    const auto main = probe.WaitWindow([](const ProbeWindow& w) { return IsMainWindow(w); });
    ASSERT_TRUE(main);
    ASSERT_EQ(main->left, 0);
    ASSERT_EQ(main->top, 0);

    // Another program sees a standard dialog titled "메르베인", and no window of the class
    // "메르베인": the updater's window guards look for other programs, and the running agent is
    // recognised by its process.
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const std::string& name : NamesOfClass(m_x, "#32770"))
                if (name == "메르베인") return true;
            return false;
        },
        5s));
    EXPECT_TRUE(NamesOfClass(m_x, "메르베인").empty());

    ui::test::RealPointer pointer(m_x, 30ms);
    pointer.MoveTo(62, 48);
    pointer.Button(true);
    for (int step = 1; step <= 10; ++step) pointer.MoveTo(62 + 30 * step, 48 + 20 * step);
    pointer.Button(false);
    EXPECT_TRUE(
        probe.WaitWindow([](const ProbeWindow& w) { return IsMainWindow(w) && w.left == 300 && w.top == 200; }, 5s))
        << "the window did not follow the pointer";

    ASSERT_TRUE(agent.Signal(SIGTERM));
    EXPECT_EQ(agent.Wait(30s), std::optional<int>(0));
    EXPECT_EQ(root.ReadReg(L"PosX"), std::optional<std::uint32_t>(300));
    EXPECT_EQ(root.ReadReg(L"PosY"), std::optional<std::uint32_t>(200));
}

}  // namespace
}  // namespace agenttest
