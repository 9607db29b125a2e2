#pragma once

// The on-screen keyboard that the login dialog offers for its two fields, on a touch POS
// without a keyboard. Which keyboard program runs is a setting of the install:
//
//   MERVANE_OSK_COMMAND  the keyboard program and its arguments, split at blanks (double
//                        quotes group, as a Windows command line); started without a shell,
//                        hidden, from the agent's current folder. Unset or empty: the agent
//                        starts no keyboard.
//   MERVANE_OSK_CLASS    the class name of the keyboard's window. A window of this class that
//                        the window layer sees counts as an open keyboard and is closed with
//                        WM_CLOSE. Unset or empty: only the program counts.
//
// With neither set every call does nothing. UI thread only (the window lookup and WM_CLOSE
// act on the calling thread's windows).

namespace osk {

// Whether a keyboard is open: a window of the configured class exists, or the configured
// program runs from its own folder.
bool IsOpen();

// Starts the configured program. false when none is configured or it cannot start.
bool Open();

// Closes an open keyboard: WM_CLOSE to a window of the class, and the program of the
// configured name ended. Nothing when none is open.
void Close();

}  // namespace osk

// Opens the keyboard unless one is open already; a second call while it is open starts nothing.
void RunOsk();
