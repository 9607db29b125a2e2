/*
 * Writes and checks a small key=value file that holds an ID in clear and a salted, slow hash of a
 * password. Write validates and lower-cases both entries, derives the hash with a new salt and
 * replaces the file; Verify parses that file, repeats the derivation with the stored salt and
 * count, and compares. The count travels in the file, so changing the default leaves existing
 * files valid. No state is shared between calls; the file is the only link between the two.
 */
#include "agent/dialogs/AdminCredential.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"
#include "platform/text/Text.h"
#include "shared/log/Log.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace admin {
namespace {

// Parse demands this exact text, so changing it makes every file written before read as
// Check::Missing.
constexpr const char* kFormat = "mervane-admin-1";
constexpr const char* kKdf = "pbkdf2-hmac-sha256";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;

using Bytes = std::vector<unsigned char>;

std::string Hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Takes exactly two digits per byte: a 16-byte salt needs 32 characters. from_chars may stop early
// without an error, so the end pointer is checked too: "4g" yields 4 but stops after one character
// and is refused.
bool FromHex(const std::string& text, std::size_t size, Bytes& out) {
    if (text.size() != size * 2) return false;
    out.assign(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        if (ec != std::errc() || end != text.data() + 2 * i + 2) return false;
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
}

// The output size set here decides how many bytes are derived, and Verify compares that same
// number.
bool Derive(const std::string& password, const Bytes& salt, int iterations, Bytes& out) {
    out.assign(kHashSize, 0);
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                             out.data()) == 1;
}

// Equal texts take as long as unequal ones of the same length; the length itself is no secret.
bool SameText(const std::string& a, const std::string& b) {
    const std::size_t n = std::max(a.size(), b.size());
    // The padding below uses zero, so "ab" and "ab" followed by a NUL would compare equal byte by
    // byte; starting at 1 for different lengths rules that out.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        differ |= static_cast<unsigned char>(x ^ y);
    }
    return differ == 0;
}

struct Stored {
    std::string id;
    int iterations = 0;
    Bytes salt;
    Bytes hash;
};

// Unknown keys are ignored and a repeated key keeps its last value, but a line without "=" rejects
// the whole file. On false, out may be partly filled and must not be used.
bool Parse(const std::string& data, Stored& out) {
    std::map<std::string, std::string> values;
    std::istringstream lines(data);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Only the first "=" separates, so an ID such as "a=b" survives intact.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return false;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // operator[] gives an empty text for an absent key, which fails this test or one of those
    // below, so no separate check for missing keys is needed.
    if (values["format"] != kFormat || values["kdf"] != kKdf) return false;
    out.id = values["id"];
    const std::string& count = values["iterations"];
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), out.iterations);
    // The whole value must be a number: "600000x" parses but leaves a character over, and a count
    // too large for int sets ec.
    if (ec != std::errc() || end != count.data() + count.size()) return false;
    // The upper bound matters as much as the lower one, since Verify spends time in proportion to
    // this count.
    if (out.iterations < kMinIterations || out.iterations > kMaxIterations) return false;
    return !out.id.empty() && FromHex(values["salt"], kSaltSize, out.salt) &&
           FromHex(values["hash"], kHashSize, out.hash);
}

std::string Resolve(const std::string& path) { return path.empty() ? CredentialPath() : path; }

bool Acceptable(const std::wstring& text, const char* what, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = std::string(what) + " " + why;
        return false;
    };
    if (text.empty()) return fail("is empty");
    // Counts wchar_t units before the conversion to UTF-8. The message spells out the number, so
    // it has to change together with kMaxLength.
    if (text.size() > kMaxLength) return fail("is longer than 11 characters");
    // A line break in the ID would split its line in the file and spoil the parse.
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F) return fail("holds a control character");
    return true;
}

}  // namespace

void Wipe(std::string& secret) {
    // OPENSSL_cleanse is not optimised away as a plain memset before a release could be. It must
    // come before clear(), which sets the size to 0 and would leave nothing to overwrite.
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void Wipe(std::wstring& secret) {
    OPENSSL_cleanse(secret.data(), secret.size() * sizeof(wchar_t));
    secret.clear();
}

std::string CredentialPath() { return os::InstallRoot() + "/admin.cred"; }

std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Does not lower-case anything itself, while Write stores lower case: "Admin" against a stored
// "admin" is a Mismatch, so callers pass their entries through LowerAscii first.
Check Verify(const std::wstring& id, const std::wstring& password, const std::string& path) {
    std::string data;
    const std::string file = Resolve(path);
    if (os::ReadWholeFile(file, data) != os::ReadStatus::Ok) {
        LogWriteUtf8("[Error] 관리자 인증 파일이 없습니다: %s", file.c_str());
        return Check::Missing;
    }
    Stored stored;
    if (!Parse(data, stored)) {
        LogWriteUtf8("[Error] 관리자 인증 파일을 읽을 수 없습니다: %s", file.c_str());
        return Check::Missing;
    }
    std::string secret = text::WideToUtf8(password);
    Bytes derived;
    const bool made = Derive(secret, stored.salt, stored.iterations, derived);
    Wipe(secret);
    // A derivation that fails says nothing about the password, so it is reported like an unusable
    // file and not as a Mismatch.
    if (!made) return Check::Missing;
    // Both results are computed before they are combined; calling the comparisons inside the &&
    // would skip the second one whenever the ID is wrong.
    const bool sameId = SameText(text::WideToUtf8(id), stored.id);
    const bool samePassword = CRYPTO_memcmp(derived.data(), stored.hash.data(), kHashSize) == 0;
    OPENSSL_cleanse(derived.data(), derived.size());
    return sameId && samePassword ? Check::Match : Check::Mismatch;
}

bool Write(const std::wstring& id, const std::wstring& password, int iterations, std::string* error,
           const std::string& path) {
    if (!Acceptable(id, "the ID", error) || !Acceptable(password, "the password", error)) return false;
    if (iterations < kMinIterations || iterations > kMaxIterations) {
        if (error) *error = "the iteration count is out of range";
        return false;
    }
    // With a new salt for each file, writing the same password twice gives two different hashes.
    Bytes salt(kSaltSize);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        if (error) *error = "no random salt could be made";
        return false;
    }
    std::string secret = text::WideToUtf8(LowerAscii(password));
    Bytes hash;
    const bool made = Derive(secret, salt, iterations, hash);
    // Wiped before the result is looked at, so the failure path clears it as well.
    Wipe(secret);
    if (!made) {
        if (error) *error = "the hash could not be computed";
        return false;
    }
    std::string content = std::string("format=") + kFormat + "\nid=" + text::WideToUtf8(LowerAscii(id)) +
                          "\nkdf=" + kKdf + "\niterations=" + std::to_string(iterations) + "\nsalt=" + Hex(salt) +
                          "\nhash=" + Hex(hash) + "\n";
    const std::string file = Resolve(path);
    // A file that is there already keeps its mode through the replacement: narrow it first, so
    // that the new content is never readable by others, and check the result afterwards.
    constexpr auto kPrivate = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::error_code failed;
    // The outcome of this first narrowing is not examined; the permissions call after the write
    // decides.
    if (std::filesystem::exists(file, failed))
        std::filesystem::permissions(file, kPrivate, std::filesystem::perm_options::replace, failed);
    const bool written = os::WriteFileAtomically(file, content, 0600);
    Wipe(content);
    if (!written) {
        if (error) *error = "cannot write " + file;
        return false;
    }
    failed.clear();
    std::filesystem::permissions(file, kPrivate, std::filesystem::perm_options::replace, failed);
    if (failed) {
        // By now the new file has replaced the old one, so false here does not mean that the
        // earlier credentials still apply.
        if (error) *error = "cannot make " + file + " private: " + failed.message();
        return false;
    }
    return true;
}

}  // namespace admin
