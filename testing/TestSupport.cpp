#include "testing/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <stdlib.h>

namespace testsupport {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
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
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

bool WaitUntil(const std::function<bool()>& done, Ms limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(Ms(10));
    }
}

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = pattern;
}

TempFolder::~TempFolder() {
    if (m_keep) return;
    std::error_code error;
    fs::remove_all(m_path, error);
}

std::string QaposReceipt(const std::string& amount) {
    std::string print = ReadFile(std::string(MERVANE_RECEIPT_SEEDS) + "/qapos-receipt");
    if (print.empty()) throw std::runtime_error("the qapos receipt seed is missing");
    for (std::size_t at = print.find("13,500"); at != std::string::npos; at = print.find("13,500", at + amount.size()))
        print.replace(at, 6, amount);
    return print;
}

}  // namespace testsupport
