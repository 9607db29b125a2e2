#include "agent/core/StringQueue.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/codec/LogPrivacy.h"
#include "shared/codec/UriCodec.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <json/reader.h>
#include <json/value.h>

namespace {

constexpr mode_t kOwnerOnly = 0600;

// The store's Korean log texts, converted once.
struct Texts {
    std::string badSize = "[Error] PushBack " + text::Ansi("크기가 이상합니다");
    std::string nullParameter = "[Error] Parameter" + text::Ansi("가 NULL입니다");
    std::string emptyQueue = "[Warning] " + text::Ansi("큐가 비었습니다");
    std::string writeFailed = "[Error] " + text::Ansi("오프라인 모드 파일을 쓸 수 없습니다");
    std::string readFailed = "[Error] " + text::Ansi("오프라인 모드 파일을 열 수 없습니다");
    std::string rejected = "[Error] " + text::Ansi("오프라인 저장 데이터가 아닙니다. 따로 보관합니다");
};

const Texts& T() {
    static const Texts texts;
    return texts;
}

// Splits the file into lines. A byte of 0x80 or above takes the byte after it along (the second
// byte of a double-byte character is never a line end); a CR or LF ends a line, and one more CR
// or LF right after it belongs to the same line end (CR LF, LF CR, CR CR, LF LF). A last line
// without a line end is a line as well.
std::vector<std::string_view> SplitLines(std::string_view content) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < content.size()) {
        const auto c = static_cast<unsigned char>(content[i]);
        if (c >= 0x80) {
            i += 2;
            continue;
        }
        if (c == '\r' || c == '\n') {
            lines.push_back(content.substr(start, i - start));
            ++i;
            if (i < content.size() && (content[i] == '\r' || content[i] == '\n')) {
                ++i;
            }
            start = i;
            continue;
        }
        ++i;
    }
    if (start < content.size()) {
        lines.push_back(content.substr(start));
    }
    return lines;
}

void DefaultPace() {
    ui::DeliverWaitingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

bool IsStoredPointSave(std::string_view line) {
    std::string body;
    const std::string wire(line);
    if (UriDecode(wire.c_str(), body, UriPercent::On, UriLog::Off) != 1) {
        return false;
    }
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr)) {
        return false;
    }
    if (!root.isObject() || root.size() != 1 || !root.isMember("data") || !root["data"].isObject()) {
        return false;
    }
    const Json::Value& data = root["data"];
    return data.isMember("offline_mode") && data["offline_mode"].isString() && data["offline_mode"].asString() == "Y" &&
           data.isMember("tran_id") && data["tran_id"].isString();
}

CStringQueue::CStringQueue() : CStringQueue(os::MapPath(kOfflineFileName)) {}

CStringQueue::CStringQueue(std::string path) : m_path(std::move(path)), m_pace(DefaultPace) {}

CStringQueue::~CStringQueue() {
    std::lock_guard lock(m_lock);
    if (m_hasFile && m_stale) {
        RewriteLocked();
    }
}

void CStringQueue::SetLoadPacing(std::function<void()> pace) {
    std::lock_guard lock(m_lock);
    m_pace = pace ? std::move(pace) : [] {};
}

int CStringQueue::LoadFile() {
    LogWrite("CStringQueue::LoadFile(): %s", m_path.c_str());
    std::function<void()> pace;
    {
        // Entries of an earlier load are in the file and come back with it; entries pushed
        // without a file are kept and follow the loaded ones. Until the load ends, pushes stay
        // in memory so the file is never written from a half-loaded queue.
        std::lock_guard lock(m_lock);
        if (m_hasFile) {
            m_entries.clear();
        }
        m_hasFile = false;
        pace = m_pace;
    }

    std::string content;
    switch (os::ReadWholeFile(m_path, content)) {
    case os::ReadStatus::Ok: break;
    case os::ReadStatus::Missing:
        if (os::WriteFileAtomically(m_path, "", kOwnerOnly)) {
            break;
        }
        [[fallthrough]];
    case os::ReadStatus::Failed: LogWrite("%s: %s", T().readFailed.c_str(), m_path.c_str()); return 0;
    }

    std::deque<Entry> entries;
    std::string rejected;
    // Whether the file already is exactly the loaded lines, each ending in CR LF.
    bool exact = true;
    std::size_t expected = 0;
    for (std::string_view line : SplitLines(content)) {
        pace();
        if (line.empty()) {
            LogWrite("%s", T().badSize.c_str());
            exact = false;
        } else if (!IsStoredPointSave(line)) {
            // Also the part of a save whose append a crash cut short.
            LogWrite("%s: %s", T().rejected.c_str(), MaskWireBody(line).c_str());
            rejected.append(line).append("\r\n");
            exact = false;
        } else {
            const std::size_t at = static_cast<std::size_t>(line.data() - content.data());
            exact = exact && at == expected && content.compare(at + line.size(), 2, "\r\n") == 0;
            expected = at + line.size() + 2;
            entries.push_back({std::string(line), true});
        }
    }
    exact = exact && expected == content.size();
    content.clear();
    content.shrink_to_fit();

    if (!rejected.empty()) {
        // Set aside before the file is rewritten without them, so a crash in between keeps
        // them in one place or both. When they cannot be set aside the file stays as it is and
        // the load fails: the queue stays memory-only rather than lose them.
        std::string side;
        os::ReadWholeFile(SideFilePath(), side);
        if (!os::WriteFileAtomically(SideFilePath(), side + rejected, kOwnerOnly)) {
            LogWrite("%s: %s", T().writeFailed.c_str(), SideFilePath().c_str());
            return 0;
        }
    }

    std::lock_guard lock(m_lock);
    exact = exact && m_entries.empty();
    for (Entry& pushed : m_entries) {
        entries.push_back({std::move(pushed.text), true});
    }
    m_entries = std::move(entries);
    m_hasFile = true;
    m_stale = !exact;
    if (m_stale) {
        RewriteLocked();
    }
    RemoveStaleTemporaries();
    return 1;
}

int CStringQueue::PushBack(std::string_view text, bool persist) {
    if (LogEnabled()) {
        LogWrite("CStringQueue::PushBack: %s, %d", MaskWireBody(text).c_str(), persist ? 1 : 0);
    }
    std::string body;
    body.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(body), [](char c) { return c != '\r' && c != '\n'; });
    if (body.empty()) {
        LogWrite("%s", T().badSize.c_str());
        return 0;
    }

    std::lock_guard lock(m_lock);
    const bool toFile = persist && m_hasFile;
    if (toFile) {
        // A file that lags the entries (after a failed rewrite), or that cannot take the line
        // (it was removed meanwhile), is rewritten whole instead.
        m_entries.push_back({std::move(body), true});
        if (!(!m_stale && AppendLocked(m_entries.back().text)) && !RewriteLocked()) {
            m_entries.pop_back();
            return -1;
        }
        return 1;
    }
    m_entries.push_back({std::move(body), false});
    return 1;
}

int CStringQueue::GetFront(std::string* out) {
    LogWrite("CStringQueue::GetFront()");
    if (out == nullptr) {
        LogWrite("%s", T().nullParameter.c_str());
        return -1;
    }
    std::lock_guard lock(m_lock);
    if (m_entries.empty()) {
        LogWrite("%s", T().emptyQueue.c_str());
        return 0;
    }
    *out = m_entries.front().text;
    return 1;
}

void CStringQueue::PopFront() {
    std::lock_guard lock(m_lock);
    if (m_entries.empty()) {
        return;
    }
    const Entry oldest = std::move(m_entries.front());
    m_entries.pop_front();
    if (oldest.persisted && m_hasFile) {
        RewriteLocked();
    }
}

int CStringQueue::GetCount() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_entries.size());
}

bool CStringQueue::RewriteLocked() {
    os::AtomicFileWriter writer(m_path, kOwnerOnly);
    bool ok = true;
    for (const Entry& entry : m_entries) {
        if (entry.persisted) {
            ok = ok && writer.Write(entry.text) && writer.Write("\r\n");
        }
    }
    if (!ok || !writer.Commit()) {
        LogWrite("%s: %s", T().writeFailed.c_str(), m_path.c_str());
        m_stale = true;
        return false;
    }
    m_stale = false;
    return true;
}

bool CStringQueue::AppendLocked(const std::string& body) {
    std::string line;
    line.reserve(body.size() + 2);
    line.append(body).append("\r\n");
    bool torn = false;
    if (os::AppendDurably(m_path, line, &torn)) {
        return true;
    }
    // A part of the line that could not be cut off again must not join the next one.
    m_stale = m_stale || torn;
    return false;
}

void CStringQueue::RemoveStaleTemporaries() const {
    // A crash between creating and renaming a temporary file leaves it behind.
    namespace fs = std::filesystem;
    // Both the store's file and its side file are rewritten that way.
    const fs::path file(m_path);
    const std::string prefixes[] = {file.filename().string() + ".tmp",
                                    fs::path(SideFilePath()).filename().string() + ".tmp"};
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (const std::string& prefix : prefixes) {
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
                std::error_code ignored;
                fs::remove(it->path(), ignored);
            }
        }
    }
}
