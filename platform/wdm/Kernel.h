#pragma once

// wdm::Kernel: the simulated kernel's machinery behind the calls in Wdm.h. One instance exists
// at a time; constructing it boots an empty kernel, destroying it tears down what the tests
// left (it expects every driver unloaded). Tests use it to load driver modules, to inspect the
// pool's accounting, the captured debug traces and the remove-lock holders, and to inject pool
// failures. Every member is safe from any thread.

#include "platform/wdm/Wdm.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wdm {

// A pool tag from its four characters in the order a pool dump shows them ("AdEk").
constexpr ULONG MakeTag(const char (&text)[5]) {
    return (ULONG)(UCHAR)text[0] | (ULONG)(UCHAR)text[1] << 8 | (ULONG)(UCHAR)text[2] << 16 |
           (ULONG)(UCHAR)text[3] << 24;
}
std::string TagText(ULONG tag);

// UTF-16 helpers for names and traces (wchar_t is 32-bit here, so %ls cannot print WCHAR).
std::u16string ToUtf16(std::string_view ascii);
std::string ToNarrow(std::u16string_view text);  // non-ASCII becomes '?'

class Kernel {
public:
    Kernel();
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // The running kernel; stops the process when none runs.
    static Kernel& Current();

    // Loads a driver module as the kernel loads a driver: dlopen, then its exported
    // DriverEntry with a fresh driver object named name ("\Driver\X"). Returns the driver
    // object, or nullptr with *status set (STATUS_OBJECT_NAME_NOT_FOUND when the module or its
    // entry is missing, else the entry's failure).
    PDRIVER_OBJECT LoadDriver(const std::string& modulePath, std::u16string_view name, NTSTATUS* status);
    // Starts a driver linked into the process (the simulated serial and bus drivers).
    PDRIVER_OBJECT StartBuiltinDriver(std::u16string_view name, PDRIVER_INITIALIZE entry);
    // Unloads a driver whose devices are all gone: calls its unload routine, closes its module
    // and frees the driver object. STATUS_DEVICE_BUSY while a device of it still exists.
    NTSTATUS UnloadDriver(PDRIVER_OBJECT driver);

    // Pool accounting: bytes and blocks in use, in total or for one tag.
    size_t PoolBytesInUse() const;
    size_t PoolBlocksInUse() const;
    size_t PoolBlocksInUse(ULONG tag) const;
    // The next count allocations with this tag fail (return none).
    void FailNextAllocations(ULONG tag, int count);

    // Debug output captured from DbgPrint, one entry per call, without the trailing newline.
    std::vector<std::string> Traces() const;
    size_t CountTraces(std::string_view needle) const;
    void ClearTraces();

    // Holders of every live remove lock that has not been removed (the bias not counted).
    long RemoveLockHolders() const;

    // Devices that exist (deleted ones count until their last reference goes).
    size_t DeviceCount() const;

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace wdm
