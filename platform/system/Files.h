#pragma once

// Questions about files, and folders and files made, as the system's programs ask them of
// Windows (a file search, a file's size, CreateDirectory, a file created always). Paths are
// this machine's paths. Safe from any thread.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include <sys/types.h>

namespace os {

// Whether path names something that exists, a file or a folder. A last part with "*" or "?"
// is a pattern matched against the entries of its folder, as a file search does: "." and ".."
// never match, and a leading dot matches only a dot. An empty path, and one that ends with
// "/", name nothing.
bool FileExists(const std::string& path);

// Whether this process may run the file at path (it exists and may be executed by it).
bool IsExecutable(const std::string& path);

// The size of the regular file at path, when this process can open it for reading; nullopt
// for anything else (nothing there, a folder, no right to read).
std::optional<long long> RegularFileSize(const std::string& path);

// Whether the process's umask takes bits off a folder's mode.
enum class Umask { Applies, Ignored };

// Makes one folder; its parent must exist. With Umask::Ignored the folder gets exactly `mode`.
// false with errno set: EEXIST when something is there already (then left as it is).
bool MakeFolder(const std::string& path, mode_t mode, Umask umask = Umask::Applies);

// Creates path empty, for writing binary data: whatever entry is there already is removed
// first and a link is never followed, so a link planted in its place cannot redirect the
// write. The new file gets `mode` less the umask. The caller closes the stream; null with
// errno set.
std::FILE* CreateFreshFile(const std::string& path, mode_t mode);

// Opens path for appending (and reading), creating it with `mode` less the umask when it is
// missing. No program started later inherits it. The caller closes the stream; null with
// errno set.
std::FILE* OpenForAppend(const std::string& path, mode_t mode);

// Writes size bytes to an unbuffered stream (one with nothing waiting in a buffer of its own)
// by the system's write, without the stream's own layer: one call for the whole unless the
// system takes less, the rest then in further calls. true when every byte was written.
bool WriteUnbuffered(std::FILE* stream, const char* data, std::size_t size);

// Asks the system to start writing `length` bytes of the file's data from offset `from` to the
// disk, without waiting for it, so that a later flush waits for less. The stream's own buffer
// must have been flushed. A hint: nothing tells whether it was taken.
void StartWriteBack(std::FILE* stream, long long from, long long length);

}  // namespace os
