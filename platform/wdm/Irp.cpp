// Requests: allocation, IoCallDriver, completion, cancellation, power pass-through, remove locks
// and cancel-safe queues.

#include "platform/wdm/KernelImpl.h"

namespace wdm {

// Allocates a request with room for stackSize locations after the fixed part. The location counter
// starts one past the last entry because IoCallDriver steps down before it uses a location: with
// stackSize 2, CurrentLocation is 3 and the pointer is at Stack[2], so the first call lands on
// location 2, Stack[1]. Returns nullptr when the pool refuses the block.
PIRP AllocateIrp(CCHAR stackSize) {
    if (stackSize < 1) stackSize = 1;
    SIZE_T bytes = offsetof(IRP, Stack) + stackSize * sizeof(IO_STACK_LOCATION);
    auto* irp = static_cast<PIRP>(AllocateKernelPool(bytes, kIrpTag));
    if (!irp) return nullptr;
    // Pool blocks arrive filled with a stale byte, so clearing is what leaves the completion
    // routines, control bits and cancel fields empty.
    std::memset(irp, 0, bytes);
    irp->Type = 6;
    irp->StackCount = stackSize;
    irp->CurrentLocation = (CCHAR)(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = &irp->Stack[(int)stackSize];
    irp->RequestorMode = KernelMode;
    return irp;
}

void FreeIrp(PIRP irp) { ExFreePoolWithTag(irp, kIrpTag); }

}  // namespace wdm

extern "C" {

// Moves the request down one location and runs the target driver's dispatch routine for the major
// function stored there. The caller must have filled that next location first, since only
// DeviceObject is set here.
NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) KeBugCheckEx(wdm::kIrqlNotLessOrEqual, (ULONG_PTR)Irp, 0, 7, 0);
    if (!DeviceObject) KeBugCheckEx(wdm::kNoMoreIrpStackLocations, (ULONG_PTR)Irp, 0, 1, 0);
    Irp->CurrentLocation--;
    // A request sent through more layers than it has locations ends here: with StackCount 2, the
    // first two calls use locations 2 and 1, and a third reaches 0.
    if (Irp->CurrentLocation <= 0) KeBugCheckEx(wdm::kNoMoreIrpStackLocations, (ULONG_PTR)Irp, 0, 0, 0);
    PIO_STACK_LOCATION stack = --Irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = DeviceObject;
    return DeviceObject->DriverObject->MajorFunction[stack->MajorFunction](DeviceObject, Irp);
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return IoCallDriver(DeviceObject, Irp); }

VOID PoStartNextPowerIrp(PIRP Irp) { wdm::NoteStartNextPowerIrp(Irp); }

// Walks the request back up its stack, running the completion routines registered on the way. It
// refuses a request that already finished, one whose final status is still STATUS_PENDING, and one
// whose cancel routine is still set, so a driver must clear that routine before completing.
VOID IoCompleteRequest(PIRP Irp, CCHAR) {
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) KeBugCheckEx(wdm::kIrqlNotLessOrEqual, (ULONG_PTR)Irp, 0, 8, 0);
    if (Irp->CurrentLocation > Irp->StackCount + 1)
        KeBugCheckEx(wdm::kMultipleIrpCompleteRequests, (ULONG_PTR)Irp, 0, 0, 0);
    if (Irp->IoStatus.Status == STATUS_PENDING)
        KeBugCheckEx(wdm::kMultipleIrpCompleteRequests, (ULONG_PTR)Irp, 1, 0, 0);
    if (__atomic_load_n(&Irp->CancelRoutine, __ATOMIC_ACQUIRE))
        KeBugCheckEx(wdm::kCancelStateInCompletedIrp, (ULONG_PTR)Irp, 0, 0, 0);

    // With StackCount 2 and the lowest driver completing at location 1, the loop handles locations
    // 1 and 2 and ends when CurrentLocation reaches 3.
    while (Irp->CurrentLocation <= Irp->StackCount) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
        // Taken from the location being left, so the routine above can see whether the lower
        // driver pended.
        Irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        UCHAR control = stack->Control;
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        stack->Control = 0;
        IoSkipCurrentIrpStackLocation(Irp);

        NTSTATUS status = Irp->IoStatus.Status;
        // The conditions are independent: a cancelled request that still succeeded runs a routine
        // registered only for cancel.
        bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                  (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                  (__atomic_load_n(&Irp->Cancel, __ATOMIC_ACQUIRE) && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            // The routine runs for the driver above, with that driver's stack location current.
            PDEVICE_OBJECT device =
                Irp->CurrentLocation <= Irp->StackCount ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
            // The routine has taken the request back and may have freed or reused it, so it is not
            // touched again. CurrentLocation has already moved up, so a later IoCompleteRequest
            // resumes with the layers above.
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
            // With no routine run at this level, the pending mark is carried up here; a routine
            // that does run has to carry it itself.
            IoMarkIrpPending(Irp);
        }
    }
    Irp->CurrentLocation = (CCHAR)(Irp->StackCount + 2);  // completed: a second completion stops the kernel
    wdm::CompleteToOwner(Irp);
}

VOID IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&wdm::Kernel::Current().impl().cancelLock, Irql); }

VOID IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&wdm::Kernel::Current().impl().cancelLock, Irql); }

// Sets the cancel flag before taking the routine out. IoCsqInsertIrp does the reverse, setting the
// routine and then testing the flag, so a cancel that races with queuing is noticed by at least
// one side. FALSE means no routine ran, though the flag stays set for the driver to find.
BOOLEAN IoCancelIrp(PIRP Irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    __atomic_store_n(&Irp->Cancel, TRUE, __ATOMIC_RELEASE);
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // Saved before the call because the routine has to pass this level to IoReleaseCancelSpinLock.
    Irp->CancelIrql = irql;
    routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);  // releases the cancel lock
    return TRUE;
}

PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG) { return Mdl ? Mdl->MappedSystemVa : nullptr; }

// The count starts at 1, a bias that keeps it from reaching zero, and so from setting the event,
// until removal drops it.
VOID IoInitializeRemoveLock(PIO_REMOVE_LOCK Lock, ULONG, ULONG, ULONG) {
    Lock->Common.Removed = FALSE;
    Lock->Common.IoCount = 1;
    KeInitializeEvent(&Lock->Common.RemoveEvent, NotificationEvent, FALSE);
    wdm::Kernel::Impl& k = wdm::Kernel::Current().impl();
    std::lock_guard lock(k.removeLocks);
    k.liveRemoveLocks.insert(Lock);
}

// Counts the caller in before testing Removed, so a remover that sets the flag afterwards still
// waits for this hold. On STATUS_DELETE_PENDING the hold is already undone, and the caller must
// not release it.
NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK Lock, PVOID) {
    __atomic_add_fetch(&Lock->Common.IoCount, 1, __ATOMIC_ACQ_REL);
    if (__atomic_load_n(&Lock->Common.Removed, __ATOMIC_ACQUIRE)) {
        // Backing out can be the last release, in which case the remover is waiting for this
        // event.
        if (__atomic_sub_fetch(&Lock->Common.IoCount, 1, __ATOMIC_ACQ_REL) == 0)
            KeSetEvent(&Lock->Common.RemoveEvent, IO_NO_INCREMENT, FALSE);
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

VOID IoReleaseRemoveLock(PIO_REMOVE_LOCK Lock, PVOID) {
    LONG count = __atomic_sub_fetch(&Lock->Common.IoCount, 1, __ATOMIC_ACQ_REL);
    if (count < 0) KeBugCheckEx(wdm::kRemoveLockUnderflow, (ULONG_PTR)Lock, 0, 0, 0);
    if (count == 0) KeSetEvent(&Lock->Common.RemoveEvent, IO_NO_INCREMENT, FALSE);
}

// The caller must hold the lock once itself, and may call this only once per lock. With one other
// holder the count is 3: bias, caller and other. The two releases leave 1, and the other holder's
// release reaches 0 and wakes the wait.
VOID IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK Lock, PVOID Tag) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) KeBugCheckEx(wdm::kIrqlNotLessOrEqual, (ULONG_PTR)Lock, 0, 9, 0);
    if (__atomic_exchange_n(&Lock->Common.Removed, TRUE, __ATOMIC_ACQ_REL))
        KeBugCheckEx(wdm::kRemoveLockUnderflow, (ULONG_PTR)Lock, 1, 0, 0);
    IoReleaseRemoveLock(Lock, Tag);  // the bias
    IoReleaseRemoveLock(Lock, Tag);  // the caller's hold
    KeWaitForSingleObject(&Lock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
    wdm::Kernel::Impl& k = wdm::Kernel::Current().impl();
    std::lock_guard lock(k.removeLocks);
    k.liveRemoveLocks.erase(Lock);
}

// Gives up the cancel lock before taking the queue lock, so the two are never nested here. The
// request is completed only after the queue lock is released, since completion can run other
// drivers' code.
static VOID CsqCancelRoutine(PDEVICE_OBJECT, PIRP Irp) {
    IoReleaseCancelSpinLock(Irp->CancelIrql);
    auto* csq = static_cast<PIO_CSQ>(Irp->Tail.Overlay.DriverContext[3]);
    KIRQL irql;
    csq->CsqAcquireLock(csq, &irql);
    csq->CsqRemoveIrp(csq, Irp);
    Irp->Tail.Overlay.DriverContext[3] = nullptr;
    csq->CsqReleaseLock(csq, irql);
    csq->CsqCompleteCanceledIrp(csq, Irp);
}

NTSTATUS IoCsqInitialize(PIO_CSQ Csq, IO_CSQ_INSERT_IRP* InsertIrp, IO_CSQ_REMOVE_IRP* RemoveIrp,
                         IO_CSQ_PEEK_NEXT_IRP* PeekNextIrp, IO_CSQ_ACQUIRE_LOCK* AcquireLock,
                         IO_CSQ_RELEASE_LOCK* ReleaseLock, IO_CSQ_COMPLETE_CANCELED_IRP* CompleteCanceledIrp) {
    if (!InsertIrp || !RemoveIrp || !PeekNextIrp || !AcquireLock || !ReleaseLock || !CompleteCanceledIrp)
        return STATUS_INVALID_PARAMETER;
    Csq->Type = 1;
    Csq->CsqInsertIrp = InsertIrp;
    Csq->CsqRemoveIrp = RemoveIrp;
    Csq->CsqPeekNextIrp = PeekNextIrp;
    Csq->CsqAcquireLock = AcquireLock;
    Csq->CsqReleaseLock = ReleaseLock;
    Csq->CsqCompleteCanceledIrp = CompleteCanceledIrp;
    Csq->ReservePointer = nullptr;
    return STATUS_SUCCESS;
}

VOID IoCsqInsertIrp(PIO_CSQ Csq, PIRP Irp, PVOID) {
    KIRQL irql;
    Csq->CsqAcquireLock(Csq, &irql);
    IoMarkIrpPending(Irp);
    Irp->Tail.Overlay.DriverContext[3] = Csq;
    IoSetCancelRoutine(Irp, CsqCancelRoutine);
    // Getting the routine back proves that IoCancelIrp did not take it, so this thread owns the
    // completion. A null result means the cancel routine has been claimed, and the request must
    // still be inserted for it to remove.
    if (__atomic_load_n(&Irp->Cancel, __ATOMIC_ACQUIRE) && IoSetCancelRoutine(Irp, nullptr)) {
        // Cancelled before it was queued, and no cancel routine will run: complete it here.
        Irp->Tail.Overlay.DriverContext[3] = nullptr;
        Csq->CsqReleaseLock(Csq, irql);
        Csq->CsqCompleteCanceledIrp(Csq, Irp);
        return;
    }
    // Queued; a cancel routine already running waits for the lock and takes it out again.
    Csq->CsqInsertIrp(Csq, Irp);
    Csq->CsqReleaseLock(Csq, irql);
}

PIRP IoCsqRemoveNextIrp(PIO_CSQ Csq, PVOID PeekContext) {
    KIRQL irql;
    Csq->CsqAcquireLock(Csq, &irql);
    PIRP irp = Csq->CsqPeekNextIrp(Csq, nullptr, PeekContext);
    while (irp) {
        // Whoever swaps the cancel routine out owns the request. A non-null result means
        // cancellation can no longer claim it, so it can be unlinked and handed to the caller;
        // otherwise the peek continues past it.
        if (IoSetCancelRoutine(irp, nullptr)) {
            Csq->CsqRemoveIrp(Csq, irp);
            irp->Tail.Overlay.DriverContext[3] = nullptr;
            break;
        }
        // Being cancelled: its cancel routine removes it once we let go of the lock.
        irp = Csq->CsqPeekNextIrp(Csq, irp, PeekContext);
    }
    Csq->CsqReleaseLock(Csq, irql);
    return irp;
}

}  // extern "C"
