#pragma once

// Console key input for the watchdog's debug mode: _getch and _kbhit. On a terminal the keys
// are taken one by one without echo, and the terminal's settings are restored afterwards; from
// a pipe or file the bytes are read as they come. For the one thread that reads the console.

namespace os {

// Waits for one key and returns its byte (0-255); -1 at the end of input or on an error.
int ReadKey(int fd = 0);

// Whether a key is waiting to be read (never blocks).
bool KeyPressed(int fd = 0);

// Whether fd is a terminal (a person types), not a pipe or a file.
bool IsTerminal(int fd = 0);

}  // namespace os
