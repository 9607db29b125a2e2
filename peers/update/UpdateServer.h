#pragma once

// The local update server: serves a release folder (the info file and the release files, as
// they lie on disk) over HTTP through cpp-httplib and over FTP through Debian's vsftpd, on
// ephemeral loopback ports, for tests, benchmarks and the demo.
//
// FTP: an acceptor of our own takes each control connection and hands it to a vsftpd started
// for that connection in inetd mode (the socket as its standard input and output), with a
// configuration written into a private folder: anonymous, read-only, passive, no chroot, run
// as the launching user. So no fixed port, no root and no system configuration are needed.
//
// Faults, per HTTP path: answer a status instead of the file, break the transfer off after
// some bytes (the full length announced), or wait between chunks. Over FTP a fault is made by
// changing the folder itself (a missing file, a shorter file).
//
// Every member is safe from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace update_peer {

// Publishes the digests of a release: writes into each file section of the info file at
// infoPath a line "sha256=<64 hex digits>" (replacing one that is there) with the SHA-256 of
// the file the section names, which lies beside the info file at <url><name>. A section whose
// file is missing gets no digest. The info file keeps its bytes and line ends otherwise.
// false when the info file cannot be read or written.
bool PublishDigests(const std::string& infoPath);

class UpdateServer {
public:
    // folder: the release folder; paths below it are the paths served.
    explicit UpdateServer(std::string folder);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Serves HTTP on 127.0.0.1; port 0 picks a free one. The port, or -1 when it cannot bind.
    int StartHttp(int port = 0);
    // Serves FTP on 127.0.0.1 through vsftpd. The port, or -1 when it cannot start (the
    // reason is in LastError).
    int StartFtp(int port = 0);
    void Stop();

    // HTTP faults for one path ("/release/a.dll"); each replaces an earlier one for it.
    // FailWith answers status from the request after the first `passing` ones on.
    void FailWith(const std::string& path, int status, int passing = 0);
    void CutAfter(const std::string& path, std::size_t bytes);
    void SlowDown(const std::string& path, std::chrono::milliseconds perChunk);
    void ClearFaults();

    // The paths of the GET requests served over HTTP so far, in order.
    std::vector<std::string> Requests() const;
    std::string LastError() const;

    // The vsftpd program this server runs.
    static constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace update_peer
