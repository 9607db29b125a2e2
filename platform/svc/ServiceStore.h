#pragma once

// Internal to platform/svc: the record files of the store and the control channel's wire format,
// shared by the manager and the dispatcher.

#include "platform/svc/ServiceControl.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svc::detail {

// <root>/services, without a trailing "/".
std::string StoreFolder();

// The file key of a service name: ASCII lower case, every byte outside [a-z0-9._-] as %XX.
std::string RecordKey(std::string_view serviceName);
std::string RecordPath(std::string_view key);
std::string ChannelPath(std::string_view key);
std::string LockPath(std::string_view key);

// Reads a record; NO_ERROR, ERROR_SERVICE_DOES_NOT_EXIST or the mapped errno.
DWORD ReadRecord(std::string_view key, ServiceConfig& config);
// Writes a record atomically. With createOnly, ERROR_SERVICE_EXISTS when one is there already.
DWORD WriteRecord(const ServiceConfig& config, bool createOnly);
// Whether a process serves the service's channel (in whatever state it reports).
bool ChannelAnswers(std::string_view key);

// The keys of every record in the store (none when the folder is missing).
std::vector<std::string> ListRecordKeys();

// The Win32 error for an errno value.
DWORD ErrorFromErrno(int error);

// The control channel. One request, one reply, then the server closes:
//
//   request  | magic | op | control |                       3 x u32
//   reply    | magic | error | status (7 x u32) | pid |    10 x u32
//
// in host byte order (the socket is local).
inline constexpr std::uint32_t kChannelMagic = 0x4D535643;  // "MSVC"
enum class ChannelOp : std::uint32_t { Query = 1, Control = 2 };

struct ChannelRequest {
    std::uint32_t magic = kChannelMagic;
    ChannelOp op = ChannelOp::Query;
    std::uint32_t control = 0;
};
struct ChannelReply {
    std::uint32_t magic = kChannelMagic;
    DWORD error = NO_ERROR;
    SERVICE_STATUS status;
    DWORD processId = 0;
};
static_assert(sizeof(ChannelRequest) == 12 && sizeof(ChannelReply) == 40);

// Sends one request to the service whose record key is given. NO_ERROR with the reply filled
// (the reply's own error tells the request's result), ERROR_SERVICE_NOT_ACTIVE when no process
// answers, ERROR_SERVICE_REQUEST_TIMEOUT when it does not answer within 30 s.
DWORD SendChannelRequest(std::string_view key, const ChannelRequest& request, ChannelReply& reply);

// The environment variables through which the manager tells a started program that it is a
// service: its record key and the descriptor of the pipe that the dispatcher signals.
inline constexpr const char* kEnvServiceKey = "MERVANE_SVC_SERVICE";
inline constexpr const char* kEnvReadyFd = "MERVANE_SVC_READY_FD";

// What a started program writes to the ready pipe.
inline constexpr char kReadyUp = 'R';
inline constexpr char kReadyAlreadyRunning = 'A';

}  // namespace svc::detail
