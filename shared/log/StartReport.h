#pragma once

// What a program says when it ends at start for a cause that its log cannot record: the install
// folder is missing, is no folder or cannot be written, so no log can be made there. Standard
// error is then the one place left, and one line on it names the program, the folder and the
// cause, in the system's words for the error:
//     Brellix: cannot use the install folder /opt/mervane: No such file or directory
//     Update: cannot write its log in /opt/mervane/log: Read-only file system
// Each program ends as it always has; the line changes no exit status. Every routine is safe
// from any thread.

#include <string>

// Makes the install folder (os::InstallRoot) the current folder, where the logs are made.
// false, after the line on standard error, when it cannot; errno is then the cause.
bool EnterInstallFolder(const char* program);

// Whether files can be made in the install folder, for a program without a log of its own (the
// service): false, after the line on standard error, when they cannot.
bool InstallFolderWritable(const char* program);

// The line for a log that did not open in folder; error is the errno of the failed open.
void ReportLogNotOpened(const char* program, const std::string& folder, int error);
