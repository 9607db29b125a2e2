/*
 * Derives a tablet file's name, division code and folder stamp from the server's texts; the
 * setters do not depend on each other.
 */
#include "agent/core/records/HttpFile.h"

#include <algorithm>

void HTTPFILE::SetUrl(std::string_view u) {
    url = u;
    // Only the last slash counts; a query string after it stays in the name.
    const std::size_t slash = u.rfind('/');
    name = slash == std::string_view::npos ? std::string() : std::string(u.substr(slash + 1));
}

void HTTPFILE::SetDivision(std::string_view d) {
    if (d == "cd_rolling") {
        division = "rollbg";
    } else if (d == "cd_enter") {
        division = "stwelcome";
    } else if (d == "cd_stamp") {
        division = "stamp";
    } else {
        division = d;
    }
}

void HTTPFILE::SetDatetime(std::string_view t) {
    datetime.assign(t);
    std::erase_if(datetime, [](char c) { return c == '-' || c == ' ' || c == ':' || c == '.'; });
}
