#pragma once

// Whole-file reads and atomic replacement, shared by the profile files, the registry store,
// the service records and the files the updater delivers. A reader never sees a half-written
// file: the new content goes to a temporary file in the same folder, is flushed to disk and
// then renamed over the old one, and the folder is flushed after the rename. Safe from any
// thread; of two writers of one file the later rename wins, so writers that read-modify-write
// serialise themselves.

#include <string>
#include <string_view>

#include <sys/types.h>

namespace os {

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole file into `data` (cleared first). Missing: no such file (or folder).
ReadStatus ReadWholeFile(const std::string& path, std::string& data);

// What a write does when the file exists already.
enum class IfExists { Replace, Fail };

// Replaces the file's content with `data`. An existing file keeps its permission bits; a new
// one gets `newMode`. With IfExists::Fail the file is only created: false with EEXIST when it
// exists, also when another process created it meanwhile. false with errno set when the
// folder is missing or not writable; the old file is then unchanged.
bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t newMode = 0644,
                         IfExists ifExists = IfExists::Replace);

// Moves the file `from` over `to` in one step, for a file received elsewhere on the same file
// system: `from` is flushed to disk before the rename and the folder of `to` after it, so once
// this returns true a power cut leaves the new file, never an empty one. A program that has
// `to` open keeps its old file. false with errno set (EXDEV across file systems) when `to` was
// not replaced, or, rarely, when the folder could not be flushed after the rename.
bool MoveFileDurably(const std::string& from, const std::string& to);

// The same replacement for content written piece by piece (too large to build in memory
// first): Write appends to a temporary file beside path, Commit flushes it to disk and renames
// it over path (or, with IfExists::Fail, creates path from it). Until Commit succeeds path is
// untouched; a writer destroyed uncommitted removes its temporary file. Any failure is sticky:
// later calls return false. The call that fails leaves its cause in errno. One thread.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& path, mode_t newMode = 0644, IfExists ifExists = IfExists::Replace);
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
    IfExists m_ifExists;
    bool m_ok = false;
};

// Appends data at the end of an existing file and flushes it to disk before it returns true.
// false when the file is missing or cannot be written; a write that failed part-way is cut
// off again, so the file then keeps its old content (unless even that fails: *torn is then
// set, when given). Never creates the file.
bool AppendDurably(const std::string& path, std::string_view data, bool* torn = nullptr);

}  // namespace os
