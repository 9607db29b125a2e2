#pragma once

// The offline save store: point saves built while the membership server could not be reached
// (encoded request bodies, one per entry), oldest first, mirrored line by line in the file
// "OffLineMode.dat" in the install folder so that they survive any number of restarts until
// the server accepts them.
//
//   OffLineMode.dat           one stored save per line, each line ending in CR LF
//   OffLineMode.dat.rejected  lines that did not decode as a stored save, set aside at load
//
// The file always holds exactly the persisted entries of the queue, in order. A save is
// appended in place and flushed to disk before PushBack returns; a removal rewrites the file
// atomically (temporary file in the same folder, flushed to disk, renamed over the old one).
// A crash at any moment therefore leaves the old content, the new one, or the old content and
// part of the line being appended: that part ends in no line end and reads as no stored save,
// so the next load sets it aside and rewrites the file. Nothing is kept beside the entries but
// the entries themselves. Only one process may own the file (the agent runs as a single
// instance).
//
// Every operation holds the store's lock for its whole duration, so the UI thread may push
// while Thread1 reads, sends and pops. Safe from any thread.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// The name of the store's file in the install folder.
inline constexpr char kOfflineFileName[] = "OffLineMode.dat";

// Whether a stored line is an offline point save: a wire text (percent form) of a JSON object
// whose only member "data" is an object with "offline_mode" "Y" and a "tran_id" text.
bool IsStoredPointSave(std::string_view line);

class CStringQueue {
public:
    // The store of the install folder's kOfflineFileName.
    CStringQueue();
    // A store over the file at path. No file is used until LoadFile succeeds; until then
    // entries are kept in memory only.
    explicit CStringQueue(std::string path);
    ~CStringQueue();
    CStringQueue(const CStringQueue&) = delete;
    CStringQueue& operator=(const CStringQueue&) = delete;

    // Opens the file (created empty and owner-only when missing) and queues its lines, oldest
    // first; entries pushed before, while no file was in use, follow them and are written.
    // Empty lines are dropped and lines that are not stored saves go to the side file (both
    // logged); the file is then rewritten to exactly the queued entries, which repairs a last
    // line without a line end. Between lines it runs the load pacing (see SetLoadPacing).
    // 1 on success, 0 when the file cannot be read or created, or its rejected lines cannot be
    // set aside (the file is left as it is and the queue stays memory-only).
    int LoadFile();

    // Queues text (with every CR and LF removed) at the back; with persist set and a file in
    // use its line is appended to the file first. 1 when queued; 0 for a text that is empty without its
    // line ends; -1 when the file could not be written (nothing queued, so the caller can tell
    // the cashier the save was not stored).
    int PushBack(std::string_view text, bool persist);

    // Copies the oldest entry into out: 1; 0 when the queue is empty (out unchanged); -1 when
    // out is null. The entry stays queued.
    int GetFront(std::string* out);

    // Removes the oldest entry and its line. Does nothing on an empty queue. When the file
    // cannot be rewritten the change is logged and written with the next change.
    void PopFront();

    // The number of queued entries.
    int GetCount() const;

    // Called between the lines of LoadFile, outside the store's lock. The default delivers the
    // calling thread's waiting window messages and sleeps 1 ms, so the UI stays alive while a
    // long file loads. Set before LoadFile.
    void SetLoadPacing(std::function<void()> pace);

    const std::string& FilePath() const { return m_path; }
    std::string SideFilePath() const { return m_path + ".rejected"; }

private:
    struct Entry {
        std::string text;
        bool persisted = false;  // has a line in the file
    };

    // Replaces the file with the persisted entries; false (logged, m_stale set) when it cannot.
    bool RewriteLocked();
    // Appends one line for body; false when it cannot.
    bool AppendLocked(const std::string& body);
    void RemoveStaleTemporaries() const;

    const std::string m_path;
    std::function<void()> m_pace;
    mutable std::recursive_mutex m_lock;
    std::deque<Entry> m_entries;  // oldest first; guarded by m_lock
    bool m_hasFile = false;       // guarded by m_lock
    bool m_stale = false;         // the file lags the entries after a failed write; guarded by m_lock
};
