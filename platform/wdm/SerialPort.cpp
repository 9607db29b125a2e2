/*
 * A simulated serial port driver whose far end is played by the tests. One dispatch routine
 * receives every request and finds its port through the device extension. A read takes bytes that
 * have already arrived or waits in a cancel-safe queue until Receive supplies some; writes are
 * recorded for inspection, and control requests work on a table of byte records. m_lock guards the
 * received and written bytes, the settings, the hook and the removed flag, while the queue has its
 * own spin lock, taken after m_lock when both are held.
 */
#include "platform/wdm/SerialPort.h"

#include "platform/wdm/NtSerial.h"

#include <algorithm>

namespace wdm {
namespace {

template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
    // Copies the raw bytes of value, so T should be a plain structure without pointers to own.
    const auto* begin = reinterpret_cast<const uint8_t*>(&value);
    return std::vector<uint8_t>(begin, begin + sizeof(T));
}

// Settings record sizes by the set code that writes them and the get code that reads them.
struct Setting {
    ULONG Set;
    ULONG Get;
};
// Each get code here needs a record from the constructor, because the size of that record is what
// a set request is checked against.
constexpr Setting kSettings[] = {
    {IOCTL_SERIAL_SET_BAUD_RATE, IOCTL_SERIAL_GET_BAUD_RATE},
    {IOCTL_SERIAL_SET_LINE_CONTROL, IOCTL_SERIAL_GET_LINE_CONTROL},
    {IOCTL_SERIAL_SET_TIMEOUTS, IOCTL_SERIAL_GET_TIMEOUTS},
    {IOCTL_SERIAL_SET_CHARS, IOCTL_SERIAL_GET_CHARS},
    {IOCTL_SERIAL_SET_HANDFLOW, IOCTL_SERIAL_GET_HANDFLOW},
    {IOCTL_SERIAL_SET_WAIT_MASK, IOCTL_SERIAL_GET_WAIT_MASK},
};

// Requests that only act on the line and carry nothing back.
constexpr ULONG kActions[] = {
    IOCTL_SERIAL_SET_QUEUE_SIZE, IOCTL_SERIAL_SET_BREAK_ON,      IOCTL_SERIAL_SET_BREAK_OFF,
    IOCTL_SERIAL_IMMEDIATE_CHAR, IOCTL_SERIAL_SET_DTR,           IOCTL_SERIAL_CLR_DTR,
    IOCTL_SERIAL_RESET_DEVICE,   IOCTL_SERIAL_SET_RTS,           IOCTL_SERIAL_CLR_RTS,
    IOCTL_SERIAL_SET_XOFF,       IOCTL_SERIAL_SET_XON,           IOCTL_SERIAL_PURGE,
    IOCTL_SERIAL_CLEAR_STATS,    IOCTL_SERIAL_SET_MODEM_CONTROL,
};

// Once IoCompleteRequest is called the request may be freed, so the status is returned from the
// argument and callers must not touch irp afterwards.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Finds the data for buffered, direct or plain user-buffer requests, in that order, so the read
// and write code need not know how the device was set up.
PVOID TransferBuffer(PIRP irp) {
    if (irp->AssociatedIrp.SystemBuffer) return irp->AssociatedIrp.SystemBuffer;
    if (irp->MdlAddress) return MmGetSystemAddressForMdlSafe(irp->MdlAddress, 0);
    return irp->UserBuffer;
}

NTSTATUS SignalOnCompletion(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // Stops completion here, which hands the request back to ForwardAndWait's caller; that caller
    // has to complete it again.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the request down and waits for the device below to finish it.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // Copied rather than skipped, because the completion routine needs a stack location of its own
    // below this one.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalOnCompletion, &done, TRUE, TRUE, TRUE);
    // Waits only for a pending request; otherwise the routine has already run. The event lives on
    // this stack frame, so returning before it is signalled would leave the routine a dead
    // pointer.
    if (IoCallDriver(lower, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    // The result is read from the request, since the call may have returned only STATUS_PENDING.
    return irp->IoStatus.Status;
}

// Inserting at the tail while peeking from the head serves the reads in order of arrival.
VOID CsqInsert(PIO_CSQ csq, PIRP irp) {
    auto* queue = CONTAINING_RECORD(csq, SerialPort::Queue, Csq);
    InsertTailList(&queue->List, &irp->Tail.Overlay.ListEntry);
}
VOID CsqRemove(PIO_CSQ, PIRP irp) { RemoveEntryList(&irp->Tail.Overlay.ListEntry); }
PIRP CsqPeek(PIO_CSQ csq, PIRP irp, PVOID) {
    auto* queue = CONTAINING_RECORD(csq, SerialPort::Queue, Csq);
    // A null irp starts at the head, any other continues behind it; arriving back at the list head
    // means there are no more. The peek context is ignored, so every queued read matches.
    PLIST_ENTRY next = irp ? irp->Tail.Overlay.ListEntry.Flink : queue->List.Flink;
    return next == &queue->List ? nullptr : CONTAINING_RECORD(next, IRP, Tail.Overlay.ListEntry);
}
VOID CsqAcquire(PIO_CSQ csq, PKIRQL irql) {
    KeAcquireSpinLock(&CONTAINING_RECORD(csq, SerialPort::Queue, Csq)->Lock, irql);
}
VOID CsqRelease(PIO_CSQ csq, KIRQL irql) {
    KeReleaseSpinLock(&CONTAINING_RECORD(csq, SerialPort::Queue, Csq)->Lock, irql);
}
// The queue calls this after it has taken the cancelled read out and released its lock, so
// completing here can't deadlock on that lock.
VOID CsqCompleteCanceled(PIO_CSQ, PIRP irp) { Complete(irp, STATUS_CANCELLED, 0); }

}  // namespace

// Fills a record for each code that can be read back. The sizes chosen here stay fixed and set the
// minimum buffer lengths in OnDeviceControl.
SerialPort::SerialPort(int index, SerialIo io) : m_index(index), m_io(io) {
    m_settings[IOCTL_SERIAL_GET_BAUD_RATE] = Bytes(SERIAL_BAUD_RATE{9600});
    m_settings[IOCTL_SERIAL_GET_LINE_CONTROL] = Bytes(SERIAL_LINE_CONTROL{0, 0, 8});
    m_settings[IOCTL_SERIAL_GET_TIMEOUTS] = Bytes(SERIAL_TIMEOUTS{});
    m_settings[IOCTL_SERIAL_GET_CHARS] = Bytes(SERIAL_CHARS{0x1A, 0, 0, 0, 0x11, 0x13});
    m_settings[IOCTL_SERIAL_GET_HANDFLOW] = Bytes(SERIAL_HANDFLOW{1, 0x40, 2048, 512});
    m_settings[IOCTL_SERIAL_GET_WAIT_MASK] = Bytes(ULONG{0});
    m_settings[IOCTL_SERIAL_GET_COMMSTATUS] = Bytes(SERIAL_STATUS{0, 0, 0, 0, 0, 0});
    m_settings[IOCTL_SERIAL_GET_MODEMSTATUS] = Bytes(ULONG{0x30});  // CTS and DSR
    m_settings[IOCTL_SERIAL_GET_DTRRTS] = Bytes(ULONG{3});
    m_settings[IOCTL_SERIAL_GET_MODEM_CONTROL] = Bytes(ULONG{3});
    m_settings[IOCTL_SERIAL_CONFIG_SIZE] = Bytes(ULONG{0});
    // Because this has a record, a wait request is answered at once with an empty event mask
    // instead of being left pending.
    m_settings[IOCTL_SERIAL_WAIT_ON_MASK] = Bytes(ULONG{0});
    m_queue.Owner = this;
    KeInitializeSpinLock(&m_queue.Lock);
    InitializeListHead(&m_queue.List);
    // The callbacks use the lock and list, so both are initialised first.
    IoCsqInitialize(&m_queue.Csq, CsqInsert, CsqRemove, CsqPeek, CsqAcquire, CsqRelease, CsqCompleteCanceled);
}

SerialPort::~SerialPort() = default;

NTSTATUS SerialPort::DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    // Every major function goes to Dispatch, which sorts them itself.
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = Dispatch;
    return STATUS_SUCCESS;
}

// Creates the device and its COM link, then attaches above pdo. The name strings need to live only
// for the calls, as the object manager keeps its own copies.
NTSTATUS SerialPort::AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    std::u16string name = DeviceName();
    // Lengths are in bytes: "\Device\Serial0" has 15 characters and gives 30.
    UNICODE_STRING deviceName{(USHORT)(name.size() * 2), (USHORT)(name.size() * 2), name.data()};
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(Extension), &deviceName, FILE_DEVICE_SERIAL_PORT, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    std::u16string link = DosLinkName();
    UNICODE_STRING linkName{(USHORT)(link.size() * 2), (USHORT)(link.size() * 2), link.data()};
    status = IoCreateSymbolicLink(&linkName, &deviceName);
    if (NT_SUCCESS(status)) status = IoAttachDeviceToDeviceStackSafe(device, pdo, &m_lower);
    if (!NT_SUCCESS(status)) {
        IoDeleteSymbolicLink(&linkName);
        IoDeleteDevice(device);
        return status;
    }
    auto* ext = static_cast<Extension*>(device->DeviceExtension);
    // Dispatch reaches the port through this pointer, so it is set before the initializing flag is
    // cleared.
    ext->Port = this;
    ext->Lower = m_lower;
    // The flag decides whether reads and writes arrive with a system buffer or an MDL;
    // TransferBuffer accepts either.
    device->Flags |= (m_io == SerialIo::Buffered ? DO_BUFFERED_IO : DO_DIRECT_IO) | DO_POWER_PAGABLE;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    m_device = device;
    return STATUS_SUCCESS;
}

std::u16string SerialPort::DeviceName() const {
    return u"\\Device\\Serial" + std::u16string(1, (char16_t)(u'0' + m_index));
}

// COM numbers start at one, so index 0 is COM1. The single digit limits the index to 0 through 8.
std::u16string SerialPort::DosLinkName() const {
    return u"\\DosDevices\\COM" + std::u16string(1, (char16_t)(u'1' + m_index));
}

std::u16string SerialPort::LinkName() const { return u"\\\\.\\COM" + std::u16string(1, (char16_t)(u'1' + m_index)); }

// Valid only for a device that AddDevice set up, since it reads the extension unchecked.
SerialPort* SerialPort::FromDevice(PDEVICE_OBJECT device) {
    return static_cast<Extension*>(device->DeviceExtension)->Port;
}

NTSTATUS SerialPort::Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    SerialPort* port = FromDevice(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
    // PnP and power requests are handled before the removed check, because a remove that follows a
    // surprise removal still has to travel down the stack.
    case IRP_MJ_PNP: return port->OnPnp(device, irp);
    case IRP_MJ_POWER:
        // Has to come before the skip, while this driver's stack location is still the current
        // one.
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(port->m_lower, irp);
    default: break;
    }
    {
        std::lock_guard lock(port->m_lock);
        if (port->m_removed) return Complete(irp, STATUS_DELETE_PENDING, 0);
    }
    switch (stack->MajorFunction) {
    case IRP_MJ_READ: return port->OnRead(irp);
    case IRP_MJ_WRITE: return port->OnWrite(irp);
    case IRP_MJ_DEVICE_CONTROL: return port->OnDeviceControl(irp);
    // Other requests, such as create, cleanup and close, succeed with nothing to do.
    default: return Complete(irp, STATUS_SUCCESS, 0);
    }
}

// Moves the oldest bytes into the request and returns how many. With 5 bytes received, a read of 2
// leaves 3, and a read of 8 takes all 5. The caller holds m_lock and completes the request
// afterwards.
ULONG SerialPort::FillRead(PIRP irp) {
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    ULONG count = (ULONG)std::min<size_t>(length, m_received.size());
    if (count) std::memcpy(TransferBuffer(irp), m_received.data(), count);
    m_received.erase(m_received.begin(), m_received.begin() + count);
    return count;
}

NTSTATUS SerialPort::OnRead(PIRP irp) {
    std::unique_lock lock(m_lock);
    // A read does not wait to be filled: any byte at hand completes it, and a zero-length read
    // completes at once.
    if (!m_received.empty() || IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length == 0) {
        ULONG count = FillRead(irp);
        // Released first, so a completion routine may call back into the port.
        lock.unlock();
        return Complete(irp, STATUS_SUCCESS, count);
    }
    // Checked and queued under one lock, so that Receive cannot slip in between.
    IoCsqInsertIrp(&m_queue.Csq, irp, nullptr);
    // IoCsqInsertIrp has already marked the request pending, as this return value requires. The
    // request may even be complete by now, so it is not touched.
    return STATUS_PENDING;
}

// Hands new bytes to the waiting reads in order and keeps the rest for later ones. If 6 bytes
// arrive for two waiting reads of 4, the first gets 4 and the second 2. Zero-length reads are
// never queued, so each read taken out uses at least one byte.
void SerialPort::Receive(std::span<const uint8_t> bytes) {
    // Filled reads are gathered here and completed after m_lock is released, since their
    // completion routines may start the next read on this port.
    std::vector<std::pair<PIRP, ULONG>> done;
    {
        std::lock_guard lock(m_lock);
        m_received.insert(m_received.end(), bytes.begin(), bytes.end());
        while (!m_received.empty()) {
            PIRP irp = IoCsqRemoveNextIrp(&m_queue.Csq, nullptr);
            if (!irp) break;
            done.emplace_back(irp, FillRead(irp));
        }
    }
    KIRQL irql;
    // Completion routines run at DISPATCH_LEVEL, as they may under a real serial driver, so they
    // must not block.
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    for (auto& [irp, count] : done) Complete(irp, STATUS_SUCCESS, count);
    KeLowerIrql(irql);
}

NTSTATUS SerialPort::OnWrite(PIRP irp) {
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    const auto* data = static_cast<const uint8_t*>(TransferBuffer(irp));
    std::function<void()> hook;
    {
        std::lock_guard lock(m_lock);
        // The hook is copied so that it can run without the lock and call back into the port. The
        // written bytes are recorded after it returns, so Written does not show them during the
        // hook.
        hook = m_onWrite;
    }
    if (hook) hook();
    {
        std::lock_guard lock(m_lock);
        // The check keeps a zero-length write from doing arithmetic on a pointer that may be null.
        if (length) m_written.insert(m_written.end(), data, data + length);
    }
    return Complete(irp, STATUS_SUCCESS, length);
}

NTSTATUS SerialPort::OnDeviceControl(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // Input and output share this one buffer, so a reply overwrites what the caller sent.
    auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    std::unique_lock lock(m_lock);
    for (const Setting& setting : kSettings) {
        if (code != setting.Set) continue;
        std::vector<uint8_t>& value = m_settings[setting.Get];
        // A set needs at least the whole record; extra input is ignored, and the record never
        // changes size. The comma releases the lock before completing.
        if (inLength < value.size()) return lock.unlock(), Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        std::copy(buffer, buffer + value.size(), value.begin());
        return lock.unlock(), Complete(irp, STATUS_SUCCESS, 0);
    }
    // Uses find, not the index operator, so an unknown code doesn't add an empty record.
    auto value = m_settings.find(code);
    if (value != m_settings.end()) {
        // The baud rate record has 4 bytes, so an output buffer of 3 is refused and nothing is
        // copied.
        if (outLength < value->second.size()) return lock.unlock(), Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        std::copy(value->second.begin(), value->second.end(), buffer);
        ULONG size = (ULONG)value->second.size();
        return lock.unlock(), Complete(irp, STATUS_SUCCESS, size);
    }
    // The action list is constant, so the rest needs no lock.
    lock.unlock();
    if (std::find(std::begin(kActions), std::end(kActions), code) != std::end(kActions))
        return Complete(irp, STATUS_SUCCESS, 0);
    return Complete(irp, STATUS_INVALID_PARAMETER, 0);
}

void SerialPort::FailWaitingReads(NTSTATUS status) {
    while (PIRP irp = IoCsqRemoveNextIrp(&m_queue.Csq, nullptr)) Complete(irp, status, 0);
}

NTSTATUS SerialPort::OnPnp(PDEVICE_OBJECT device, PIRP irp) {
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // The devices below have to start first. Their status is then used to complete the
        // request, which ForwardAndWait had held back.
        NTSTATUS status = ForwardAndWait(m_lower, irp);
        return Complete(irp, status, 0);
    }
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE: {
        // Read now because the request may no longer exist once it has been passed down.
        bool remove = IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE;
        {
            std::lock_guard lock(m_lock);
            // Set before the queue is emptied, so that Dispatch turns new reads away while the
            // waiting ones are failed.
            m_removed = true;
        }
        FailWaitingReads(STATUS_DELETE_PENDING);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        NTSTATUS status = IoCallDriver(m_lower, irp);
        // A surprise removal stops above and keeps the device; only the later remove request takes
        // it apart.
        if (remove) {
            std::u16string link = DosLinkName();
            UNICODE_STRING linkName{(USHORT)(link.size() * 2), (USHORT)(link.size() * 2), link.data()};
            IoDeleteSymbolicLink(&linkName);
            // Detach comes before delete: deleting first could free the device while the lower one
            // still points to it, and the detach would then write through that pointer.
            IoDetachDevice(m_lower);
            IoDeleteDevice(device);
            m_device = nullptr;
        }
        return status;
    }
    default: IoSkipCurrentIrpStackLocation(irp); return IoCallDriver(m_lower, irp);
    }
}

std::vector<uint8_t> SerialPort::Written() const {
    std::lock_guard lock(m_lock);
    return m_written;
}

// An empty function switches the hook off. A write that has already copied the old hook still runs
// it.
void SerialPort::OnWrite(std::function<void()> hook) {
    std::lock_guard lock(m_lock);
    m_onWrite = std::move(hook);
}

// Takes the queue's lock rather than m_lock, because a cancelled read leaves the list under that
// lock alone. The casts are needed as locking changes a const object's member.
size_t SerialPort::WaitingReads() const {
    KIRQL irql;
    KeAcquireSpinLock(const_cast<KSPIN_LOCK*>(&m_queue.Lock), &irql);
    size_t count = 0;
    for (PLIST_ENTRY e = m_queue.List.Flink; e != &m_queue.List; e = e->Flink) ++count;
    KeReleaseSpinLock(const_cast<KSPIN_LOCK*>(&m_queue.Lock), irql);
    return count;
}

ULONG SerialPort::BaudRate() const {
    std::lock_guard lock(m_lock);
    ULONG baud = 0;
    // Copied out because the record is a plain byte array; the constructor guarantees that it
    // exists.
    std::memcpy(&baud, m_settings.at(IOCTL_SERIAL_GET_BAUD_RATE).data(), sizeof baud);
    return baud;
}

}  // namespace wdm
