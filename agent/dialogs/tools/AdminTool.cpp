// mervane-admin: sets the administrator ID and password of an install, which the login
// dialog's administrator mode checks. The password is read from standard input (asked twice,
// without echo, on a terminal), never from the command line, and only its salted hash is
// written: <root>/admin.cred, mode 0600, below MERVANE_ROOT.
//
//   mervane-admin set ID      sets the ID and reads the password
//   mervane-admin path        prints the credential file's path
//
// Exit codes: 0 done, 1 refused or failed, 2 wrong use.

#include "agent/dialogs/AdminCredential.h"

#include "platform/system/Console.h"
#include "platform/text/Text.h"

#include <cstdio>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: mervane-admin set ID     (the password is read from standard input)\n"
                 "       mervane-admin path\n");
    return 2;
}

// One line of standard input without its line end; on a terminal without echo, with the
// backspace key working. false at the end of input before any character.
bool ReadSecretLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        const int key = os::ReadKey(0);
        if (key < 0) return any;
        any = true;
        if (key == '\n' || key == '\r') return true;
        if (key == 0x7F || key == 0x08) {
            // Remove one UTF-8 character.
            while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
            if (!line.empty()) line.pop_back();
            continue;
        }
        line += static_cast<char>(key);
    }
}

bool ReadPassword(std::string& password) {
    const bool terminal = os::IsTerminal(0);
    if (terminal) std::fprintf(stderr, "administrator password: ");
    const bool got = ReadSecretLine(password);
    if (terminal) std::fprintf(stderr, "\n");
    if (!got) return false;
    if (!terminal) return true;
    std::string again;
    std::fprintf(stderr, "again: ");
    const bool gotAgain = ReadSecretLine(again);
    std::fprintf(stderr, "\n");
    const bool same = gotAgain && again == password;
    admin::Wipe(again);
    if (!same) std::fprintf(stderr, "mervane-admin: the two entries differ\n");
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "path") {
        std::printf("%s\n", admin::CredentialPath().c_str());
        return 0;
    }
    if (argc != 3 || std::string(argv[1]) != "set") return Usage();

    const std::wstring id = text::Utf8ToWide(argv[2]);
    std::string password;
    if (!ReadPassword(password)) {
        admin::Wipe(password);
        std::fprintf(stderr, "mervane-admin: no password was given on standard input\n");
        return 1;
    }
    std::wstring secret = text::Utf8ToWide(password);
    admin::Wipe(password);
    const bool lowered = admin::LowerAscii(id) != id || admin::LowerAscii(secret) != secret;
    std::string error;
    const bool written = admin::Write(id, secret, admin::kDefaultIterations, &error);
    admin::Wipe(secret);
    if (!written) {
        std::fprintf(stderr, "mervane-admin: %s; nothing was changed\n", error.c_str());
        return 1;
    }
    if (lowered)
        std::fprintf(stderr,
                     "mervane-admin: capital letters were stored as small ones (the login compares in lower case)\n");
    std::printf("administrator credential written to %s\n", admin::CredentialPath().c_str());
    return 0;
}
