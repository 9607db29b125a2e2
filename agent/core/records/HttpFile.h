#pragma once

// The tablet files that the login answer names (images and the tablet application package):
// downloaded into "download/<datetime>/<name>" by the API client and delivered to the tablet by
// the tablet link. Filled at login, afterwards only read (and the send flags set).

#include <string>
#include <string_view>
#include <vector>

struct HTTPFILE {
    HTTPFILE() = default;

    // Every text empty, send flag 0.
    void Clear() { *this = HTTPFILE{}; }

    // url = u; name = the text after u's last "/", empty when u has no "/" or ends with one.
    void SetUrl(std::string_view u);
    // Maps the server's division: "cd_rolling" -> "rollbg", "cd_enter" -> "stwelcome",
    // "cd_stamp" -> "stamp"; anything else is kept (exact compares).
    void SetDivision(std::string_view d);
    // datetime = t without "-", " ", ":" and ".": "2015-06-05 10:20:30" -> "20150605102030".
    void SetDatetime(std::string_view t);

    std::string url;
    std::string name;
    std::string division;  // "rollbg", "stwelcome", "stamp", "apk" or the server's code
    std::string datetime;  // names the download folder
    std::string version;   // the package's version; empty for images
    int send_flag = 0;     // 1 when the file is on disk and ready for the tablet
};

using VHTTPFILE = std::vector<HTTPFILE>;
