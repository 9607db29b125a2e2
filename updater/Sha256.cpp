/*
 * Computes SHA-256 over a stream with one OpenSSL context, which is initialised again after each
 * result so that the same object serves stream after stream. A failed step clears a flag, and
 * later updates then do nothing until the digest starts over.
 */
#include "updater/Sha256.h"

#include <openssl/evp.h>

struct CSha256::Impl {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool good = false;

    void Begin() { good = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1; }
    ~Impl() { EVP_MD_CTX_free(context); }
};

CSha256::CSha256() : m_impl(std::make_unique<Impl>()) { m_impl->Begin(); }

CSha256::~CSha256() = default;

void CSha256::Update(const char* data, std::size_t size) {
    if (m_impl->good && size > 0) m_impl->good = EVP_DigestUpdate(m_impl->context, data, size) == 1;
}

std::string CSha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = m_impl->good && EVP_DigestFinal_ex(m_impl->context, digest, &length) == 1;
    m_impl->Begin();
    if (!done) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: the byte 0x3A gives "3a".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}
