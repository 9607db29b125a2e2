#pragma once

// Where a release file may land. A target path from the info file (placeholder resolved) is
// mapped onto this machine and must then lie inside the install folder or one of the mapped
// system folders (system, Windows, program files): a ".." part, an absolute path elsewhere
// and a link that leads out of those folders are refused. Every accepted target gets a
// temporary path on its own file system, where it is received before it replaces the
// target: <root>/temp/<the target's path below the root> for the install tree, a hidden
// sibling file for anything else.

#include <optional>
#include <string>

struct UpdateTarget {
    std::string path;  // the target, mapped
    std::string temp;  // where it is received first; never equal to path
};

// The accepted target, or nullopt with the reason in why (for the log).
std::optional<UpdateTarget> ConfineTarget(const std::wstring& resolvedPath, std::string& why);

// Whether a mapped path lies inside the install folder or a mapped system folder, links
// resolved. For programs of the run list.
bool IsInsideAllowedFolders(const std::string& mappedPath);

// Moves the received file over the target, replacing it in one step (a program that runs
// keeps its old file until it ends). Copies first when the two lie on different file systems.
// The file is flushed to the disk before the rename and the target's folder after it, so
// that once this returns true a power cut leaves the new file, never an empty one.
// false with errno set when the target was not replaced (it is then as it was), or, rarely,
// when the folder could not be flushed after the rename.
bool ReplaceTarget(const std::string& temp, const std::string& target);
