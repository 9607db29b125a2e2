/*
 * Runs the services a driver expects from the kernel inside an ordinary process, with one Kernel
 * object holding the shared state. It must exist before a driver calls in, because pool, tracing
 * and events reach their state through Kernel::Current(). Drivers come from shared modules or
 * built-in entry points, and a record is kept for each one whose entry succeeds. Pool blocks carry
 * a header that lets a free be checked and accounted for, and events share one mutex and one
 * condition variable. IRQL is a per-thread number that the calls check, and breaking a rule ends
 * the process through KeBugCheckEx.
 */
#include "platform/wdm/Kernel.h"

#include "platform/wdm/KernelImpl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <dlfcn.h>

namespace wdm {
namespace {

std::atomic<Kernel*> g_kernel{nullptr};
// Each thread has its own level, so raising it does not stop other threads. The variable's address
// also serves as the thread's owner token in spin locks.
thread_local KIRQL t_irql = PASSIVE_LEVEL;

constexpr uint32_t kPoolMagic = 0x4C4F4F50;  // "POOL"
constexpr UCHAR kStaleByte = 0xA5;

// Precedes every pool block; the block's bytes follow it, 16-byte aligned.
struct alignas(16) PoolHeader {
    // Kept so that the free can subtract the same amount from bytesInUse, as the caller passes
    // only pointer and tag.
    SIZE_T Size;
    ULONG Tag;
    uint32_t Magic;
};

}  // namespace

// Reads the tag from its lowest byte up, the order it has in little-endian memory: 0x4C4F4F50
// gives 0x50, 0x4F, 0x4F, 0x4C, which is "POOL".
std::string TagText(ULONG tag) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = (char)((tag >> (8 * i)) & 0xFF);
    return text;
}

std::u16string ToUtf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Works per UTF-16 unit, so a character outside ASCII becomes one '?', and a surrogate pair
// becomes two.
std::string ToNarrow(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text) narrow.push_back(c < 0x80 ? (char)c : '?');
    return narrow;
}

// Only one kernel may exist at a time; the compare-and-swap makes a second one abort even when two
// threads construct them together.
Kernel::Kernel() : m_impl(std::make_unique<Impl>()) {
    m_impl->echo = std::getenv("MERVANE_WDM_TRACE") != nullptr;
    Kernel* expected = nullptr;
    if (!g_kernel.compare_exchange_strong(expected, this)) {
        std::fprintf(stderr, "wdm::Kernel: a kernel is already running\n");
        std::abort();
    }
}

Kernel::~Kernel() {
    // Built-in drivers stay loaded for the kernel's life; release their objects now.
    std::vector<DriverRecord> drivers;
    {
        std::lock_guard lock(m_impl->objects);
        // Swapping the list out under the lock lets the modules be closed without holding it.
        drivers.swap(m_impl->drivers);
    }
    for (DriverRecord& record : drivers) {
        if (record.Module) std::fprintf(stderr, "wdm::Kernel: driver %s still loaded\n", ToNarrow(record.Name).c_str());
        delete[] record.Driver->DriverName.Buffer;
        delete record.Driver;
        if (record.Module) dlclose(record.Module);
    }
    // Cleared last, so code that runs while a module is being closed can still reach Current().
    g_kernel.store(nullptr);
}

Kernel& Kernel::Current() {
    Kernel* kernel = g_kernel.load();
    if (!kernel) {
        std::fprintf(stderr, "wdm: no kernel is running\n");
        std::abort();
    }
    return *kernel;
}

// Builds a driver object that owns its name buffer, which is null-terminated although Length
// leaves the terminator out. A two-character name gives Length 4 and MaximumLength 6.
// DeleteDriverObject frees both allocations.
static PDRIVER_OBJECT NewDriverObject(std::u16string_view name) {
    auto* driver = new DRIVER_OBJECT{};
    driver->Type = IO_TYPE_DRIVER;
    driver->DriverExtension = &driver->Extension;
    driver->Extension.DriverObject = driver;
    auto* buffer = new WCHAR[name.size() + 1];
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    driver->DriverName.Buffer = buffer;
    driver->DriverName.Length = (USHORT)(name.size() * sizeof(WCHAR));
    driver->DriverName.MaximumLength = (USHORT)(driver->DriverName.Length + sizeof(WCHAR));
    // Until the driver says otherwise, a request it does not handle is refused.
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) {
        // Completes the request as well as returning the error; otherwise the sender would wait
        // for ever on a major function the driver left unset.
        dispatch = [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
            irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
            irp->IoStatus.Information = 0;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return STATUS_INVALID_DEVICE_REQUEST;
        };
    }
    return driver;
}

static void DeleteDriverObject(PDRIVER_OBJECT driver) {
    delete[] driver->DriverName.Buffer;
    delete driver;
}

// Loads a module, finds its DriverEntry and runs it. A missing module or entry point gives
// STATUS_OBJECT_NAME_NOT_FOUND, while a failing entry passes its own status back. The driver is
// recorded only after its entry succeeds, and the entry runs without the objects lock, so it may
// call kernel functions that take it.
PDRIVER_OBJECT Kernel::LoadDriver(const std::string& modulePath, std::u16string_view name, NTSTATUS* status) {
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        DbgPrint("wdm: cannot load %s: %s", modulePath.c_str(), dlerror());
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
    if (!entry) {
        dlclose(module);
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    PDRIVER_OBJECT driver = NewDriverObject(name);
    std::u16string registry = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::u16string(name);
    // The string lives only for this call, so a driver that needs the path later must copy it.
    // Lengths are in bytes, two per character.
    UNICODE_STRING registryPath{(USHORT)(registry.size() * 2), (USHORT)(registry.size() * 2), registry.data()};
    *status = entry(driver, &registryPath);
    if (!NT_SUCCESS(*status)) {
        DeleteDriverObject(driver);
        dlclose(module);
        return nullptr;
    }
    std::lock_guard lock(m_impl->objects);
    m_impl->drivers.push_back({driver, module, std::u16string(name)});
    return driver;
}

PDRIVER_OBJECT Kernel::StartBuiltinDriver(std::u16string_view name, PDRIVER_INITIALIZE entry) {
    PDRIVER_OBJECT driver = NewDriverObject(name);
    UNICODE_STRING registryPath{};
    if (!NT_SUCCESS(entry(driver, &registryPath))) {
        DeleteDriverObject(driver);
        return nullptr;
    }
    std::lock_guard lock(m_impl->objects);
    // The null module marks a built-in driver, for which teardown skips dlclose.
    m_impl->drivers.push_back({driver, nullptr, std::u16string(name)});
    return driver;
}

// Refuses while the driver still has a device. The record leaves the list under the lock, but
// DriverUnload runs outside it, so the driver may call back into the kernel.
NTSTATUS Kernel::UnloadDriver(PDRIVER_OBJECT driver) {
    DriverRecord record;
    {
        std::lock_guard lock(m_impl->objects);
        if (driver->DeviceObject) return STATUS_DEVICE_BUSY;
        auto it = std::find_if(m_impl->drivers.begin(), m_impl->drivers.end(),
                               [&](const DriverRecord& r) { return r.Driver == driver; });
        if (it == m_impl->drivers.end()) return STATUS_INVALID_PARAMETER;
        record = *it;
        m_impl->drivers.erase(it);
    }
    if (driver->DriverUnload) driver->DriverUnload(driver);
    DeleteDriverObject(driver);
    // Closed last, because DriverUnload is code inside the module.
    if (record.Module) dlclose(record.Module);
    return STATUS_SUCCESS;
}

size_t Kernel::PoolBytesInUse() const {
    std::lock_guard lock(m_impl->pool);
    return m_impl->bytesInUse;
}

size_t Kernel::PoolBlocksInUse() const {
    std::lock_guard lock(m_impl->pool);
    return m_impl->blocksInUse;
}

size_t Kernel::PoolBlocksInUse(ULONG tag) const {
    std::lock_guard lock(m_impl->pool);
    auto it = m_impl->blocksByTag.find(tag);
    // A tag whose count falls to zero is erased on free, so a missing entry means no live blocks.
    return it == m_impl->blocksByTag.end() ? 0 : it->second;
}

// Makes the next count allocations with this tag return null; a count of 2 fails two and lets the
// third through. A new call replaces what was left of the old count, and 0 switches the failures
// off.
void Kernel::FailNextAllocations(ULONG tag, int count) {
    std::lock_guard lock(m_impl->pool);
    m_impl->failures[tag] = count;
}

std::vector<std::string> Kernel::Traces() const {
    std::lock_guard lock(m_impl->traceLock);
    return m_impl->traces;
}

// Counts lines that contain needle, not occurrences, so a line holding it twice adds one.
size_t Kernel::CountTraces(std::string_view needle) const {
    std::lock_guard lock(m_impl->traceLock);
    size_t count = 0;
    for (const std::string& line : m_impl->traces) count += line.find(needle) != std::string::npos;
    return count;
}

void Kernel::ClearTraces() {
    std::lock_guard lock(m_impl->traceLock);
    m_impl->traces.clear();
}

long Kernel::RemoveLockHolders() const {
    std::lock_guard lock(m_impl->removeLocks);
    long holders = 0;
    for (PIO_REMOVE_LOCK removeLock : m_impl->liveRemoveLocks) {
        // Takes off the bias that IoInitializeRemoveLock adds: a count of 3 means two holders.
        // Locks already marked removed are left out, as their bias has been or is being dropped.
        if (!__atomic_load_n(&removeLock->Common.Removed, __ATOMIC_ACQUIRE))
            holders += __atomic_load_n(&removeLock->Common.IoCount, __ATOMIC_ACQUIRE) - 1;
    }
    return holders;
}

size_t Kernel::DeviceCount() const {
    std::lock_guard lock(m_impl->objects);
    return m_impl->devices.size();
}

// Returns null only for a failure armed by FailNextAllocations; when malloc itself fails, the
// kernel stops. Callers get the bytes after the header, and the matching free steps back over it.
PVOID AllocateKernelPool(SIZE_T bytes, ULONG tag) {
    Kernel::Impl& k = Kernel::Current().impl();
    {
        std::lock_guard lock(k.pool);
        auto failure = k.failures.find(tag);
        if (failure != k.failures.end() && failure->second > 0) {
            --failure->second;
            return nullptr;
        }
        k.bytesInUse += bytes;
        ++k.blocksInUse;
        ++k.blocksByTag[tag];
    }
    auto* header = static_cast<PoolHeader*>(std::malloc(sizeof(PoolHeader) + bytes));
    if (!header) KeBugCheckEx(kBadPoolCaller, bytes, tag, 0, 0);
    header->Size = bytes;
    header->Tag = tag;
    header->Magic = kPoolMagic;
    // Filling the block keeps new memory from looking zeroed, so code that forgets to initialise
    // it is more likely to show.
    std::memset(header + 1, kStaleByte, bytes);
    return header + 1;
}

}  // namespace wdm

using wdm::Kernel;

extern "C" {

// Formats into a fixed buffer, so a message longer than 1023 characters is cut. Trailing newlines
// are dropped before the line is stored, and the return value is 0 even when formatting fails.
ULONG DbgPrint(const char* Format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, Format);
    int length = std::vsnprintf(buffer, sizeof buffer, Format, args);
    va_end(args);
    if (length < 0) return 0;
    std::string line(buffer);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    Kernel::Impl& k = Kernel::Current().impl();
    if (k.echo) std::fprintf(stderr, "%s\n", line.c_str());
    std::lock_guard lock(k.traceLock);
    k.traces.push_back(std::move(line));
    return 0;
}

VOID KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3, ULONG_PTR P4) {
    std::fprintf(stderr, "*** STOP: 0x%08X (0x%zX, 0x%zX, 0x%zX, 0x%zX)\n", BugCheckCode, (size_t)P1, (size_t)P2,
                 (size_t)P3, (size_t)P4);
    std::abort();
}

KIRQL KeGetCurrentIrql(void) { return wdm::t_irql; }

// Can only raise or keep the level; going down must use KeLowerIrql, which has the opposite check.
VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
    if (NewIrql < wdm::t_irql) KeBugCheckEx(wdm::kIrqlNotLessOrEqual, NewIrql, wdm::t_irql, 0, 0);
    *OldIrql = wdm::t_irql;
    wdm::t_irql = NewIrql;
}

VOID KeLowerIrql(KIRQL NewIrql) {
    if (NewIrql > wdm::t_irql) KeBugCheckEx(wdm::kIrqlNotLessOrEqual, NewIrql, wdm::t_irql, 1, 0);
    wdm::t_irql = NewIrql;
}

VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { __atomic_store_n(SpinLock, 0, __ATOMIC_RELEASE); }

VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
    if (wdm::t_irql > DISPATCH_LEVEL) KeBugCheckEx(wdm::kIrqlNotLessOrEqual, (ULONG_PTR)SpinLock, wdm::t_irql, 2, 0);
    // The lock holds its owner's token, so that taking it twice on one thread stops the kernel
    // instead of spinning for ever.
    KSPIN_LOCK self = (KSPIN_LOCK)&wdm::t_irql;
    // A relaxed load is enough, because only this thread ever stores its own token.
    if (__atomic_load_n(SpinLock, __ATOMIC_RELAXED) == self)
        KeBugCheckEx(wdm::kIrqlNotLessOrEqual, (ULONG_PTR)SpinLock, 0, 10, 0);
    KeRaiseIrql(DISPATCH_LEVEL, OldIrql);
    KSPIN_LOCK free = 0;
    while (!__atomic_compare_exchange_n(SpinLock, &free, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        // A failed exchange writes the current holder's token into free; without the reset, the
        // next attempt would match that holder and steal the lock.
        free = 0;
        std::this_thread::yield();
    }
}

// Clears the lock before lowering the level, so the thread stays at DISPATCH_LEVEL while it holds
// the lock. NewIrql should be the level that KeAcquireSpinLock saved.
VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
    if (__atomic_exchange_n(SpinLock, 0, __ATOMIC_RELEASE) != (KSPIN_LOCK)&wdm::t_irql)
        KeBugCheckEx(wdm::kIrqlNotLessOrEqual, (ULONG_PTR)SpinLock, 0, 3, 0);  // not held by this thread
    KeLowerIrql(NewIrql);
}

VOID KeInitializeEvent(PKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
    Event->Type = Type;
    __atomic_store_n(&Event->Signaled, State ? 1 : 0, __ATOMIC_RELEASE);
}

LONG KeSetEvent(PKEVENT Event, LONG, BOOLEAN) {
    Kernel::Impl& k = Kernel::Current().impl();
    std::lock_guard lock(k.dispatcher);
    LONG previous = Event->Signaled;
    Event->Signaled = 1;
    // Waiters on different events share this condition variable, so waking just one could pick a
    // thread whose own event is not set.
    k.dispatcherWake.notify_all();
    return previous;
}

VOID KeClearEvent(PKEVENT Event) {
    Kernel::Impl& k = Kernel::Current().impl();
    std::lock_guard lock(k.dispatcher);
    Event->Signaled = 0;
}

// Object must be a KEVENT. A null Timeout waits without limit, and a zero one only polls, which is
// why it is allowed at DISPATCH_LEVEL. A QuadPart of -10000 waits 1000 microseconds, or one
// millisecond.
NTSTATUS KeWaitForSingleObject(PVOID Object, ULONG, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout) {
    auto* event = static_cast<PKEVENT>(Object);
    bool mayBlock = !Timeout || Timeout->QuadPart != 0;
    if (mayBlock && wdm::t_irql >= DISPATCH_LEVEL)
        KeBugCheckEx(wdm::kIrqlNotLessOrEqual, (ULONG_PTR)Object, wdm::t_irql, 4, 0);
    Kernel::Impl& k = Kernel::Current().impl();
    std::unique_lock lock(k.dispatcher);
    auto signaled = [&] { return event->Signaled != 0; };
    if (!Timeout) {
        k.dispatcherWake.wait(lock, signaled);
    } else {
        // Relative times are negative, in 100 ns units.
        auto wait = std::chrono::microseconds((Timeout->QuadPart < 0 ? -Timeout->QuadPart : 0) / 10);
        if (!k.dispatcherWake.wait_for(lock, wait, signaled)) return STATUS_TIMEOUT;
    }
    // Done under the dispatcher lock, so one set of a synchronization event releases a single
    // waiter; a notification event stays set until cleared.
    if (event->Type == SynchronizationEvent) event->Signaled = 0;
    return STATUS_SUCCESS;
}

// Nonpaged pool may be taken up to DISPATCH_LEVEL, paged pool only below it.
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
    if (wdm::t_irql > DISPATCH_LEVEL || (PoolType == PagedPool && wdm::t_irql >= DISPATCH_LEVEL))
        KeBugCheckEx(wdm::kIrqlNotLessOrEqual, NumberOfBytes, wdm::t_irql, 5, 0);
    return wdm::AllocateKernelPool(NumberOfBytes, Tag);
}

// P must come from this pool and carry the tag it was allocated with; a null pointer or a mismatch
// stops the kernel.
VOID ExFreePoolWithTag(PVOID P, ULONG Tag) {
    if (wdm::t_irql > DISPATCH_LEVEL) KeBugCheckEx(wdm::kIrqlNotLessOrEqual, (ULONG_PTR)P, wdm::t_irql, 6, 0);
    if (!P) KeBugCheckEx(wdm::kBadPoolCaller, 0, Tag, 0, 0);
    auto* header = static_cast<wdm::PoolHeader*>(P) - 1;
    if (header->Magic != wdm::kPoolMagic || header->Tag != Tag)
        KeBugCheckEx(wdm::kBadPoolCaller, (ULONG_PTR)P, Tag, header->Tag, header->Magic);
    header->Magic = 0;
    Kernel::Impl& k = Kernel::Current().impl();
    {
        std::lock_guard lock(k.pool);
        k.bytesInUse -= header->Size;
        --k.blocksInUse;
        if (--k.blocksByTag[Tag] == 0) k.blocksByTag.erase(Tag);
    }
    std::free(header);
}

// Borrows Source instead of copying it, so the text must outlive the string. "ab" gives Length 4
// and MaximumLength 6; a null Source gives zero for both.
VOID RtlInitUnicodeString(PUNICODE_STRING Destination, PCWSTR Source) {
    size_t length = 0;
    if (Source)
        while (Source[length]) ++length;
    Destination->Buffer = const_cast<PWSTR>(Source);
    Destination->Length = (USHORT)(length * sizeof(WCHAR));
    Destination->MaximumLength = Source ? (USHORT)(Destination->Length + sizeof(WCHAR)) : 0;
}

}  // extern "C"
