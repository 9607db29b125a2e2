/*
 * Builds I/O requests, sends them to the top of a device stack and brings the results back.
 * IoRequest::Send lays out the buffers as the device's flags or the control code ask and calls the
 * driver; the completion arrives through CompleteToOwner in Finish, perhaps on another thread and
 * perhaps before Send returns. The request owns its buffers and its IRP, so it has to outlive the
 * driver's work on them. File opens a device by name after an access check, sends its reads,
 * writes and controls the same way, and ends with a cleanup and a close request.
 */
#include "platform/wdm/File.h"

#include "platform/wdm/KernelImpl.h"

#include <algorithm>

namespace wdm {
namespace {

// How long a request destroyed while pending may take to complete after its cancel.
constexpr auto kCancelGrace = std::chrono::seconds(10);

// Allocates a system buffer holding copy (and room for length bytes in all); none for 0.
bool AllocateSystemBuffer(PIRP irp, ULONG length, std::span<const uint8_t> copy) {
    // Counts as success and leaves SystemBuffer null.
    if (length == 0) return true;
    auto* buffer = static_cast<uint8_t*>(AllocateKernelPool(length, kBufferTag));
    if (!buffer) return false;
    // Needs length to be at least copy.size(), which each call in Send keeps to.
    std::copy(copy.begin(), copy.end(), buffer);
    irp->AssociatedIrp.SystemBuffer = buffer;
    return true;
}

void FreeSystemBuffer(PIRP irp) {
    if (irp->AssociatedIrp.SystemBuffer) ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kBufferTag);
    irp->AssociatedIrp.SystemBuffer = nullptr;
}

}  // namespace

// Returns null only when memory for the IRP or its system buffer ran out, in which case no driver
// has seen the request. A driver's refusal comes back as the request's status instead.
std::unique_ptr<IoRequest> IoRequest::Send(PDEVICE_OBJECT target, Spec spec) {
    // The top is referenced for the call so that a device detached meanwhile stays valid.
    PDEVICE_OBJECT top = ReferenceStackTop(target);
    // The IRP gets its stack locations by the depth of the very device it is sent to, which is why
    // top is fetched first.
    PIRP irp = AllocateIrp(top->StackSize);
    if (!irp) {
        ObDereferenceObject(top);
        return nullptr;
    }
    std::unique_ptr<IoRequest> request(new IoRequest);
    request->m_irp = irp;
    request->m_major = spec.Major;
    request->m_input = std::move(spec.Input);
    request->m_outputLength = spec.OutputLength;
    request->m_output.assign(spec.OutputLength, 0);
    // Must be set before the driver is called, since completion finds its way back to the request
    // through this pointer and can happen inside the call.
    irp->IoManagerData = request.get();
    irp->IoStatus.Status = spec.InitialStatus;

    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = spec.Major;
    stack->MinorFunction = spec.Minor;
    stack->FileObject = spec.File;

    // The MDL describes the request's own vector, so the vector must not be resized until the
    // driver is finished.
    auto describe = [&](std::vector<uint8_t>& bytes) {
        request->m_mdl.MappedSystemVa = bytes.data();
        request->m_mdl.ByteCount = (ULONG)bytes.size();
        irp->MdlAddress = &request->m_mdl;
    };
    bool ok = true;
    std::vector<uint8_t>& input = request->m_input;
    std::vector<uint8_t>& output = request->m_output;
    switch (spec.Major) {
    case IRP_MJ_READ:
    case IRP_MJ_WRITE: {
        bool write = spec.Major == IRP_MJ_WRITE;
        std::vector<uint8_t>& bytes = write ? input : output;
        stack->Parameters.Read.Length = (ULONG)bytes.size();
        if (top->Flags & DO_BUFFERED_IO) {
            // Only a read has data to copy back from the system buffer when it completes.
            request->m_buffered = !write;
            ok = AllocateSystemBuffer(irp, (ULONG)bytes.size(),
                                      write ? std::span<const uint8_t>(input) : std::span<const uint8_t>());
        } else if (top->Flags & DO_DIRECT_IO) {
            describe(bytes);
        } else {
            irp->UserBuffer = bytes.data();
        }
        break;
    }
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: {
        stack->Parameters.DeviceIoControl.IoControlCode = spec.IoControlCode;
        stack->Parameters.DeviceIoControl.InputBufferLength = (ULONG)input.size();
        stack->Parameters.DeviceIoControl.OutputBufferLength = spec.OutputLength;
        switch (METHOD_FROM_CTL_CODE(spec.IoControlCode)) {
        case METHOD_BUFFERED:
            request->m_buffered = true;
            // Input and output share one buffer, so it takes the larger size: 4 bytes in and 16
            // out give 16 bytes, with the input in the first 4.
            ok = AllocateSystemBuffer(irp, std::max<ULONG>((ULONG)input.size(), spec.OutputLength), input);
            break;
        case METHOD_IN_DIRECT:
        case METHOD_OUT_DIRECT:
            // Here the system buffer carries only input. m_buffered is not set, so Finish does not
            // copy it over the output that the driver wrote through the MDL.
            ok = AllocateSystemBuffer(irp, (ULONG)input.size(), input);
            if (spec.OutputLength) describe(output);
            break;
        default:
            stack->Parameters.DeviceIoControl.Type3InputBuffer = input.empty() ? nullptr : input.data();
            irp->UserBuffer = output.empty() ? nullptr : output.data();
            break;
        }
        break;
    }
    case IRP_MJ_POWER:
        stack->Parameters.Power.Type = spec.PowerType;
        stack->Parameters.Power.State = spec.PowerState;
        break;
    default: break;
    }
    if (!ok) {
        FreeSystemBuffer(irp);
        FreeIrp(irp);
        // Makes the destructor return at once instead of cancelling and waiting for a request that
        // was never sent.
        request->m_irp = nullptr;
        ObDereferenceObject(top);
        return nullptr;
    }

    NTSTATUS status = IoCallDriver(top, irp);
    ObDereferenceObject(top);
    // Completion may be running on another thread by now. Whichever of Send and Finish takes the
    // lock second finds both flags set and makes the check.
    std::lock_guard lock(request->m_lock);
    request->m_dispatchStatus = status;
    request->m_dispatched = true;
    request->CheckPendingConsistency();
    return request;
}

IoRequest::~IoRequest() {
    if (!m_irp) return;
    if (!Done()) {
        Cancel();
        // The driver may still write to this object's buffers, so they cannot be freed while it
        // holds the IRP. If the cancel does not bring it back in time, the bug check stops
        // everything.
        if (!Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kCancelGrace)))
            KeBugCheckEx(kDriverUnloadedWithPendingIo, (ULONG_PTR)m_irp, m_major, 0, 0);
    }
    FreeIrp(m_irp);
}

void IoRequest::Finish(PIRP irp) {
    std::lock_guard lock(m_lock);
    m_status = irp->IoStatus;
    m_pendingReturned = irp->PendingReturned;
    // A driver that reports 100 bytes for a 64-byte output delivers 64. File::Write asks for no
    // output, so its byte count shows in Information while the output stays empty.
    size_t delivered = std::min<size_t>(m_status.Information, m_outputLength);
    // NT_ERROR is true only for the error severity, so a warning such as STATUS_BUFFER_OVERFLOW
    // still delivers its partial data.
    if (NT_ERROR(m_status.Status)) delivered = 0;
    if (m_buffered && irp->AssociatedIrp.SystemBuffer && delivered)
        std::memcpy(m_output.data(), irp->AssociatedIrp.SystemBuffer, delivered);
    m_output.resize(delivered);
    FreeSystemBuffer(irp);
    m_done = true;
    CheckPendingConsistency();
    // Notified with the lock held, so that a waiter cannot return and destroy the request before
    // this call is through with it.
    m_doneWake.notify_all();
}

// Call with m_lock held. The comparison needs both the dispatch routine's return value and the
// completed IRP, so the earlier of the two calls does nothing.
void IoRequest::CheckPendingConsistency() {
    // Windows' rule: a dispatch routine that returns STATUS_PENDING marks the request pending,
    // and one that marks it returns STATUS_PENDING.
    if (m_dispatched && m_done && (m_dispatchStatus == STATUS_PENDING) != m_pendingReturned)
        KeBugCheckEx(kPendingMismatch, (ULONG_PTR)m_irp, (ULONG_PTR)m_dispatchStatus, m_pendingReturned, m_major);
}

bool IoRequest::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    // A completion that came before the wait is not missed, as m_done is looked at first; false
    // means the time ran out.
    return m_doneWake.wait_for(lock, timeout, [&] { return m_done; });
}

void IoRequest::WaitForever() {
    std::unique_lock lock(m_lock);
    m_doneWake.wait(lock, [&] { return m_done; });
}

bool IoRequest::Done() const {
    std::lock_guard lock(m_lock);
    return m_done;
}

bool IoRequest::Cancel() {
    if (Done()) return false;
    // The request may complete right after the check above, but m_irp stays valid because only the
    // destructor frees it.
    return IoCancelIrp(m_irp);
}

NTSTATUS IoRequest::Status() const {
    std::lock_guard lock(m_lock);
    return m_status.Status;
}

ULONG_PTR IoRequest::Information() const {
    std::lock_guard lock(m_lock);
    return m_status.Information;
}

int IoRequest::StartNextPowerCalls() const {
    std::lock_guard lock(m_lock);
    return m_startNextPower;
}

void IoRequest::NoteStartNextPower() {
    std::lock_guard lock(m_lock);
    ++m_startNextPower;
}

void CompleteToOwner(PIRP irp) {
    auto* request = static_cast<IoRequest*>(irp->IoManagerData);
    if (!request) KeBugCheckEx(kMultipleIrpCompleteRequests, (ULONG_PTR)irp, 2, 0, 0);
    request->Finish(irp);
}

void NoteStartNextPowerIrp(PIRP irp) {
    // An IRP without an owner is passed over here, whereas completing one is a bug check.
    if (irp->IoManagerData) static_cast<IoRequest*>(irp->IoManagerData)->NoteStartNextPower();
}

NTSTATUS OpenFileObject(PDEVICE_OBJECT device, PFILE_OBJECT* file) {
    PFILE_OBJECT opened = CreateFileObject(device);
    if (!opened) return STATUS_INSUFFICIENT_RESOURCES;
    IoRequest::Spec spec;
    spec.Major = IRP_MJ_CREATE;
    spec.File = opened;
    std::unique_ptr<IoRequest> request = IoRequest::Send(device, std::move(spec));
    // Stands when Send could not allocate the request at all.
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (request) {
        request->WaitForever();
        status = request->Status();
    }
    if (!NT_SUCCESS(status)) {
        // A failed open sends neither cleanup nor close.
        ObDereferenceObject(device);
        ExFreePoolWithTag(opened, kFileTag);
        return status;
    }
    *file = opened;
    return STATUS_SUCCESS;
}

static void SendAndWait(PFILE_OBJECT file, UCHAR major) {
    IoRequest::Spec spec;
    spec.Major = major;
    spec.File = file;
    std::unique_ptr<IoRequest> request = IoRequest::Send(file->DeviceObject, std::move(spec));
    if (!request)
        KeBugCheckEx(kBadPoolCaller, (ULONG_PTR)file, major, 0, 0);  // cleanup and close must reach the driver
    // The status is not looked at: neither cleanup nor close can be refused.
    request->WaitForever();
}

void CleanupFileObject(PFILE_OBJECT file) { SendAndWait(file, IRP_MJ_CLEANUP); }

void DeleteFileObject(PFILE_OBJECT file) {
    // The close request goes through file->DeviceObject, so the device reference and the file's
    // memory are given up only afterwards.
    SendAndWait(file, IRP_MJ_CLOSE);
    ObDereferenceObject(file->DeviceObject);
    ExFreePoolWithTag(file, kFileTag);
}

std::unique_ptr<File> File::Open(std::u16string_view path, Caller caller, NTSTATUS* status) {
    PDEVICE_OBJECT device = ReferenceDeviceByName(path, status);
    if (!device) return nullptr;
    const _DEVOBJ_EXTENSION* ext = device->DeviceObjectExtension;
    bool allowed = caller == Caller::System          ? ext->AllowSystem
                   : caller == Caller::Administrator ? ext->AllowAdministrators
                                                     : ext->AllowUsers;
    if (!allowed) {
        ObDereferenceObject(device);
        *status = STATUS_ACCESS_DENIED;
        return nullptr;
    }
    PFILE_OBJECT file = nullptr;
    *status = OpenFileObject(device, &file);
    // Drops the reference from the name lookup, whether the open worked or not; an open file has
    // its own, released in DeleteFileObject.
    ObDereferenceObject(device);
    if (!NT_SUCCESS(*status)) return nullptr;
    return std::unique_ptr<File>(new File(file));
}

File::~File() { Close(); }

void File::Close() {
    if (!m_open) return;
    // Cleared first, so the destructor after an explicit Close sends no second cleanup, and Send
    // refuses new requests from here on.
    m_open = false;
    CleanupFileObject(m_file);
    ObDereferenceObject(m_file);
}

std::unique_ptr<IoRequest> File::Send(IoRequest::Spec spec) {
    // A closed file gives null, just as a failed allocation does.
    if (!m_open) return nullptr;
    spec.File = m_file;
    return IoRequest::Send(m_file->DeviceObject, std::move(spec));
}

std::unique_ptr<IoRequest> File::Read(ULONG length) {
    IoRequest::Spec spec;
    spec.Major = IRP_MJ_READ;
    spec.OutputLength = length;
    return Send(std::move(spec));
}

std::unique_ptr<IoRequest> File::Write(std::span<const uint8_t> data) {
    IoRequest::Spec spec;
    spec.Major = IRP_MJ_WRITE;
    // The data is copied into the request, so the caller's buffer need not outlive this call even
    // if the write stays pending.
    spec.Input.assign(data.begin(), data.end());
    return Send(std::move(spec));
}

std::unique_ptr<IoRequest> File::DeviceIoControl(ULONG code, std::span<const uint8_t> input, ULONG outputLength,
                                                 bool internal) {
    IoRequest::Spec spec;
    spec.Major = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    spec.IoControlCode = code;
    spec.Input.assign(input.begin(), input.end());
    spec.OutputLength = outputLength;
    return Send(std::move(spec));
}

}  // namespace wdm
