#pragma once

// INI profile files with the behaviour of the Windows profile functions that the system's
// settings code relies on:
//   - sections "[name]" and "key=value" lines; section and key names match without regard to
//     ASCII case, with the blanks around them ignored;
//   - a value loses its surrounding blanks and one pair of enclosing quotes ("..." or '...');
//   - the file holds code page 949 text; names and values are wide at this interface;
//   - a missing file, section or key reads as the default;
//   - a write changes only its own line (or adds the key at the end of its section, or the
//     section at the end of the file) and keeps every other line byte for byte; lines it
//     writes end in CR LF; the file is replaced atomically (temporary file + rename).
// Paths are Linux paths (map Windows paths with os::MapPath first). Safe from any thread;
// writes within one process are serialised.

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

// GetPrivateProfileString for one key: copies the value (or `defaultValue` when the file,
// section or key is missing) into `out`, cut to `bufferChars - 1` characters as a buffer of
// that size would cut it, and returns the number of characters copied. bufferChars 0 gives 0
// and an empty `out`.
size_t GetProfileString(const std::string& path, std::wstring_view section, std::wstring_view key,
                        std::wstring_view defaultValue, std::wstring& out, size_t bufferChars);

// WritePrivateProfileString for one key: creates the file, the section and the key as needed
// and sets the value. false when the file cannot be read or written (the folder is missing,
// access is denied); the old file is then unchanged.
bool WriteProfileString(const std::string& path, std::wstring_view section, std::wstring_view key,
                        std::wstring_view value);

}  // namespace os
