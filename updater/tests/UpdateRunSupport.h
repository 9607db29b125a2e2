#pragma once

// Running the real Update program against the local update server, in a temporary install
// root: the release on the server is built from a list of files, the install root gets its
// "log" folder, server.ini and the stand-in agent, and the results are read back (the log in
// UTF-8, files, the registry, the stand-ins' recorded command lines).

#include "peers/update/UpdateServer.h"
#include "platform/svc/tests/SvcTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updatetest {

struct ReleaseFile {
    ReleaseFile(std::string name_, std::string content_, std::string path_, std::string version_ = "1,0,0",
                bool skippable_ = false)
        : name(std::move(name_)),
          content(std::move(content_)),
          path(std::move(path_)),
          version(std::move(version_)),
          skippable(skippable_) {}
    std::string name;     // the section name, the file's name on the server
    std::string content;  // what the server holds
    std::string path;     // the info file's target path
    std::string version;
    bool skippable;
    long sourcesize = -1;  // -1: the content's size
    std::string url;       // the info file's url value
};

// A folder of its own, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

class UpdateRun : public ::testing::Test {
protected:
    UpdateRun();
    ~UpdateRun() override;

    // Writes the release folder "release" of the server: info.txt and every file (at
    // release/<url><name>). extraInfo is appended to the info file as it stands. The server
    // then publishes the files' digests in info.txt, unless m_publishDigests is false.
    void Publish(const std::string& version, const std::vector<ReleaseFile>& files,
                 const std::string& extraRegistry = "", const std::string& runList = "");
    // server.ini's [Update] section; an ftp server when ftpPort is given.
    void WriteServerIni(const std::string& url, int port);
    // Runs Update to its end; its exit code, or -1 when it hung (it is then killed). Update
    // looks for and ends processes by name across the machine, so it runs in process and
    // mount namespaces of its own where the system allows that: it can neither see nor end
    // the processes of other tests (or a developer's adb). before and after are shell lines
    // run in the same namespace around it (ROOT names the install root there).
    int RunUpdate(const std::string& before = "", const std::string& after = "");
    // Whether the runs are isolated (else they see every process of the machine).
    static bool Isolated();

    std::string Root(const std::string& name) const { return m_root / name; }
    std::string ReadRoot(const std::string& name) const;
    bool RootHas(const std::string& name) const;
    // The day's log in UTF-8.
    std::string Log() const;
    // The registry's string value below HKLM\SOFTWARE\Mervane\Release; "<none>" when missing.
    std::string RegistryValue(const std::wstring& name) const;
    // The command lines the stand-in of that name recorded, one entry per start.
    std::vector<std::vector<std::string>> Starts(const std::string& name) const;
    // Waits (at most 10 s) until the stand-in of that name recorded count starts.
    bool AwaitStarts(const std::string& name, size_t count) const;
    // The number of times the server was asked for a path.
    int Requested(const std::string& path) const;
    // A copy of the stand-in program at <root>/<relative>.
    void InstallStandIn(const std::string& relative) const;
    static std::string StandInBytes();

    svctest::TempRoot m_root;
    TempFolder m_serverFolder;
    update_peer::UpdateServer m_server;
    int m_httpPort = -1;
    bool m_publishDigests = true;
};

}  // namespace updatetest
