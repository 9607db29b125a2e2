#pragma once

// The kernel's private state, shared by the files that implement Wdm.h. Not for drivers.

#include "platform/wdm/Kernel.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The kernel's own part of a device object.
struct _DEVOBJ_EXTENSION {
    PDEVICE_OBJECT AttachedTo = nullptr;  // the device below, or none
    std::u16string Name;                  // normalised; empty for unnamed devices
    bool DeletePending = false;
    bool Secured = false;     // created with a security descriptor
    bool AllowSystem = true;  // who may open it
    bool AllowAdministrators = true;
    bool AllowUsers = true;
    size_t ExtensionSize = 0;
};

namespace wdm {

constexpr ULONG kDeviceTag = MakeTag("Devi");
constexpr ULONG kIrpTag = MakeTag("Irp ");
constexpr ULONG kBufferTag = MakeTag("IoBu");
constexpr ULONG kFileTag = MakeTag("File");

// Bug-check codes the simulation raises.
constexpr ULONG kIrqlNotLessOrEqual = 0x0A;
constexpr ULONG kNoMoreIrpStackLocations = 0x35;
constexpr ULONG kMultipleIrpCompleteRequests = 0x44;
constexpr ULONG kCancelStateInCompletedIrp = 0x48;
constexpr ULONG kBadPoolCaller = 0xC2;
constexpr ULONG kDriverUnloadedWithPendingIo = 0xCE;
constexpr ULONG kPendingMismatch = 0xF1;  // returned STATUS_PENDING without marking, or the reverse
constexpr ULONG kRemoveLockUnderflow = 0xF2;

struct DriverRecord {
    PDRIVER_OBJECT Driver = nullptr;
    void* Module = nullptr;  // dlopen handle, none for built-in drivers
    std::u16string Name;
};

struct Kernel::Impl {
    // Object manager: names, links, stacks, reference counts, drivers.
    mutable std::recursive_mutex objects;
    std::unordered_map<std::u16string, PDEVICE_OBJECT> namedDevices;
    std::unordered_map<std::u16string, std::u16string> links;  // link -> device name
    std::set<PDEVICE_OBJECT> devices;
    std::vector<DriverRecord> drivers;

    // Pool.
    mutable std::mutex pool;
    std::map<ULONG, size_t> blocksByTag;
    size_t bytesInUse = 0;
    size_t blocksInUse = 0;
    std::map<ULONG, int> failures;

    // Traces.
    mutable std::mutex traceLock;
    std::vector<std::string> traces;
    bool echo = false;

    // Dispatcher: every kernel event waits on one condition, as on one dispatcher lock.
    std::mutex dispatcher;
    std::condition_variable dispatcherWake;

    mutable std::mutex removeLocks;
    std::set<PIO_REMOVE_LOCK> liveRemoveLocks;

    KSPIN_LOCK cancelLock = 0;

    // Frees a deleted device once nothing references it. Caller holds objects.
    void FreeDeviceIfUnused(PDEVICE_OBJECT device);
};

// Normalises an object name: upper-case ASCII, and the DOS device prefixes
// (\DosDevices\, \DosDevices\Global\, \GLOBAL??\, \??\, \\.\) folded into "\??\".
std::u16string NormaliseName(std::u16string_view name);

// Opens a device by name or link for a caller (the access check) and returns a referenced
// device object (not the top of its stack), or nullptr with *status set.
PDEVICE_OBJECT ReferenceDeviceByName(std::u16string_view name, NTSTATUS* status);

// File objects. CreateFileObject allocates one on device (referenced). OpenFileObject also
// sends the create request through the device's stack and waits for it; on failure the file
// object is gone. CleanupFileObject sends the cleanup request (the handle closes);
// DeleteFileObject, reached through the last ObDereferenceObject, sends the close request and
// frees the file object.
PFILE_OBJECT CreateFileObject(PDEVICE_OBJECT device);
NTSTATUS OpenFileObject(PDEVICE_OBJECT device, PFILE_OBJECT* file);
void CleanupFileObject(PFILE_OBJECT file);
void DeleteFileObject(PFILE_OBJECT file);

// Called by IoCompleteRequest once the request has left its last stack location.
void CompleteToOwner(PIRP irp);
// Counts a PoStartNextPowerIrp call on the request's owner.
void NoteStartNextPowerIrp(PIRP irp);

// The top of device's stack, referenced; release with ObDereferenceObject.
PDEVICE_OBJECT ReferenceStackTop(PDEVICE_OBJECT device);

// Frees an IRP that has been completed.
void FreeIrp(PIRP irp);
PIRP AllocateIrp(CCHAR stackSize);

// Pool allocation that the kernel makes for itself, counted like any other.
PVOID AllocateKernelPool(SIZE_T bytes, ULONG tag);

}  // namespace wdm
