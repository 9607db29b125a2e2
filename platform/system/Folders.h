#pragma once

// Folders that hold what a program will install or hand on (downloaded packages, received
// release files): made with a fixed mode whatever the process's umask, and trusted only when
// this process's user owns them.

#include <string>

#include <sys/types.h>

namespace os {

// Makes base/relative and every missing folder between, walking one folder at a time without
// following links. Each folder of `relative` gets exactly `mode` (0700, or 0755 where another
// user must read), also one that exists already, so that a tree left open by an earlier run
// under a lax umask is closed again. `base` must exist and is taken as it is; `relative` is
// split at "/" (empty parts skipped) and must hold no "..".
// false with errno set when a folder cannot be made, is a link or no folder (ENOTDIR), or
// belongs to another user (EPERM); folders made before the failure stay.
bool MakeOwnFolders(const std::string& base, const std::string& relative, mode_t mode);

// Whether path names a regular file (not a link) that this process's user owns and nobody
// else may write, with a size of at most maxSize bytes; its size goes into size. What was
// left in a folder that others could write must not be used again unless this holds.
bool IsOwnFile(const std::string& path, long long maxSize, long long& size);

}  // namespace os
