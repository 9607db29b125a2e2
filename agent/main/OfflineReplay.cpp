#include "agent/main/OfflineReplay.h"

#include "agent/api/HTTPClient.h"
#include "agent/core/StringQueue.h"

#include "shared/log/Log.h"

#include <cstdio>

namespace {

constexpr char kRefusedSuffix[] = ".refused";

// Every other code says nothing of the save and leaves it queued: E8001 (no or an expired
// session), E8002 (the ID logged in at another till), E8801 and E8995 (service not available),
// E9999 (the server's own error), and any code not known here.
constexpr const char* kSaveRefusals[] = {
    "E8005",  // the body uses more points than the member holds
    "E8006",  // the same refusal, told to the cashier without its code
};

bool AppendLine(const std::string& path, const std::string& line) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
                         std::fputs("\r\n", file) >= 0 && std::fflush(file) == 0;
    return std::fclose(file) == 0 && written;
}

}  // namespace

bool OfflineReplay::RefusesTheSave(const std::string& code) {
    for (const char* refusal : kSaveRefusals)
        if (code == refusal) return true;
    return false;
}

std::string OfflineReplay::RefusedFilePath() const { return m_store.FilePath() + kRefusedSuffix; }

OfflineReplay::Outcome OfflineReplay::SendOldest(const Sender& send, const Booked& booked) {
    if (m_store.GetCount() < 1) return Outcome::Idle;
    std::string line;
    if (m_store.GetFront(&line) != 1 || line.empty()) return Outcome::Idle;
    const Answer answer = send(line);
    if (answer.result == 1) {
        if (booked) booked();
        m_store.PopFront();
        return Outcome::Booked;
    }
    if (answer.result != HTTP_ERROR_RETURNCODE || !RefusesTheSave(answer.code)) {
        LogWriteUtf8("[Warning] 오프라인 적립을 보내지 못했습니다(%d, %s): 1분 뒤 다시 보냅니다", answer.result,
                     answer.code.c_str());
        return Outcome::Kept;
    }
    // Refused for what the save itself holds: retrying it would hold back every later one.
    // It is kept aside, line for line, where support can look at it.
    const std::string refused = RefusedFilePath();
    if (!AppendLine(refused, line)) {
        LogWriteUtf8("[Error] 거절된 오프라인 적립을 보관할 수 없습니다: %s", refused.c_str());
        return Outcome::Stuck;
    }
    LogWriteUtf8("[Error] 서버가 거절한 오프라인 적립을 %s 파일로 옮깁니다 (%s)", refused.c_str(), answer.code.c_str());
    m_store.PopFront();
    return Outcome::SetAside;
}
