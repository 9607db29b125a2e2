#pragma once

// A test's install root with a main log: MERVANE_ROOT points at a fresh folder that is also
// the current folder, and g_pLog writes to a log there (fixed clock) for the test's lifetime.
// Messages() gives the messages written so far, without their headers.

#include "platform/system/tests/TempRoot.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace testing_root {

class LogCapture {
public:
    LogCapture() : m_clock(os::LocalTime{2015, 6, 5, 12, 0, 0, 0, 5}) {
        if (getcwd(m_oldDir, sizeof m_oldDir) == nullptr || chdir(m_root.Path().c_str()) != 0) {
            ADD_FAILURE() << "cannot enter the test root";
        }
        m_log = std::make_unique<CLog>(CLog::Layout::Agent, m_clock);
        EXPECT_TRUE(m_log->Open("Test"));
        g_pLog = m_log.get();
    }
    ~LogCapture() {
        g_pLog = nullptr;
        m_log.reset();
        if (chdir(m_oldDir) != 0) {
            ADD_FAILURE() << "cannot leave the test root";
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const TempRoot& Root() const { return m_root; }

    // Every message so far, converted from code page 949 to UTF-8 for comparison.
    std::vector<std::string> Messages() const {
        std::string data = ReadFile(m_root / "Log_Test_20150605.txt");
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = data.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = data.substr(start, end - start);
            size_t header = line.find(" :: ");
            lines.push_back(text::Cp949ToUtf8(header == std::string::npos ? line : line.substr(header + 4)));
        }
        return lines;
    }

    // The messages written since the last call.
    std::vector<std::string> NewMessages() {
        std::vector<std::string> all = Messages();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(m_seen, all.size())), all.end());
        m_seen = all.size();
        return fresh;
    }

private:
    TempRoot m_root;
    char m_oldDir[4096] = {};
    os::FakeClock m_clock;
    std::unique_ptr<CLog> m_log;
    size_t m_seen = 0;
};

}  // namespace testing_root
