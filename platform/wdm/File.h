#pragma once

// The I/O manager's side of requests, as a user-mode program and the simulated bus see it:
//   - wdm::IoRequest: one request sent down a device stack; completes on any thread.
//   - wdm::File: an open handle on a device (by name or link) that sends reads, writes and
//     device-control requests, with buffered, direct or neither I/O as the device or the
//     control code asks, and cleanup and close when it is closed.
//
//   caller buffer ──(buffered: copied into a pool system buffer, copied back on completion)──▶
//   caller buffer ──(direct: described by an MDL that maps the caller's bytes)──────────────▶
//   caller buffer ──(neither: UserBuffer / Type3InputBuffer point at the caller's bytes)────▶ driver

#include "platform/wdm/Wdm.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace wdm {

// Who opens a device; a device created with a security descriptor admits only the trustees
// it names.
enum class Caller { System, Administrator, User };

class IoRequest {
public:
    // What a request carries; the sender fills the parts its major function uses.
    struct Spec {
        UCHAR Major = 0;
        UCHAR Minor = 0;
        PFILE_OBJECT File = nullptr;
        std::vector<uint8_t> Input;  // write data or device-control input
        ULONG OutputLength = 0;      // read length or device-control output length
        ULONG IoControlCode = 0;
        NTSTATUS InitialStatus = STATUS_SUCCESS;  // PnP and power requests start as not supported
        POWER_STATE_TYPE PowerType = DevicePowerState;
        POWER_STATE PowerState{};
    };

    // Builds the request for the top of target's stack and calls the driver there. Returns the
    // request in flight (or already complete); nullptr when the pool refused the request.
    static std::unique_ptr<IoRequest> Send(PDEVICE_OBJECT target, Spec spec);

    // Cancels a request still pending and waits for it; a driver that never completes a
    // cancelled request stops the kernel.
    ~IoRequest();
    IoRequest(const IoRequest&) = delete;
    IoRequest& operator=(const IoRequest&) = delete;

    // True once completed; waits at most timeout.
    bool Wait(std::chrono::milliseconds timeout);
    void WaitForever();
    bool Done() const;
    // Asks the driver holding the request to cancel it; true when a cancel routine ran.
    bool Cancel();

    // Valid once Done().
    NTSTATUS Status() const;
    ULONG_PTR Information() const;
    const std::vector<uint8_t>& Output() const { return m_output; }  // Information bytes
    // What the first driver's dispatch routine returned (STATUS_PENDING when it pended).
    NTSTATUS DispatchStatus() const { return m_dispatchStatus; }
    // Power requests: how many layers called PoStartNextPowerIrp.
    int StartNextPowerCalls() const;

    // Kernel side; not for callers.
    void Finish(PIRP irp);
    void NoteStartNextPower();

private:
    IoRequest() = default;
    void CheckPendingConsistency();

    PIRP m_irp = nullptr;
    UCHAR m_major = 0;
    bool m_buffered = false;  // output comes back through the system buffer
    ULONG m_outputLength = 0;
    std::vector<uint8_t> m_output;
    std::vector<uint8_t> m_input;  // caller's input, for direct and neither I/O
    MDL m_mdl{};
    NTSTATUS m_dispatchStatus = STATUS_SUCCESS;
    bool m_dispatched = false;

    mutable std::mutex m_lock;
    std::condition_variable m_doneWake;
    bool m_done = false;
    bool m_pendingReturned = false;
    IO_STATUS_BLOCK m_status{};
    int m_startNextPower = 0;
};

class File {
public:
    // Opens path ("\\.\Jaskit", "\Device\Serial0", a link) as caller: checks the device's
    // security, then sends the create request and waits for it. Returns the handle, or
    // nullptr with *status set (STATUS_OBJECT_NAME_NOT_FOUND, STATUS_ACCESS_DENIED, or the
    // driver's answer to the create).
    static std::unique_ptr<File> Open(std::u16string_view path, Caller caller, NTSTATUS* status);
    // Closes the handle if still open.
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::unique_ptr<IoRequest> Read(ULONG length);
    std::unique_ptr<IoRequest> Write(std::span<const uint8_t> data);
    std::unique_ptr<IoRequest> DeviceIoControl(ULONG code, std::span<const uint8_t> input, ULONG outputLength,
                                               bool internal = false);
    // Sends cleanup, then close once nothing else references the file object.
    void Close();

    PFILE_OBJECT FileObject() const { return m_file; }

private:
    explicit File(PFILE_OBJECT file) : m_file(file) {}
    std::unique_ptr<IoRequest> Send(IoRequest::Spec spec);

    PFILE_OBJECT m_file;
    bool m_open = true;
};

}  // namespace wdm
