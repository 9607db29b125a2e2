#pragma once

// The conversions of Text.h done entirely by iconv, character by character. Text.h's code page
// functions use tables read from iconv and fall back to these for ill-formed UTF-8; tests and
// benchmarks compare the two. Safe from any thread.

#include <string>
#include <string_view>

namespace text::detail {

std::string IconvCp949ToUtf8(std::string_view cp949);
std::string IconvUtf8ToCp949(std::string_view utf8);
std::wstring IconvCp949ToWide(std::string_view cp949);
std::string IconvWideToCp949(std::wstring_view wide);

}  // namespace text::detail
