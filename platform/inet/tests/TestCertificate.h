#pragma once

// Test helpers: a fresh temporary folder, and a self-signed certificate made at test time.

#include <string>

namespace inet::test {

// A folder below TMPDIR that is removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

struct CertificateFiles {
    std::string certificate;  // PEM
    std::string key;          // PEM
};

// Writes a new self-signed certificate valid for the subject-alternative-name text `san`
// (for example "DNS:localhost") and its key into `folder`.
CertificateFiles MakeSelfSignedCertificate(const std::string& folder, const std::string& san);

}  // namespace inet::test
