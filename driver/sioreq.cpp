// The filter device: attach and detach, and the recording of plain requests.

#include "driver/jaskit.h"

// Takes the filter out of the target's stack, waits for the requests still in it (reads and get
// requests wait in the device below with the filter's lock held) and deletes it. The caller
// owns the removal: it swapped the filter out of FilterDeviceObject.
static VOID JTgtRemoveFilter(PDEVICE_OBJECT pFilter) {
    PFILTER_EXTENSION pFltExt = (PFILTER_EXTENSION)pFilter->DeviceExtension;
    IoDetachDevice(pFltExt->TargetLowerDeviceObject);
    if (NT_SUCCESS(IoAcquireRemoveLock(&pFltExt->Common.RemoveLock, pFilter)))
        IoReleaseRemoveLockAndWait(&pFltExt->Common.RemoveLock, pFilter);
    IoDeleteDevice(pFilter);
}

NTSTATUS JTgtCreateAndAttachDevice(PDEVICE_EXTENSION pDevExt, PIRP Irp) {
    JTRACE("Enter");
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);

    // The name ends at its terminator, which must lie within the input.
    PCWSTR pInput = (PCWSTR)Irp->AssociatedIrp.SystemBuffer;
    ULONG maxChars = pStack->Parameters.DeviceIoControl.InputBufferLength / sizeof(WCHAR);
    ULONG nameChars = 0;
    while (pInput && nameChars < maxChars && pInput[nameChars] != 0) ++nameChars;
    if (!pInput || nameChars == maxChars || nameChars * sizeof(WCHAR) > 0xFFFE) {
        JTRACE("Error target name is not terminated!");
        return STATUS_INVALID_PARAMETER;
    }
    if (pDevExt->FilterDeviceObject) {
        JTRACE("Error target already attached!");
        return STATUS_DEVICE_ALREADY_ATTACHED;
    }
    UNICODE_STRING targetName;
    targetName.Buffer = (PWSTR)pInput;
    targetName.Length = (USHORT)(nameChars * sizeof(WCHAR));
    targetName.MaximumLength = targetName.Length;

    PFILE_OBJECT pFileObject = NULL;
    PDEVICE_OBJECT pTarget = NULL;
    NTSTATUS ntStat = IoGetDeviceObjectPointer(&targetName, FILE_ALL_ACCESS, &pFileObject, &pTarget);
    if (!NT_SUCCESS(ntStat)) {
        JTRACE_STATUS("Error get device object pointer!", ntStat);
        return ntStat;
    }
    // The target stays referenced until the attach has returned.
    ObReferenceObject(pTarget);
    ObDereferenceObject(pFileObject);
    if (pTarget->DeviceType != FILE_DEVICE_SERIAL_PORT) {
        JTRACE("Error target is not a serial device!");
        ObDereferenceObject(pTarget);
        return STATUS_INVALID_DEVICE_REQUEST;
    }

    PDEVICE_OBJECT pFilter = NULL;
    ntStat = IoCreateDevice(pDevExt->DriverObject, sizeof(FILTER_EXTENSION), NULL, pTarget->DeviceType,
                            FILE_DEVICE_SECURE_OPEN, FALSE, &pFilter);
    if (!NT_SUCCESS(ntStat)) {
        JTRACE_STATUS("Error create target device object!", ntStat);
        ObDereferenceObject(pTarget);
        return ntStat;
    }
    PFILTER_EXTENSION pFltExt = (PFILTER_EXTENSION)pFilter->DeviceExtension;
    RtlZeroMemory(pFltExt, sizeof(FILTER_EXTENSION));
    pFltExt->Common.Kind = JFilterDevice;
    pFltExt->ControlExtension = pDevExt;
    IoInitializeRemoveLock(&pFltExt->Common.RemoveLock, 0, 0, 0);
    pFilter->Flags |= pTarget->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE);
    // Ready before it is reachable: once attached, requests may arrive on any thread.
    pFilter->Flags &= ~DO_DEVICE_INITIALIZING;

    ntStat = IoAttachDeviceToDeviceStackSafe(pFilter, pTarget, &pFltExt->TargetLowerDeviceObject);
    ObDereferenceObject(pTarget);
    if (!NT_SUCCESS(ntStat)) {
        JTRACE("Error attach device to device stack!");
        IoDeleteDevice(pFilter);
        return STATUS_UNSUCCESSFUL;
    }

    if (InterlockedCompareExchangePointer(&pDevExt->FilterDeviceObject, pFilter, NULL) != NULL) {
        // Another attach request finished first; one filter at a time.
        JTRACE("Error target already attached!");
        JTgtRemoveFilter(pFilter);
        return STATUS_DEVICE_ALREADY_ATTACHED;
    }
    return STATUS_SUCCESS;
}

VOID JTgtDetachAndDeleteDevice(PDEVICE_EXTENSION pDevExt) {
    JTRACE("Enter");
    PDEVICE_OBJECT pFilter = (PDEVICE_OBJECT)InterlockedExchangePointer(&pDevExt->FilterDeviceObject, NULL);
    if (pFilter) JTgtRemoveFilter(pFilter);
}

const VOID* JTgtSystemBuffer(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);
    BOOLEAN buffered = FALSE;
    switch (pStack->MajorFunction) {
    case IRP_MJ_READ:
    case IRP_MJ_WRITE: buffered = (DeviceObject->Flags & DO_BUFFERED_IO) != 0; break;
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        buffered = METHOD_FROM_CTL_CODE(pStack->Parameters.DeviceIoControl.IoControlCode) == METHOD_BUFFERED;
        break;
    default: break;
    }
    return buffered ? Irp->AssociatedIrp.SystemBuffer : NULL;
}

ULONG JTgtDelivered(PIRP Irp, ULONG Length) {
    if (NT_ERROR(Irp->IoStatus.Status)) return 0;
    return Irp->IoStatus.Information < Length ? (ULONG)Irp->IoStatus.Information : Length;
}

NTSTATUS JTgtPass(PFILTER_EXTENSION pFltExt, PIRP Irp) {
    IoSkipCurrentIrpStackLocation(Irp);
    NTSTATUS ntStat = IoCallDriver(pFltExt->TargetLowerDeviceObject, Irp);
    IoReleaseRemoveLock(&pFltExt->Common.RemoveLock, Irp);
    return ntStat;
}

NTSTATUS JTgtRecordAndPass(PFILTER_EXTENSION pFltExt, PIRP Irp, PCWSTR pName, ULONG NameLength, const VOID* pData,
                           ULONG DataLength, ULONG ValidLength) {
    if (!pData) DataLength = ValidLength = 0;
    JTgtCompletePendedIrp(pName, NameLength, pData, DataLength, ValidLength);
    return JTgtPass(pFltExt, Irp);
}

NTSTATUS JTgtForward(PFILTER_EXTENSION pFltExt, PIRP Irp) {
    switch (IoGetCurrentIrpStackLocation(Irp)->MajorFunction) {
    case IRP_MJ_QUERY_INFORMATION:
        return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_QUERY_INFORMATION"), NULL, 0, 0);
    case IRP_MJ_SET_INFORMATION: return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_SET_INFORMATION"), NULL, 0, 0);
    case IRP_MJ_FLUSH_BUFFERS: return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_FLUSH_BUFFERS"), NULL, 0, 0);
    case IRP_MJ_SYSTEM_CONTROL: return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_SYSTEM_CONTROL"), NULL, 0, 0);
    default: return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_UNKNOWN"), NULL, 0, 0);
    }
}

NTSTATUS JTgtCreateClose(PFILTER_EXTENSION pFltExt, PIRP Irp) {
    switch (IoGetCurrentIrpStackLocation(Irp)->MajorFunction) {
    case IRP_MJ_CREATE:
        JTRACE("IRP_MJ_CREATE");
        return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_CREATE"), NULL, 0, 0);
    case IRP_MJ_CLOSE:
        JTRACE("IRP_MJ_CLOSE");
        return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_CLOSE"), NULL, 0, 0);
    default: JTRACE("IRP_MJ_CLEANUP"); return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_CLEANUP"), NULL, 0, 0);
    }
}

// Runs after the device filled the read buffer, whatever the outcome: records the requested
// length, with the bytes delivered and zeros after them.
static NTSTATUS JTgtReadCompletion(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    PFILTER_EXTENSION pFltExt = (PFILTER_EXTENSION)Context;
    if (Irp->PendingReturned) IoMarkIrpPending(Irp);
    ULONG length = IoGetCurrentIrpStackLocation(Irp)->Parameters.Read.Length;
    const VOID* pData = JTgtSystemBuffer(DeviceObject, Irp);
    JTgtCompletePendedIrp(JNAME(u"IRP_MJ_READ"), pData, pData ? length : 0, JTgtDelivered(Irp, length));
    IoReleaseRemoveLock(&pFltExt->Common.RemoveLock, Irp);
    return STATUS_SUCCESS;
}

NTSTATUS JTgtReadWrite(PFILTER_EXTENSION pFltExt, PIRP Irp) {
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);
    if (pStack->MajorFunction == IRP_MJ_READ) {
        JTRACE("IRP_MJ_READ");
        IoCopyCurrentIrpStackLocationToNext(Irp);
        IoSetCompletionRoutine(Irp, JTgtReadCompletion, pFltExt, TRUE, TRUE, TRUE);
        return IoCallDriver(pFltExt->TargetLowerDeviceObject, Irp);  // the completion releases the lock
    }
    JTRACE("IRP_MJ_WRITE");
    ULONG length = pStack->Parameters.Write.Length;
    return JTgtRecordAndPass(pFltExt, Irp, JNAME(u"IRP_MJ_WRITE"), JTgtSystemBuffer(pStack->DeviceObject, Irp), length,
                             length);
}
