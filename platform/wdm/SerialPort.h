#pragma once

// wdm::SerialPort: one port of the simulated serial driver ("\Driver\Serial"), the device a
// filter is tested on. Its device "\Device\Serial<n>" (link "COM<n+1>") answers:
//   - writes at once (the bytes are kept, see Written), reads with the bytes received so far
//     or, when none are waiting, later from Receive; waiting reads can be cancelled;
//   - the IOCTL_SERIAL_* requests: set requests store their settings record, get requests
//     return it (baud rate 9600 to start with), actions succeed, unknown codes are refused;
//   - plug and play (start waits for the bus; surprise removal and removal fail the waiting
//     reads with STATUS_DELETE_PENDING, removal also detaches and deletes the device) and power
//     (passed to the bus).
// Buffered or direct I/O is chosen per port. Owned by wdm::Bus; safe from any thread.

#include "platform/wdm/Wdm.h"

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace wdm {

enum class SerialIo { Buffered, Direct };

class SerialPort {
public:
    SerialPort(int index, SerialIo io);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The serial driver's entry routine (wdm::Kernel::StartBuiltinDriver).
    static NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
    // Creates the port's device on pdo and attaches it there. STATUS_SUCCESS or the failure.
    NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);

    std::u16string DeviceName() const;  // "\Device\Serial0"
    std::u16string LinkName() const;    // "\\.\COM1"
    PDEVICE_OBJECT Device() const { return m_device; }

    // Bytes arriving on the line: complete waiting reads in order at DISPATCH_LEVEL, as the
    // port's interrupt handling would; the rest waits for the next read.
    void Receive(std::span<const uint8_t> bytes);
    // Every byte written to the port so far.
    std::vector<uint8_t> Written() const;
    // Runs when the port takes a write, before the bytes are stored.
    void OnWrite(std::function<void()> hook);
    size_t WaitingReads() const;
    ULONG BaudRate() const;

    // The waiting reads (a cancel-safe queue over a list).
    struct Queue {
        IO_CSQ Csq;
        KSPIN_LOCK Lock;
        LIST_ENTRY List;
        SerialPort* Owner;
    };

private:
    struct Extension {
        SerialPort* Port;
        PDEVICE_OBJECT Lower;
    };

    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp);
    static SerialPort* FromDevice(PDEVICE_OBJECT device);

    NTSTATUS OnRead(PIRP irp);
    NTSTATUS OnWrite(PIRP irp);
    NTSTATUS OnDeviceControl(PIRP irp);
    NTSTATUS OnPnp(PDEVICE_OBJECT device, PIRP irp);
    void FailWaitingReads(NTSTATUS status);
    std::u16string DosLinkName() const;  // "\DosDevices\COM1"
    // Takes up to the read's length from the received bytes into its buffer; the count.
    ULONG FillRead(PIRP irp);

    const int m_index;
    const SerialIo m_io;
    PDEVICE_OBJECT m_device = nullptr;
    PDEVICE_OBJECT m_lower = nullptr;
    Queue m_queue{};

    mutable std::mutex m_lock;  // the fields below
    std::vector<uint8_t> m_received;
    std::vector<uint8_t> m_written;
    std::map<ULONG, std::vector<uint8_t>> m_settings;  // get code -> settings record
    std::function<void()> m_onWrite;
    bool m_removed = false;
};

}  // namespace wdm
