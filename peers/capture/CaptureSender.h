#pragma once

// The capture program's side of the receipt port: one connection per receipt, the print
// bytes, then the close. Plain POSIX sockets, so the agent's socket layer is tested against
// code it does not share.

#include <chrono>
#include <string_view>

namespace peer {

// Connects to 127.0.0.1:port, writes data in `pieces` writes of about equal size (at least
// one), and closes. true when the connection was made and every byte was written.
bool SendPrint(unsigned port, std::string_view data, int pieces = 1);

// A capture program that streams a slow print or closes late: connects, writes the first half
// of data, waits `pause`, writes the rest, waits `hold` and closes. true when the connection
// was made and every byte was written.
bool SendPrintWithPauses(unsigned port, std::string_view data, std::chrono::milliseconds pause,
                         std::chrono::milliseconds hold);

// Sends `copies` receipts of the same data, each in its own connection, all at the same time
// from `copies` threads. The number of receipts that went out whole.
int SendPrintsAtOnce(unsigned port, std::string_view data, int copies, int pieces = 1);

// A connected socket that sends nothing until the caller closes it (a stuck sender); -1 when
// the connection failed.
int OpenSilentConnection(unsigned port);

}  // namespace peer
