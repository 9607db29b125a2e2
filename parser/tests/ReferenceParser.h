#pragma once

// A plain reading of the receipt rules, written for clarity and not for speed: every line
// copied as a string with its compact form, pieces cut into strings, the result built as a
// Json::Value and written by json::WriteStyled. The differential tests hold parsePacket
// byte for byte to it, on its JSON text and on the print text it leaves behind.

#include <string>

namespace parsertest {

// The JSON text parsePacket must give for posType and the print text in buffer (NUL
// terminated); like parsePacket, it overwrites every CR and LF in buffer with a NUL.
std::string ReferenceParse(const std::string& posType, char* buffer);

}  // namespace parsertest
