/*
 * Stores each service's configuration as a text file of name=value lines and talks to a running
 * service over a Unix socket in the same folder. RecordKey turns a service name into a key that is
 * usable in a file name, and the record, socket and lock paths are all built from that key.
 * WriteRecord and ReadRecord are two halves of one format, so a field added to one has to be added
 * to the other. SendChannelRequest makes one connection per request, and ChannelAnswers uses it
 * with a Query to find out whether a process is serving. Results are Win32 codes, with system
 * failures translated by ErrorFromErrno.
 */
#include "platform/svc/ServiceStore.h"

#include "platform/system/AtomicFile.h"
#include "platform/system/Paths.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace svc::detail {

namespace {

constexpr const char* kRecordSuffix = ".service";
constexpr int kChannelTimeoutMs = 30000;

// Empty text, text without a leading digit and a number too large for 32 bits all give 0, because
// from_chars then leaves value as it was. Text after the digits is ignored, so "12x" gives 12.
DWORD ParseNumber(const std::string& text) {
    DWORD value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The actions {1, 5000} and {0, 0} become "1:5000,0:0". An empty list becomes an empty string,
// which ParseActions turns back into an empty list.
std::string FormatActions(const std::vector<SC_ACTION>& actions) {
    std::string text;
    for (const SC_ACTION& action : actions) {
        if (!text.empty()) text += ',';
        text += std::to_string(action.Type) + ':' + std::to_string(action.Delay);
    }
    return text;
}

std::vector<SC_ACTION> ParseActions(const std::string& text) {
    std::vector<SC_ACTION> actions;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const auto colon = item.find(':');
        // An item without a colon is dropped, and the items after it are still read.
        if (colon == std::string::npos) continue;
        actions.push_back({ParseNumber(item.substr(0, colon)), ParseNumber(item.substr(colon + 1))});
    }
    return actions;
}

// A single write may take only part of the data, so the loop moves on by what was taken until
// nothing is left. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Reads exactly size bytes within the time-out; false on end of stream, error or time-out
// (errno ETIMEDOUT for the last).
bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        // poll does not set errno when time runs out. SendChannelRequest relies on this value to
        // tell a silent service from one that closed the connection.
        if (ready == 0) errno = ETIMEDOUT;
        if (ready <= 0) return false;
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

std::string StoreFolder() { return os::InstallRoot() + "/services"; }

// "My Service" becomes "my%20service", and "a/b" becomes "a%2Fb", so a name cannot add a folder
// level to the path. Names that differ only in ASCII case share one record. A "%" in the name is
// itself escaped as %25, which keeps it apart from the escapes made here.
std::string RecordKey(std::string_view serviceName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key;
    for (const char ch : serviceName) {
        // The conversion to unsigned keeps bytes from 0x80 up positive, so that they index kHex
        // correctly: 0xC3 gives 12 and 3, hence "%C3".
        const auto byte = static_cast<unsigned char>(ch);
        const char lower = (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : ch;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.' || lower == '_' ||
            lower == '-') {
            key += lower;
        } else {
            key += '%';
            key += kHex[byte >> 4];
            key += kHex[byte & 0xF];
        }
    }
    return key;
}

std::string RecordPath(std::string_view key) { return StoreFolder() + "/" + std::string(key) + kRecordSuffix; }
std::string ChannelPath(std::string_view key) { return StoreFolder() + "/" + std::string(key) + ".sock"; }
std::string LockPath(std::string_view key) { return StoreFolder() + "/" + std::string(key) + ".lock"; }

// Values without a case of their own end as ERROR_GEN_FAILURE. Zero maps to NO_ERROR, so callers
// must pass the errno of the failed call before another call can change it.
DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0: return NO_ERROR;
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD ReadRecord(std::string_view key, ServiceConfig& config) {
    const std::string path = RecordPath(key);
    // With O_NOFOLLOW a symbolic link in place of the record makes the open fail instead of
    // leading to another file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? ERROR_SERVICE_DOES_NOT_EXIST : ErrorFromErrno(errno);
    struct stat info {};
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // The check works on the open descriptor rather than the path, so the type and the owner
    // belong to the very file that is read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    } else {
        got = -1;
        errno = EINVAL;
    }
    // Saved first because close may change errno.
    const int readError = errno;
    ::close(fd);
    if (got < 0) return ErrorFromErrno(readError);

    // Starting from a fresh config keeps values of an earlier read from surviving where the file
    // has no line for them. The owner comes from the file itself and the account name is fixed, so
    // WriteRecord stores neither.
    config = ServiceConfig{};
    config.ownerUid = info.st_uid;
    config.serviceStartName = "LocalSystem";
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first "=" splits the line, so a command line such as "binary=/opt/tool
        // --mode=fast" keeps its own "=". Unknown names are ignored, and a repeated name takes its
        // last value.
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (name == "name")
            config.serviceName = std::move(value);
        else if (name == "display")
            config.displayName = std::move(value);
        else if (name == "binary")
            config.binaryPathName = std::move(value);
        else if (name == "description")
            config.description = std::move(value);
        else if (name == "dependencies")
            config.dependencies = std::move(value);
        else if (name == "type")
            config.serviceType = ParseNumber(value);
        else if (name == "start")
            config.startType = ParseNumber(value);
        else if (name == "error")
            config.errorControl = ParseNumber(value);
        else if (name == "reset_period")
            config.resetPeriod = ParseNumber(value);
        else if (name == "actions")
            config.failureActions = ParseActions(value);
        else if (name == "deleted")
            config.markedForDelete = value == "1";
    }
    // A record needs at least a name and a binary. On this failure config has already been
    // overwritten with what was read.
    if (config.serviceName.empty() || config.binaryPathName.empty()) return ERROR_INVALID_DATA;
    return NO_ERROR;
}

DWORD WriteRecord(const ServiceConfig& config, bool createOnly) {
    const std::string path = RecordPath(RecordKey(config.serviceName));

    std::string text;
    text += "name=" + config.serviceName + "\n";
    text += "display=" + config.displayName + "\n";
    text += "type=" + std::to_string(config.serviceType) + "\n";
    text += "start=" + std::to_string(config.startType) + "\n";
    text += "error=" + std::to_string(config.errorControl) + "\n";
    text += "binary=" + config.binaryPathName + "\n";
    text += "dependencies=" + config.dependencies + "\n";
    text += "description=" + config.description + "\n";
    text += "reset_period=" + std::to_string(config.resetPeriod) + "\n";
    text += "actions=" + FormatActions(config.failureActions) + "\n";
    if (config.markedForDelete) text += "deleted=1\n";

    // createOnly leaves the existence check to the write itself, so there is no gap between
    // looking for a record and creating it.
    if (!os::WriteFileAtomically(path, text, 0644, createOnly ? os::IfExists::Fail : os::IfExists::Replace))
        return errno == EEXIST ? ERROR_SERVICE_EXISTS : ErrorFromErrno(errno);
    return NO_ERROR;
}

std::vector<std::string> ListRecordKeys() {
    std::vector<std::string> keys;
    DIR* dir = ::opendir(StoreFolder().c_str());
    if (!dir) return keys;
    const std::string_view suffix = kRecordSuffix;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The size test demands at least one character before the suffix, and what remains after
        // cutting it is the key that ReadRecord expects.
        if (name.size() > suffix.size() && name.front() != '.' && name.ends_with(suffix))
            keys.emplace_back(name.substr(0, name.size() - suffix.size()));
    }
    ::closedir(dir);
    return keys;
}

// Asks with a real request, since a socket file can outlast its process. The call can therefore
// block while a connected service is slow to answer.
bool ChannelAnswers(std::string_view key) {
    ChannelReply reply;
    return SendChannelRequest(key, ChannelRequest{kChannelMagic, ChannelOp::Query, 0}, reply) == NO_ERROR;
}

DWORD SendChannelRequest(std::string_view key, const ChannelRequest& request, ChannelReply& reply) {
    const std::string path = ChannelPath(key);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its closing zero byte, which the copy below includes. On Linux
    // sun_path has 108 bytes, so 107 characters is the longest path accepted.
    if (path.size() >= sizeof address.sun_path) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ErrorFromErrno(errno);
    DWORD result = NO_ERROR;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket, or a socket left behind by a process that is gone: the service is not running.
        result = (errno == ENOENT || errno == ECONNREFUSED) ? ERROR_SERVICE_NOT_ACTIVE : ErrorFromErrno(errno);
    } else if (!WriteAll(fd, &request, sizeof request)) {
        // The connection was accepted but broke before the request was through, which is treated
        // like a service that has ended.
        result = ERROR_SERVICE_NOT_ACTIVE;
    } else if (!ReadAll(fd, &reply, sizeof reply, kChannelTimeoutMs)) {
        // A service that closes without answering is ending, or refused us.
        result = errno == ETIMEDOUT ? ERROR_SERVICE_REQUEST_TIMEOUT : ERROR_SERVICE_NOT_ACTIVE;
    } else if (reply.magic != kChannelMagic) {
        // The peer sent enough bytes, but they do not start with the channel's magic number.
        result = ERROR_INVALID_DATA;
    }
    ::close(fd);
    return result;
}

}  // namespace svc::detail
