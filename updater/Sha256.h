#pragma once

// CSha256: the SHA-256 digest of a byte stream, fed in pieces as a file arrives, to check a
// delivered file against the digest the info file gives for it. Not shared between threads.

#include <cstddef>
#include <memory>
#include <string>

class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Update(const char* data, std::size_t size);
    // The digest of everything fed so far, as 64 lower-case hex digits; the object then starts
    // over. Empty when the digest could not be computed.
    std::string HexDigest();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
