#pragma once

// The administrator ID and password of an install: what the login dialog's administrator mode
// compares the cashier's entries with. They belong to the install, not to the program: the
// installer sets them with mervane-admin, which writes <root>/admin.cred (mode 0600):
//
//   format=mervane-admin-1
//   id=<the administrator ID, UTF-8>
//   kdf=pbkdf2-hmac-sha256
//   iterations=<count>
//   salt=<16 random bytes, hex>
//   hash=<PBKDF2-HMAC-SHA256 of the UTF-8 password, 32 bytes, hex>
//
// The password itself is kept nowhere. Both texts are stored in lower case, because the login
// dialog lower-cases the entries (ASCII letters) before it compares them. Without the file, or
// with one that does not read as above, every administrator login is refused.
//
// Every function is safe from any thread; the checks are slow on purpose (about a third of a
// second at the default count).

#include <string>

namespace admin {

inline constexpr int kDefaultIterations = 600000;
inline constexpr int kMinIterations = 1000;
inline constexpr int kMaxIterations = 100000000;
// The login dialog refuses entries of 12 characters or more before any comparison.
inline constexpr std::size_t kMaxLength = 11;

// <root>/admin.cred.
std::string CredentialPath();

// ASCII letters to lower case; every other character as it is (independent of the locale).
std::wstring LowerAscii(std::wstring text);

// Overwrites the text's characters so that no copy of a secret stays in freed memory, then
// empties it.
void Wipe(std::string& secret);
void Wipe(std::wstring& secret);

enum class Check {
    Match,     // the ID and the password are the administrator's
    Mismatch,  // either differs
    Missing,   // no credential file, or one that cannot be read or is malformed
};

// Compares id and password, exactly as given, with the file at path (CredentialPath() when
// empty). The password is always derived, whatever the ID, and both comparisons take the same
// time whether they match or not.
Check Verify(const std::wstring& id, const std::wstring& password, const std::string& path = {});

// Writes a new credential file at path (CredentialPath() when empty) for id and password, which
// are lower-cased first, with a fresh random salt. Replaces an old file atomically; the new
// file is 0600. false with the reason in *error when an entry is empty, over kMaxLength
// characters, holds a control character, the count is out of range, or the file cannot be
// written.
bool Write(const std::wstring& id, const std::wstring& password, int iterations, std::string* error,
           const std::string& path = {});

}  // namespace admin
