#pragma once

// The core services' one way into the main log. Formats the line itself and hands it to the
// log as data, so no outside text ever becomes a format string. Does nothing while no log
// exists. Safe from any thread.

void CoreLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether CoreLog writes anywhere; lets a caller skip building an expensive line.
bool CoreLogEnabled();
