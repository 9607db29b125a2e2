#include "parser/Trevolin.h"

#include "parser/ReceiptParser.h"

// No pure-virtual-call handler is installed: the C++ runtime's default already ends the
// process, and replacing it would change the agent's behaviour as well.

void parsePacket(std::string posType, int /*reserved*/, char* printText, std::string& out) {
    ReceiptParser parser;
    parser.Parse(posType, printText, out);
}

const char* hello() { return "Hello World"; }
