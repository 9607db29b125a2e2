// The tablet link's sending side: messages per second through payload building, encoding,
// framing and the disconnect queue (no socket), and through the whole link to the tablet
// stand-in over loopback (socket notices on this thread, as on the agent's UI thread).

#include "agent/controller/TCPIPClient.h"
#include "agent/core/Messages.h"
#include "agent/core/records/HistoryParam.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/StoreParam.h"
#include "peers/tablet/TabletApp.h"
#include "platform/system/Thread.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/WindowTable.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

namespace {

// Fills the same member and store for both benchmarks, so each builds its messages from equal
// data. One benchmark calls the client directly with no connection; the other connects it to a
// local tablet, routes socket notices through a window on the benchmark's thread and leaves
// parsing to a worker.
void FillRecords(CStoreParam& store, CMemberParam& member) {
    store.store_name = text::Ansi("카페 메르베인");
    store.view_string = text::Ansi("오늘도 방문해 주셔서 감사합니다");
    member.phone = "01012345678";
    member.user_name = text::Ansi("홍길동");
    member.passwd = "pw";
    REMAINPOINT balance;
    balance.remain_point = 4200;
    member.remain_point_list.push_back(balance);
    for (int i = 0; i < 3; ++i) {
        COUPONITEM c;
        c.customer_coupon_key = 100 + i;
        c.menu_name = text::Ansi("아메리카노");
        c.franchise_name = text::Ansi("메르베인");
        c.start_date = "20240101";
        c.end_date = "20241231";
        member.coupon_list.push_back(c);
    }
}

void BM_BuildEncodeFrameAndQueue(benchmark::State& state) {
    CStoreParam store;
    CMemberParam member;
    CHistoryParam history;
    FillRecords(store, member);
    CTCPIPClient client;
    client.SetData(&store, &member, &history);
    int n = 0;
    for (auto _ : state) {
        client.SendMemberInfo(0);  // no link: lost on the wire, kept in the disconnect queue
        // Clearing on every 64th send (64, 128, and so on) keeps the queue from growing with the
        // iteration count; the clearing is part of the measured time.
        if (++n % 64 == 0) client.ClearDisconnectQueue();
    }
    state.SetItemsProcessed(state.iterations());
}

class SocketRouter : public ui::MessageTarget {
public:
    explicit SocketRouter(CTCPIPClient& client) : m_client(client), hwnd(ui::RegisterWindow(this)) {}
    ~SocketRouter() override { ui::DestroyWindowHandle(hwnd); }
    ui::LRESULT HandleMessage(ui::HWND, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
        // A notice can still be waiting for a socket the client no longer uses, so wParam is
        // checked before any event is acted on.
        if (message != WM_SOCKET || !m_client.IsCurrentSocket(wParam)) return 0;
        switch (net::WSAGETSELECTEVENT(lParam)) {
        case net::FD_READ: {
            // The worker thread runs ParseFrame and ProcessPacket on the same client, so Receive
            // is called with the client's lock held.
            std::lock_guard guard(m_client.Lock());
            m_client.Receive();
            break;
        }
        case net::FD_WRITE: m_client.OnSend(lParam); break;
        case net::FD_CONNECT: m_client.OnConnect(lParam, hwnd); break;
        case net::FD_CLOSE: m_client.Close(); break;
        }
        return 0;
    }

private:
    // Declared ahead of hwnd because members are initialized in declaration order: the reference
    // is bound before RegisterWindow is given this object.
    CTCPIPClient& m_client;

public:
    ui::HWND hwnd;
};

void BM_ThroughTheLink(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    CStoreParam store;
    CMemberParam member;
    CHistoryParam history;
    FillRecords(store, member);
    peer::TabletApp tablet;
    CTCPIPClient::Options options;
    options.port = tablet.Port();
    CTCPIPClient client(options);
    client.SetData(&store, &member, &history);
    SocketRouter router(client);
    auto queue = ui::MessageQueue::ForCurrentThread();
    tablet.SetObserver([queue] { queue->Wake(); });
    std::atomic<bool> stop{false};
    os::Thread worker([&] {  // the main window's second worker thread
        while (!stop) {
            client.ParseFrame();
            client.ProcessPacket();
            queue->Wake();
            os::Sleep(std::chrono::milliseconds(1));
        }
    });
    client.Connect(router.hwnd);
    ui::RunMessageLoop(ui::OnQuit::Take, std::chrono::seconds(10), [&] { return client.IsConnected() == 1; });
    // There is no early return: the measuring loop is skipped after an error, and the worker is
    // still stopped and joined below.
    if (client.IsConnected() != 1) state.SkipWithError("no link to the tablet");
    int sent = 0;
    for (auto _ : state) {
        // The whole batch is handed over before this thread pumps messages again, so socket
        // notices are handled in the wait that follows.
        for (int i = 0; i < batch; ++i) client.SendDisplay("0xC1");
        sent += batch;
        ui::RunMessageLoop(ui::OnQuit::Take, std::chrono::seconds(30), [&] { return tablet.CountOf(0x13) >= sent; });
        client.ClearDisconnectQueue();  // a transaction's end
        tablet.ClearReceived();
        // Reset together with the tablet's record, so each batch's count starts from zero.
        sent = 0;
    }
    state.SetItemsProcessed(state.iterations() * batch);
    tablet.SetObserver(nullptr);
    stop = true;
    // The worker uses client, stop and queue by reference, so it must end before they are
    // destroyed.
    worker.Join();
}

}  // namespace

BENCHMARK(BM_BuildEncodeFrameAndQueue);
// Wall time is used because the work is spread over threads and waits; with a batch of 1000, three
// iterations count as 3000 items.
BENCHMARK(BM_ThroughTheLink)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
