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

}  // namespace os
