#pragma once

// The API client's way into the main log. The format is a UTF-8 literal of the source (the
// Korean log texts); it is turned into code page 949 before the line is formed, so its
// arguments (CP949 data) pass unchanged. Does nothing while the agent has no log. Safe from
// any thread.

namespace api {

void Log(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));

// Whether a log line would be written at all: lines that cost work to build check it first.
bool LogEnabled();

}  // namespace api
