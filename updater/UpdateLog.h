#pragma once

// The updater's log lines: formats written as UTF-8 literals in the source (Korean texts among
// them) go to the updater's log (g_pLog) in code page 949. Arguments passed for "%s" must be
// 8-bit code page 949 text already (text::WideToCp949 for wide texts). Nothing is written
// while there is no log. Safe from any thread.

#include <string>

void ULog(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));

// The code page 949 form of a wide text, for "%s" arguments.
std::string Ansi(const std::wstring& wide);
