#pragma once

// A shop as it runs, for the fault runs and the soak: the acceptance shop (acceptance/shop)
// with automatic saving on and the qapos receipts, whose agent is started either directly (as
// the updater starts it) or by the watchdog through the updater, in process, user and mount
// namespaces of its own, and can be killed and brought back.
//
// Receipts go to the intake port as the capture program sends them; the customer types on the
// tablet; the cashier logs in and answers boxes through the window layer's probe; the server
// is told to fail through its /control/fault request. Every wait has a limit.

#include "acceptance/shop/Shop.h"

#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace acceptance {

// The qapos receipt of the parser's seeds with its amounts (13,500) replaced by amount.
std::string ReceiptPrint(int amount);
// The points the seed store (5 %) books for a payment, as the agent and the server count them.
int EarnedPoints(int amount);
// A member's phone of its own for sale number n: 0107 followed by n in seven digits.
std::string PhoneOf(int n);
// The process's resident figures from /proc/<pid>/status and /proc/<pid>/fd.
struct ProcessFigures {
    long rssKb = -1;
    long peakKb = -1;  // VmHWM
    long anonKb = -1;  // RssAnon: the heap, stacks and other private memory
    long fileKb = -1;  // RssFile: mapped files (program, libraries, fonts) as far as touched
    int threads = -1;
    int descriptors = -1;
};
ProcessFigures FiguresOf(pid_t pid);

class RunningShop : public Shop {
public:
    struct Options {
        std::string autosave = "1";
        bool probe = true;
        std::map<std::string, std::string> env;  // more variables for the agent (StartAgent)
    };
    explicit RunningShop(Options options);
    RunningShop() : RunningShop(Options{}) {}
    ~RunningShop();

    // The agent started as the updater starts it; true once it shows its login dialog.
    bool StartAgent(Ms limit = Ms(30000));
    // The watchdog (Quendal in its console mode) in a namespace of its own, with a published
    // release on a local update server: the watchdog finds no agent and no exit marker and
    // starts the updater, which starts the agent. A service manager brings a service back
    // when it ends; here a loop in the namespace does that after the updater ended Quendal.
    // true once an agent shows its login dialog.
    bool StartWatchdog(Ms limit = Ms(60000));
    // The running agent's process id (not a zombie), -1 when none runs.
    pid_t AgentPid() const;
    // SIGKILL to the running agent; waits until it is gone.
    bool KillAgent(Ms limit = Ms(5000)) { return EndAgent(SIGKILL, limit); }
    // The signal to the running agent; waits until it is gone.
    bool EndAgent(int signal, Ms limit = Ms(10000));
    // Waits for a new agent (another process than `previous`) that shows its login dialog.
    bool WaitForRestart(pid_t previous, Ms limit = Ms(60000));

    // A message box of the agent is shown; its texts (UTF-8), nullopt when none came.
    std::optional<std::string> WaitForBox(Ms limit = Ms(20000));
    // Answers the shown message box with its first button.
    bool AnswerBox();
    // The cashier ends the sale at once: a click on the floating window when the reset
    // sub-button (IDC_BTN_INIT) is not shown, then a click on it. true once the agent took the
    // click on the reset button (the probe answers after what the click caused was handled).
    bool ClickReset(Ms limit = Ms(10000));

    // The POS program prints the qapos receipt of amount.
    using Shop::SendReceipt;
    bool SendReceipt(int amount);

    // POST /control/fault (and /control/clear) to the membership server, as a JSON text.
    bool Fault(const std::string& json);
    bool ClearFaults();

    // How often the updater started (its own log in <root>/log).
    int UpdaterStarts() const;

    // OffLineMode.dat's lines, without their line ends; empty when the file is missing.
    std::vector<std::string> OfflineLines() const;

private:
    // The agents of this install folder that run (the updater installs "Brellix.exe").
    std::vector<pid_t> AgentPids() const;
    // The probe connected to the agent that runs now (after a restart, anew).
    bool ProbeReady(Ms limit);

    Options m_options;
    struct Watchdog;
    std::unique_ptr<Watchdog> m_watchdog;  // StartWatchdog
    pid_t m_probeFor = -1;
};

}  // namespace acceptance
