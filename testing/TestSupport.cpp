/*
 * Supplies tests with file access, loopback ports, a polling wait, a self-removing folder and
 * receipt texts. The port pickers bind a socket to find a free port and close it again, so the
 * port is not reserved and its user must still bind it. File and folder setup that fails throws,
 * while the socket helpers report failure as 0 or -1.
 */
#include "testing/TestSupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    // For a file that did not open this inserts nothing, and str() then gives the empty text.
    data << in.rdbuf();
    return data.str();
}

void WriteFile(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + path);
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Searching on after each match counts without overlap: "aa" occurs twice in "aaaa". `what`
    // must not be empty, or the search would stay at one position forever.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

}  // namespace

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose; getsockname then reads the choice back into `addr`. If a step
    // fails, the result stays 0.
    sockaddr_in addr = Loopback(0);
    socklen_t length = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

int FreeReceiptPort() {
    // Below the system's ephemeral range (32768 up), where no connection's local port or another
    // test's free-port pick can take it between the pick and the agent's listen; from a random
    // start, so that test processes running side by side pick apart (a test in namespaces of
    // its own may share its process id with every other).
    static const unsigned start = std::random_device{}();
    // Shared by all threads of the process, so each call moves on to another pick.
    static std::atomic<unsigned> picks{0};
    for (int tries = 0; tries < 64; ++tries) {
        // Gives 20000 to 31999. As 2221 and 12000 share no factor, the steps reach every port
        // before repeating: with a start of 11000 the first picks are 31000 and 21221.
        const int port = 20000 + static_cast<int>((start + 2221u * picks++) % 12000);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in addr = Loopback(port);
        const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        if (fd >= 0) ::close(fd);
        if (free) return port;
    }
    // After 64 failed tries any free port will do, even one from the ephemeral range.
    return FreePort();
}

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool WaitUntil(const std::function<bool()>& done, Ms limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        // Checked after done(), so the condition is tested at least once even with a limit of
        // zero, and once more after the last sleep.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(Ms(10));
    }
}

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the real name over the X's in place, so `pattern` must be a writable string
    // and holds the folder's path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = pattern;
}

TempFolder::~TempFolder() {
    if (m_keep) return;
    std::error_code error;
    // The overload with an error code is used because an exception must not leave a destructor.
    fs::remove_all(m_path, error);
}

std::string QaposReceipt(const std::string& amount) {
    std::string print = ReadFile(std::string(MERVANE_RECEIPT_SEEDS) + "/qapos-receipt");
    if (print.empty()) throw std::runtime_error("the qapos receipt seed is missing");
    // The search goes on behind the inserted amount; otherwise the default amount, itself
    // "13,500", would be found again without end.
    for (std::size_t at = print.find("13,500"); at != std::string::npos; at = print.find("13,500", at + amount.size()))
        print.replace(at, 6, amount);
    return print;
}

std::string WithCommas(int won) {
    const std::string digits = std::to_string(won);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: in 12345 that is at i = 2, giving "12,345". The amount must not be negative, as
        // the sign would be counted as a digit.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string ShopReceiptUtf8(int items) {
    static const char* const kNames[] = {"아메리카노 HOT",  "아메리카노 ICE", "카페라떼",  "바닐라 라떼",
                                         "카라멜 마키아또", "녹차 라떼",      "초코 머핀", "치즈 케이크",
                                         "허니 브레드",     "자몽 에이드",    "샷 추가",   "Cold Brew"};
    std::string print = "카페 메르베인 강남역점\r\n영수증\r\n메 뉴      수 량     금 액\r\n------------------\r\n";
    int sum = 0;
    for (int i = 0; i < items; ++i) {
        const int amount = i % 3 + 1;
        // Prices depend on the index alone, so equal item counts give equal receipts. Item 1 costs
        // (4 * 1000 + 500) * 2 = 9,000 and item 6 costs 500 * 1.
        const int price = (i % 7 == 6 ? 500 : (3 + i % 5) * 1000 + 500 * (i % 2)) * amount;
        sum += price;
        print += std::string(kNames[i % 12]) + "      " + std::to_string(amount) + "     " + WithCommas(price) + "\r\n";
    }
    // The amount received is 1,000 above the sum, so it can be told apart from the total.
    print += "------------------\r\n합 계 : " + WithCommas(sum) + "\r\n받은금액 " + WithCommas(sum + 1000) +
             "\r\n총 액 " + WithCommas(sum) + "원\r\n";
    return print;
}

}  // namespace testsupport
