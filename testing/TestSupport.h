#pragma once

// Small helpers that tests of every layer share: whole files, a wait for a condition, a
// temporary folder, and the fixtures kept in the tree. Every wait takes a limit, so a test
// fails instead of hanging.
//
// The library also defines for its users MERVANE_MEMBERSHIP_SEED (the membership server's seed
// file) and MERVANE_RECEIPT_SEEDS (the folder of the parser's receipt seeds).

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

using Ms = std::chrono::milliseconds;

// A whole file's bytes (empty when it cannot be read); a file written whole, its folders made
// (throws std::runtime_error when it cannot be written); how often what occurs in text.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
int Count(const std::string& text, const std::string& what);

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int FreePort();
// A free port for an agent's receipt intake, below the ephemeral range; another on each call.
int FreeReceiptPort();
// A blocking TCP client connected to 127.0.0.1:port, or -1; the caller closes it.
int ConnectLoopback(int port);

// Waits until done() holds, checking every few milliseconds; false when the limit passed.
bool WaitUntil(const std::function<bool()>& done, Ms limit);

// A fresh folder below the system's temporary folder, named prefix-XXXXXX, removed with all it
// holds when the object goes (unless Keep was called). Throws std::runtime_error when it
// cannot be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "mervane-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // Leaves the folder behind (for a failed test's reader).
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};

// The qapos receipt of the parser's seeds, every "13,500" in it (payment and total) replaced by
// amount as the receipt prints it ("20,000"). Throws std::runtime_error when the seed is missing.
std::string QaposReceipt(const std::string& amount = "13,500");

// 12345 as "12,345", as the receipts print their amounts.
std::string WithCommas(int won);

// A qapos receipt of `items` menu lines in the layout of the parser's seed, as a busy shop prints
// one (120 items make about 3.8 KB), in UTF-8: the caller converts it to code page 949.
std::string ShopReceiptUtf8(int items);

}  // namespace testsupport
