#pragma once

// The free process, thread and folder routines that the agent, the updater and the service
// carry: start a command line hidden, find and end processes by module name, run a batch file
// and wait for it while the caller's window messages are delivered, wait for a worker thread,
// create a folder path. Each writes its log lines to g_pLog (when there is one).
// Threads: every routine is safe from any thread. RunBatFile and CSystemCmd::IsReady deliver
// the messages of the thread that calls them; EndThread is for the thread that owns the
// os::Thread.
//
// Windows program and file names map as os::MapPath and os::ModuleNameMatches do:
// "C:\Mervane\wembo.exe" is <root>/wembo, "wembo.exe" finds a process "wembo".

#include "platform/system/Process.h"
#include "platform/system/Thread.h"

#include <cstdint>
#include <string>

using DWORD = std::uint32_t;

// What RunBatFile and CSystemCmd call while they wait: delivers the calling thread's waiting
// window messages and returns false when a quit is waiting (the wait then ends and the quit
// stays queued for the loops above). The default is the window layer's delivery
// (ui::DeliverWaitingMessages), which does nothing on a thread without messages; the waits run
// inside a ui::OutsideWait, so input is held back until they end.
using MessagePump = os::IdleHook;
// Replaces the process-wide pump (tests); an empty one restores the default. Safe from any
// thread.
void SetMessagePump(MessagePump pump);
// Runs the current pump once.
bool PumpWaitingMessages();

// Starts the command line ("C:\Mervane\wembo.exe tray") hidden and detached, and logs
// "ExecuteProcess(%s): Ret: %d" with WinExec's number (above 31: started).
void ExecuteProcess(const std::wstring& commandLine);

// 1 when a process of that module name runs, 0 when none does or the list cannot be read; a
// program path ("C:\Mervane\wembo.exe") counts only processes running from that folder
// (os::IsProgramRunning). Safe from any thread. The 8-bit form is the service's.
int IsProcessRunning(const std::wstring& moduleName);
int IsProcessRunning(const char* moduleName);

enum class ExitLog { Write, Omit };  // the updater's copy writes no lines of its own
// Ends every process of that module name ("wembo.exe") that runs as the caller's user, and
// waits until each has gone, at most kExitProcessTimeoutMs in all (a "[Warning]" names what is
// left). A program path ("C:\Mervane\wembo.exe") ends only the processes running from that
// folder (os::EndProgram).
inline constexpr int kExitProcessTimeoutMs = 10000;
void ExitProcess(const std::wstring& moduleName, ExitLog log = ExitLog::Write);

// What a batch file's wait does once a quit is waiting in the caller's queue.
enum class AtQuit {
    Stop,    // the wait ends early, the batch file is left running and the quit stays queued
    Finish,  // the wait goes on to the batch file's end or its time limit: the batch is part
             // of quitting (the shutdown's own)
};
// Runs the batch file (relative to the install folder) hidden through /bin/sh and returns when
// it has ended, when a quit is waiting (AtQuit::Stop), or after kBatchTimeoutMs (with a
// "[Warning]"); the pump runs meanwhile. A file that cannot be started returns at once.
// Returns 0.
inline constexpr int kBatchTimeoutMs = 120000;
int RunBatFile(const std::wstring& fileName, AtQuit atQuit = AtQuit::Stop);

// WaitForSingleObject's results as EndThread returns them.
inline constexpr DWORD kWaitObject0 = 0;
inline constexpr DWORD kWaitTimeout = 258;
inline constexpr int kEndThreadTimeoutMs = 2000;
// Waits at most 2,000 ms for the thread to end; kWaitObject0 when it ended (or for null),
// kWaitTimeout when it still runs (it is not forced to end).
DWORD EndThread(os::Thread* thread);

// Creates every folder along the path (at most 259 characters are taken); failures, folders
// that exist and "C:\" are passed over.
void CreateFolders(const char* path);
