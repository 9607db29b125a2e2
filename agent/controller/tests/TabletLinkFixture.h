#pragma once

// A tablet link under test: the real client, the tablet application stand-in on an
// ephemeral port, a window of the test's own that routes WM_SOCKET to the client as the main
// window does (dropping notices of a closed socket), and a worker that cuts and dispatches
// frames and replays the disconnect queue as the main window's second worker thread does.

#include "agent/controller/TCPIPClient.h"
#include "agent/controller/tests/LinkTestSupport.h"
#include "agent/core/Messages.h"
#include "agent/core/records/HistoryParam.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "peers/tablet/TabletApp.h"
#include "platform/system/Thread.h"
#include "platform/ui/tests/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace linktest {

class TabletLink : public ::testing::Test {
protected:
    TabletLink() : tablet(TabletOptions()) {}

    static peer::TabletApp::Options TabletOptions() {
        peer::TabletApp::Options options;
        options.version = "2.0.1";
        return options;
    }

    void SetUp() override {
        CTCPIPClient::Options options;
        options.port = tablet.Port();
        client = std::make_unique<CTCPIPClient>(options);
        client->SetData(&store, &member, &history);
        client->SetPingAnsweredFlag(&pingAnswered);
        window.react = [this](ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
            if (message != WM_SOCKET) return;
            if (!client->IsCurrentSocket(wParam)) {
                ++staleNotices;
                return;
            }
            switch (net::WSAGETSELECTEVENT(lParam)) {
            case net::FD_READ: {
                std::lock_guard guard(client->Lock());
                client->Receive();
                break;
            }
            case net::FD_WRITE: client->OnSend(lParam); break;
            case net::FD_CONNECT: client->OnConnect(lParam, window.hwnd); break;
            case net::FD_CLOSE: client->Close(); break;
            }
        };
        // The test's waits run this thread's message loop; both the tablet's thread and the
        // worker wake it, so a wait sees what they changed at once.
        auto queue = ui::MessageQueue::ForCurrentThread();
        tablet.SetObserver([queue] { queue->Wake(); });
        worker.Start([this, queue] {
            while (!stopWorker) {
                workerParked = pauseWorker.load();
                if (workerParked) {
                    os::Sleep(std::chrono::milliseconds(1));
                    continue;
                }
                client->ParseFrame();
                client->ProcessPacket();
                client->SendDisconnectQueue();
                queue->Wake();
                os::Sleep(std::chrono::milliseconds(1));
            }
        });
    }

    void TearDown() override {
        tablet.SetObserver(nullptr);
        stopWorker = true;
        worker.Join();
        client.reset();
    }

    // Holds the worker (nothing is cut into frames) until ResumeWorker.
    void PauseWorker() {
        pauseWorker = true;
        while (!workerParked) os::Sleep(std::chrono::milliseconds(1));
    }
    void ResumeWorker() { pauseWorker = false; }

    // Connects and pumps until the tablet's hello arrived.
    void ConnectAndGreet() {
        ASSERT_EQ(client->Connect(window.hwnd), 1);
        ASSERT_TRUE(PumpUntil([&] { return client->IsConnected() == 1; })) << "no hello";
    }

    // Pumps the window until the tablet holds count messages of that code.
    bool TabletGot(int code, int count = 1) {
        return PumpUntil([&] { return tablet.CountOf(code) >= count; });
    }

    peer::TabletMessage LastOf(int code) const {
        const auto all = tablet.Received();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->code == code) return *it;
        }
        return {};
    }

    ui::test::Watchdog watchdog{"TabletLink", std::chrono::seconds(60)};
    LoggedRoot root;
    peer::TabletApp tablet;
    RecorderWindow window;
    CStoreParam store;
    CMemberParam member;
    CHistoryParam history;
    std::atomic<int> pingAnswered{0};
    int staleNotices = 0;
    std::unique_ptr<CTCPIPClient> client;
    std::atomic<bool> stopWorker{false};
    std::atomic<bool> pauseWorker{false};
    std::atomic<bool> workerParked{false};
    os::Thread worker;
};

}  // namespace linktest
