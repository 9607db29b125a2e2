#pragma once

// Whole-file reads and atomic replacement, shared by the profile files and the registry store.
// A reader never sees a half-written file: the new content goes to a temporary file in the
// same folder, is flushed to disk and then renamed over the old one. Safe from any thread; of
// two writers of one file the later rename wins, so writers that read-modify-write serialise
// themselves.

#include <string>
#include <string_view>

#include <sys/types.h>

namespace os {

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole file into `data` (cleared first). Missing: no such file (or folder).
ReadStatus ReadWholeFile(const std::string& path, std::string& data);

// Replaces the file's content with `data`. An existing file keeps its permission bits; a new
// one gets `newMode`. false when the folder is missing or not writable; the old file is then
// unchanged.
bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t newMode = 0644);

// The same replacement for content written piece by piece (too large to build in memory
// first): Write appends to a temporary file beside path, Commit flushes it to disk and renames
// it over path. Until Commit succeeds path is untouched; a writer destroyed uncommitted
// removes its temporary file. Any failure is sticky: later calls return false. One thread.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& path, mode_t newMode = 0644);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Write(std::string_view data);
    bool Commit();

private:
    bool Flush();

    std::string m_path;
    std::string m_temp;
    std::string m_buffer;
    int m_fd = -1;
    bool m_ok = false;
};

// Appends data at the end of an existing file and flushes it to disk before it returns true.
// false when the file is missing or cannot be written; a write that failed part-way is cut
// off again, so the file then keeps its old content (unless even that fails: *torn is then
// set, when given). Never creates the file.
bool AppendDurably(const std::string& path, std::string_view data, bool* torn = nullptr);

}  // namespace os
