/*
 * Makes the files a TLS test server needs: a private folder and, inside it, a P-256 key with a
 * certificate signed by that same key. The certificate is filled in field by field, signed last
 * and written as PEM. A failed check throws std::runtime_error, and the OpenSSL key and
 * certificate are then freed by their unique_ptr owners.
 */
#include "platform/inet/tests/TestCertificate.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace inet::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so the
    // pattern must be a writable string.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mervane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code reports failures there, so the destructor does not throw for
    // them.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

void WritePem(const std::string& path, auto write) {
    FILE* file = std::fopen(path.c_str(), "w");
    Check(file != nullptr, "open");
    const bool ok = write(file);
    // Closed before the check, which may throw.
    std::fclose(file);
    Check(ok, "write");
}

}  // namespace

CertificateFiles MakeSelfSignedCertificate(const std::string& folder, const std::string& san) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr, "key");
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    Check(cert != nullptr, "new");
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Begins an hour in the past, so a small clock difference does not make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("mervane test"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, san.c_str()}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        Check(ext != nullptr, "extension");
        // X509_add_ext stores a copy, so the original is freed here.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Comes after the last change, because the signature covers the fields and extensions set
    // above.
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    CertificateFiles files{folder + "/cert.pem", folder + "/key.pem"};
    WritePem(files.certificate, [&](FILE* f) { return PEM_write_X509(f, cert.get()) == 1; });
    WritePem(files.key,
             [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; });
    return files;
}

}  // namespace inet::test
