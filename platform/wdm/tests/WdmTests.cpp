// The simulated kernel's own contracts: the ones a driver relies on and the faults it stops.

#include "platform/wdm/Bus.h"
#include "platform/wdm/File.h"
#include "platform/wdm/Kernel.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A driver whose every dispatch runs the test's function.
std::function<NTSTATUS(PDEVICE_OBJECT, PIRP)> g_dispatch;

// A dispatch slot is a plain function pointer and cannot hold captures, so this forwards to a
// std::function that each test can replace while the driver runs. An empty g_dispatch would throw
// here, which is why SetUp fills it before the driver starts.
NTSTATUS TestDispatch(PDEVICE_OBJECT device, PIRP irp) { return g_dispatch(device, irp); }

NTSTATUS TestEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    // Fills all 28 slots (0x00 to 0x1b), so opens and closes reach g_dispatch as well as reads.
    // Handlers that treat reads specially must therefore check MajorFunction and complete the
    // rest.
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = TestDispatch;
    return STATUS_SUCCESS;
}

// The result goes into the request before IoCompleteRequest, since the request may no longer exist
// afterwards. For the same reason the return value comes from the parameter and not from irp.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The returned string points at text without copying it, so text must outlive the result; the
// tests pass literals. A null text gives an empty string.
UNICODE_STRING Name(const char16_t* text) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, text);
    return name;
}

class WdmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces whatever handler the previous test left in the global, which may refer to that
        // test's devices.
        g_dispatch = [](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); };
        m_driver = m_kernel.StartBuiltinDriver(u"\\Driver\\Test", TestEntry);
        ASSERT_NE(m_driver, nullptr);
    }
    void TearDown() override {
        // Devices go first because UnloadDriver answers STATUS_DEVICE_BUSY while one is still
        // alive. A test that deletes a device itself must take it out of m_devices, or it would be
        // deleted twice here.
        for (PDEVICE_OBJECT device : m_devices) IoDeleteDevice(device);
        EXPECT_EQ(m_kernel.UnloadDriver(m_driver), STATUS_SUCCESS);
        // Makes each test a leak check too: pool of any tag that is still allocated at this point
        // fails it.
        EXPECT_EQ(m_kernel.PoolBytesInUse(), 0u);
    }

    // A null name creates an unnamed device, as for a filter that is reached only through the
    // stack it attaches to. TearDown deletes the device.
    PDEVICE_OBJECT CreateDevice(const char16_t* name, ULONG flags = DO_BUFFERED_IO, ULONG extension = 0) {
        UNICODE_STRING deviceName = Name(name);
        PDEVICE_OBJECT device = nullptr;
        EXPECT_EQ(
            IoCreateDevice(m_driver, extension, name ? &deviceName : nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
            STATUS_SUCCESS);
        // Assigns rather than ORs, so any flag set during creation, such as
        // DO_DEVICE_INITIALIZING, is dropped unless the caller passes it.
        device->Flags = flags;
        m_devices.push_back(device);
        return device;
    }

    wdm::Kernel m_kernel;
    PDRIVER_OBJECT m_driver = nullptr;
    std::vector<PDEVICE_OBJECT> m_devices;
};

TEST_F(WdmTest, NamesAndLinksResolveWithAnyDosPrefixAndCase) {
    CreateDevice(u"\\Device\\Probe");
    UNICODE_STRING link = Name(u"\\DosDevices\\Global\\Probe");
    UNICODE_STRING device = Name(u"\\Device\\Probe");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &device), STATUS_SUCCESS);
    // Links and devices each refuse a name already in use, and a failed IoCreateDevice leaves the
    // output pointer null.
    EXPECT_EQ(IoCreateSymbolicLink(&link, &device), STATUS_OBJECT_NAME_COLLISION);
    PDEVICE_OBJECT second = nullptr;
    EXPECT_EQ(IoCreateDevice(m_driver, 0, &device, FILE_DEVICE_UNKNOWN, 0, FALSE, &second),
              STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(second, nullptr);
    // The first three paths reach the link made under \DosDevices\Global through other prefixes
    // and letter cases; the last names the device directly, in lower case.
    for (const char16_t* path : {u"\\\\.\\probe", u"\\??\\PROBE", u"\\GLOBAL??\\Probe", u"\\device\\probe"}) {
        NTSTATUS status;
        // The opened file is a temporary that closes at the end of this statement, so no handle is
        // left to keep the device alive in TearDown.
        EXPECT_NE(wdm::File::Open(path, wdm::Caller::User, &status), nullptr) << wdm::ToNarrow(path);
    }
    // Only the link is removed. The device still exists, so the failed open below shows that the
    // path depended on the link.
    EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
    NTSTATUS status;
    EXPECT_EQ(wdm::File::Open(u"\\\\.\\Probe", wdm::Caller::User, &status), nullptr);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(WdmTest, SecureDeviceAdmitsOnlyItsTrustees) {
    UNICODE_STRING name = Name(u"\\Device\\Secure");
    UNICODE_STRING sddl = Name(SDDL_DEVOBJ_SYS_ALL_ADM_ALL);
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDeviceSecure(m_driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &sddl, nullptr, &device),
              STATUS_SUCCESS);
    // Recorded by hand because the device was not made by CreateDevice; otherwise the unload in
    // TearDown would find it still alive.
    m_devices.push_back(device);
    NTSTATUS status;
    EXPECT_EQ(wdm::File::Open(u"\\Device\\Secure", wdm::Caller::User, &status), nullptr);
    EXPECT_EQ(status, STATUS_ACCESS_DENIED);
    // The descriptor has one entry for the system (SY) and one for administrators (BA). An
    // ordinary user matches neither and was refused above.
    EXPECT_NE(wdm::File::Open(u"\\Device\\Secure", wdm::Caller::System, &status), nullptr);
    EXPECT_NE(wdm::File::Open(u"\\Device\\Secure", wdm::Caller::Administrator, &status), nullptr);
    // XX names no known trustee, so creation must fail instead of making a device with a
    // descriptor that cannot be understood.
    UNICODE_STRING bad = Name(u"D:P(A;;GA;;;XX)");
    UNICODE_STRING other = Name(u"\\Device\\Other");
    EXPECT_EQ(IoCreateDeviceSecure(m_driver, 0, &other, FILE_DEVICE_UNKNOWN, 0, FALSE, &bad, nullptr, &device),
              STATUS_INVALID_PARAMETER);
}

TEST_F(WdmTest, BufferedAndDirectTransfersReachTheDriverAsDescribed) {
    CreateDevice(u"\\Device\\Buffered", DO_BUFFERED_IO);
    CreateDevice(u"\\Device\\Direct", DO_DIRECT_IO);
    g_dispatch = [](PDEVICE_OBJECT device, PIRP irp) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        if (stack->MajorFunction != IRP_MJ_READ) return Complete(irp, STATUS_SUCCESS);
        // With buffered I/O the data goes through a system buffer; with direct I/O it goes through
        // the MDL, whose mapped address is the caller's own buffer.
        auto* out =
            static_cast<uint8_t*>(device->Flags & DO_BUFFERED_IO ? irp->AssociatedIrp.SystemBuffer
                                                                 : MmGetSystemAddressForMdlSafe(irp->MdlAddress, 0));
        EXPECT_EQ(
            device->Flags & DO_BUFFERED_IO ? irp->MdlAddress == nullptr : irp->AssociatedIrp.SystemBuffer == nullptr,
            true);
        // Stale 0xA5 bytes show up only in the system buffer, which comes from pool. A driver that
        // reports more bytes than it wrote would hand such bytes to the caller.
        EXPECT_EQ(out[0], device->Flags & DO_BUFFERED_IO ? 0xA5 : 0) << "a system buffer holds stale pool bytes";
        std::memcpy(out, "hello", 5);
        // Information decides how much the caller gets: 16 bytes are asked for and 5 written, but
        // a count of 2 yields just "he".
        return Complete(irp, STATUS_SUCCESS, 2);  // delivers two bytes only
    };
    for (const char16_t* path : {u"\\Device\\Buffered", u"\\Device\\Direct"}) {
        NTSTATUS status;
        std::unique_ptr<wdm::File> file = wdm::File::Open(path, wdm::Caller::User, &status);
        ASSERT_NE(file, nullptr);
        std::unique_ptr<wdm::IoRequest> read = file->Read(16);
        ASSERT_TRUE(read->Done());
        EXPECT_EQ(read->Output(), (std::vector<uint8_t>{'h', 'e'})) << wdm::ToNarrow(path);
    }
    EXPECT_EQ(m_kernel.PoolBlocksInUse(wdm::MakeTag("IoBu")), 0u);
}

TEST_F(WdmTest, CompletionRoutineRunsForTheUpperDriverOnAnyThread) {
    PDEVICE_OBJECT lower = CreateDevice(u"\\Device\\Lower");
    PDEVICE_OBJECT upper = CreateDevice(nullptr);
    PDEVICE_OBJECT attachedTo = nullptr;
    // The Safe variant stores the lower device in attachedTo before upper becomes reachable, so a
    // request arriving at once would already find it set.
    ASSERT_EQ(IoAttachDeviceToDeviceStackSafe(upper, lower, &attachedTo), STATUS_SUCCESS);
    EXPECT_EQ(attachedTo, lower);
    EXPECT_EQ(IoGetAttachedDevice(lower), upper);
    // One more than the lower device's 1, giving a request sent to the top a stack location for
    // each of the two drivers.
    EXPECT_EQ(upper->StackSize, 2);

    // Static because the completion routine below must convert to a plain function pointer and so
    // cannot capture. Clearing it keeps a repeated run in the same process from seeing old
    // entries.
    static std::vector<std::string> order;
    order.clear();
    static PIRP held = nullptr;
    g_dispatch = [lower](PDEVICE_OBJECT device, PIRP irp) -> NTSTATUS {
        if (device == lower) {
            if (IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_READ) return Complete(irp, STATUS_SUCCESS);
            // The pending mark goes on before the request is handed over and STATUS_PENDING
            // returned; once another thread can complete it, it must not be touched here.
            IoMarkIrpPending(irp);
            held = irp;  // completed later, from another thread
            return STATUS_PENDING;
        }
        // Has to come before IoSetCompletionRoutine: the copy zeroes the next location's Control
        // and would wipe out the SL_INVOKE_ON_* bits set there.
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(
            irp,
            [](PDEVICE_OBJECT dev, PIRP i, PVOID) -> NTSTATUS {
                order.push_back(dev ? "upper" : "none");
                // The upper dispatch returns the lower driver's STATUS_PENDING unchanged, so its
                // own stack location must carry the pending mark too. The routine passes it up
                // when the lower driver had set it.
                if (i->PendingReturned) IoMarkIrpPending(i);
                // Any status other than STATUS_MORE_PROCESSING_REQUIRED lets completion continue
                // up the stack.
                return STATUS_SUCCESS;
            },
            nullptr, TRUE, TRUE, TRUE);
        return IoCallDriver(lower, irp);
    };
    NTSTATUS status;
    std::unique_ptr<wdm::File> file = wdm::File::Open(u"\\Device\\Lower", wdm::Caller::User, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    held = nullptr;
    std::unique_ptr<wdm::IoRequest> read = file->Read(4);
    EXPECT_EQ(read->DispatchStatus(), STATUS_PENDING);
    EXPECT_FALSE(read->Done());
    // IRQL is per thread, so raising it here leaves the test's thread at PASSIVE_LEVEL. Completion
    // routines must cope with DISPATCH_LEVEL and with a foreign thread.
    std::thread([] {
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        Complete(held, STATUS_SUCCESS, 4);
        KeLowerIrql(irql);
    }).join();
    ASSERT_TRUE(read->Wait(1s));
    // Opening the lower device by name still enters the stack at its top, hence the first entry.
    // The check comes before the file closes, as closing sends further requests.
    EXPECT_EQ(order, (std::vector<std::string>{"upper", "upper"}));  // the open, then the read
    file.reset();
    // Takes the device that was attached to, not the one on top.
    IoDetachDevice(lower);
    EXPECT_EQ(IoGetAttachedDevice(lower), lower);
}

TEST_F(WdmTest, DeletedDeviceLivesWhileAHandleIsOpen) {
    PDEVICE_OBJECT device = CreateDevice(u"\\Device\\Going", DO_BUFFERED_IO, 64);
    NTSTATUS status;
    std::unique_ptr<wdm::File> file = wdm::File::Open(u"\\Device\\Going", wdm::Caller::User, &status);
    ASSERT_NE(file, nullptr);
    // The device is deleted by hand below, so TearDown must not delete it again.
    m_devices.clear();
    IoDeleteDevice(device);
    EXPECT_EQ(m_kernel.DeviceCount(), 1u);
    EXPECT_EQ(wdm::File::Open(u"\\Device\\Going", wdm::Caller::User, &status), nullptr) << "the name goes at once";
    // The open handle still holds a reference, and a driver cannot go while its device exists.
    // Closing the file drops that reference and lets TearDown unload.
    EXPECT_EQ(m_kernel.UnloadDriver(m_driver), STATUS_DEVICE_BUSY);
    file.reset();
    EXPECT_EQ(m_kernel.DeviceCount(), 0u);
}

TEST_F(WdmTest, RemoveLockRefusesNewHoldersAndWaitsForOldOnes) {
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 0, 0, 0);
    int tag1 = 0, tag2 = 0;
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &tag1), STATUS_SUCCESS);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &tag2), STATUS_SUCCESS);
    // The lock's count starts at 1, so two holders make it 3; the bias is not counted as a holder.
    EXPECT_EQ(m_kernel.RemoveLockHolders(), 2);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(50ms);  // holds the lock for a while; the waiter must wait it out
        // Set before the release, so the waiter cannot return and still read false.
        released = true;
        IoReleaseRemoveLock(&lock, &tag2);
    });
    // Gives up tag1's hold and the bias, taking the count from 3 to 1, then blocks until the
    // thread releases tag2 and it reaches 0.
    IoReleaseRemoveLockAndWait(&lock, &tag1);
    EXPECT_TRUE(released.load());
    holder.join();
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &tag1), STATUS_DELETE_PENDING);
    EXPECT_EQ(m_kernel.RemoveLockHolders(), 0);
}

// A queue of waiting requests over a list, as drivers keep them.
struct TestQueue {
    IO_CSQ Csq;
    KSPIN_LOCK Lock;
    LIST_ENTRY List;
};

TEST_F(WdmTest, CancelSafeQueueHandsOutOrCancelsEachRequestOnce) {
    CreateDevice(u"\\Device\\Queue");
    // Static so that the capture-free callbacks below can reach it; they ignore the Csq pointer
    // they are given.
    static TestQueue queue;
    KeInitializeSpinLock(&queue.Lock);
    InitializeListHead(&queue.List);
    ASSERT_EQ(IoCsqInitialize(
                  &queue.Csq, [](PIO_CSQ, PIRP irp) { InsertTailList(&queue.List, &irp->Tail.Overlay.ListEntry); },
                  [](PIO_CSQ, PIRP irp) { RemoveEntryList(&irp->Tail.Overlay.ListEntry); },
                  [](PIO_CSQ, PIRP irp, PVOID context) -> PIRP {
                      // A null irp starts at the head, otherwise the search resumes after irp.
                      // Reaching the list head again means nothing matched.
                      for (PLIST_ENTRY e = irp ? irp->Tail.Overlay.ListEntry.Flink : queue.List.Flink; e != &queue.List;
                           e = e->Flink) {
                          PIRP next = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
                          if (!context || IoGetCurrentIrpStackLocation(next)->FileObject == context) return next;
                      }
                      return nullptr;
                  },
                  [](PIO_CSQ, PKIRQL irql) { KeAcquireSpinLock(&queue.Lock, irql); },
                  [](PIO_CSQ, KIRQL irql) { KeReleaseSpinLock(&queue.Lock, irql); },
                  [](PIO_CSQ, PIRP irp) { Complete(irp, STATUS_CANCELLED); }),
              STATUS_SUCCESS);
    g_dispatch = [](PDEVICE_OBJECT, PIRP irp) -> NTSTATUS {
        if (IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_READ) return Complete(irp, STATUS_SUCCESS);
        // Marks the request pending itself, so the handler does not. The request may be cancelled
        // and completed before this returns, so irp must not be used afterwards.
        IoCsqInsertIrp(&queue.Csq, irp, nullptr);
        return STATUS_PENDING;
    };
    NTSTATUS status;
    std::unique_ptr<wdm::File> a = wdm::File::Open(u"\\Device\\Queue", wdm::Caller::User, &status);
    std::unique_ptr<wdm::File> b = wdm::File::Open(u"\\Device\\Queue", wdm::Caller::User, &status);
    // Queued in the order a1, b1, a2, with b's request between those of a.
    std::unique_ptr<wdm::IoRequest> a1 = a->Read(1), b1 = b->Read(1), a2 = a->Read(1);
    EXPECT_EQ(a1->DispatchStatus(), STATUS_PENDING);

    EXPECT_TRUE(a1->Cancel());
    EXPECT_EQ(a1->Status(), STATUS_CANCELLED);
    EXPECT_FALSE(a1->Cancel()) << "completed requests cannot be cancelled again";
    // After a1 is cancelled the queue holds b1 and a2; the peek skips b1, as its file object
    // differs, and returns a2. Whoever removes a request must also complete it.
    PIRP next = IoCsqRemoveNextIrp(&queue.Csq, a->FileObject());
    ASSERT_NE(next, nullptr);
    Complete(next, STATUS_SUCCESS);
    EXPECT_TRUE(a2->Done()) << "the peek context picks the file object's request";
    EXPECT_FALSE(b1->Done());
    EXPECT_EQ(IoCsqRemoveNextIrp(&queue.Csq, a->FileObject()), nullptr);
    // Destroying a pending request cancels it through the queue.
    b1.reset();
    EXPECT_TRUE(IsListEmpty(&queue.List));
}

TEST_F(WdmTest, PoolCountsByTagAndFailsOnRequest) {
    constexpr ULONG tag = wdm::MakeTag("Test");
    EXPECT_EQ(wdm::TagText(tag), "Test");
    void* a = ExAllocatePoolWithTag(NonPagedPool, 100, tag);
    void* b = ExAllocatePoolWithTag(NonPagedPool, 28, tag);
    EXPECT_EQ(m_kernel.PoolBlocksInUse(tag), 2u);
    // Counts the sizes asked for, 100 + 28, without rounding.
    EXPECT_EQ(m_kernel.PoolBytesInUse(), 128u);
    // Arms a single failure for this tag: the next allocation returns null and the one after it
    // succeeds.
    m_kernel.FailNextAllocations(tag, 1);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, tag), nullptr);
    void* c = ExAllocatePoolWithTag(NonPagedPool, 8, tag);
    EXPECT_NE(c, nullptr);
    for (void* p : {a, b, c}) ExFreePoolWithTag(p, tag);
    EXPECT_EQ(m_kernel.PoolBlocksInUse(tag), 0u);
}

TEST_F(WdmTest, SpinLockRaisesIrqlAndEventsWakeWaiters) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    // A zero timeout polls the event without blocking, while a null timeout waits for as long as
    // it takes.
    LARGE_INTEGER none{0};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &none), STATUS_TIMEOUT);
    std::thread setter([&] { KeSetEvent(&event, IO_NO_INCREMENT, FALSE); });
    // Works whichever thread is first, because a set event stays signaled until a wait consumes
    // it.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    setter.join();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &none), STATUS_TIMEOUT)
        << "a synchronization event resets when it wakes a waiter";
}

TEST_F(WdmTest, LoadingAMissingModuleFails) {
    NTSTATUS status;
    EXPECT_EQ(m_kernel.LoadDriver("/nonexistent/Missing.so", u"\\Driver\\Missing", &status), nullptr);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
}

// Driver faults stop the kernel, as a bug check would.
using WdmDeathTest = WdmTest;

TEST_F(WdmDeathTest, DriverFaultsStopTheKernel) {
    // This style runs the test binary again for each death check, so the stop happens in a child
    // process and this one goes on. The child repeats the test up to that check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CreateDevice(u"\\Device\\Faulty");
    auto sendRead = [] {
        NTSTATUS status;
        std::unique_ptr<wdm::File> file = wdm::File::Open(u"\\Device\\Faulty", wdm::Caller::User, &status);
        file->Read(4);
    };
    // Only reads are completed twice; the open succeeds normally, so the stop comes from the read.
    g_dispatch = [](PDEVICE_OBJECT, PIRP irp) {
        if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_READ) {
            irp->IoStatus.Status = STATUS_SUCCESS;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        }
        return Complete(irp, STATUS_SUCCESS);
    };
    EXPECT_DEATH(sendRead(), "STOP: 0x00000044") << "completed twice";
    g_dispatch = [](PDEVICE_OBJECT, PIRP irp) {
        Complete(irp, STATUS_SUCCESS);
        return STATUS_PENDING;
    };
    EXPECT_DEATH(sendRead(), "STOP: 0x000000F1") << "returned pending without marking the request";
    EXPECT_DEATH(
        {
            void* p = ExAllocatePoolWithTag(NonPagedPool, 8, wdm::MakeTag("Good"));
            ExFreePoolWithTag(p, wdm::MakeTag("Evil"));
        },
        "STOP: 0x000000C2");
    // Holding the spin lock keeps the thread at DISPATCH_LEVEL, where blocking is forbidden. The
    // event is never set, so a missing check would hang instead of passing.
    EXPECT_DEATH(
        {
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            KIRQL irql;
            KeAcquireSpinLock(&lock, &irql);
            KEVENT event;
            KeInitializeEvent(&event, NotificationEvent, FALSE);
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        },
        "STOP: 0x0000000A");
    EXPECT_DEATH(
        {
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            KIRQL first;
            KIRQL second;
            KeAcquireSpinLock(&lock, &first);
            KeAcquireSpinLock(&lock, &second);
        },
        "STOP: 0x0000000A")
        << "spin locks do not nest";
    // The handlers above were also installed in this process, so a well-behaved one is put back
    // before TearDown.
    g_dispatch = [](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); };
}

}  // namespace
