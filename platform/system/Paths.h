#pragma once

// The install folder and the mapping of the Windows names the system uses onto this machine.
//
//   "C:\Mervane\server.ini"          -> <root>/server.ini
//   "C:/Mervane/log/x.txt"           -> <root>/log/x.txt
//   "C:\Windows\System32\a.sys"      -> <root>/c/Windows/System32/a.sys  (other folders of a drive)
//   "download\20150605\a.png"        -> <root>/download/20150605/a.png   (relative names)
//   "/tmp/x"                         -> /tmp/x                           (Linux paths stay)
//
// The root is the environment variable MERVANE_ROOT (default /opt/mervane), read on every call
// so that each test process can set its own. Paths are 8-bit; "\" and "/" both separate.
// Every function is safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace os {

// The install folder, without a trailing "/".
std::string InstallRoot();

// The Linux path for a Windows or relative path, as in the table above. Mapping only: "..",
// links and the like are the caller's to check where the path comes from outside.
std::string MapPath(std::string_view path);

// Makes the install folder the current folder. false when it cannot (errno is set).
bool ChangeToRoot();

// The Windows system folders, below the root: "C:\Windows", "C:\Windows\System32" and
// "C:\Program Files", mapped as above.
std::string WindowsFolder();
std::string SystemFolder();
std::string ProgramFilesFolder();

// The module name without a trailing ".exe" (any case): "Brellix.EXE" -> "Brellix".
std::string_view StripExe(std::string_view name);

// Whether a Windows module name ("wembo.exe") names a Linux program file or process
// ("wembo", "WEMBO.exe"): compared without ".exe" and without regard to ASCII case.
bool ModuleNameMatches(std::string_view moduleName, std::string_view fileName);

// The program file that a Windows program path or bare name stands for, as an absolute path:
// a path is mapped and taken as it is or without ".exe"; a bare name is looked for in the
// install folder first, then along PATH. nullopt when no executable file is found.
std::optional<std::string> ResolveProgram(std::string_view program);

// The absolute path of this process's own program file; empty when it cannot be read.
std::string ModulePath();

}  // namespace os
