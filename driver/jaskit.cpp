// Driver entry, the control device, the record queue and the reads waiting for records.

#include "driver/jaskit.h"

PDEVICE_OBJECT g_pControlDevice;

static UNICODE_STRING g_DeviceName;
static UNICODE_STRING g_SymbolicLinkName;

// The record queue, oldest first. Lock order where both are held: g_QueueLock, then CsqLock;
// deciding between a waiting read and the queue under g_QueueLock means a record is never
// queued while a read waits, nor a read left waiting while a record is queued.
static KSPIN_LOCK g_QueueLock;
static int g_QueueCount;
static PJQueNode g_pQueueHead;
static PJQueNode g_pQueueTail;

static const WCHAR kDeviceName[] = u"\\Device\\Jaskit";
static const WCHAR kSymbolicLinkName[] = u"\\DosDevices\\Global\\Jaskit";
static const WCHAR kControlDeviceSddl[] = SDDL_DEVOBJ_SYS_ALL_ADM_ALL;
static const GUID kControlDeviceClass = {0x5a3c1f27, 0x84d2, 0x4e0b, {0x9c, 0x61, 0x2f, 0x7e, 0x0d, 0x43, 0xa8, 0x15}};

static IO_CSQ_INSERT_IRP JCsqInsertIrp;
static IO_CSQ_REMOVE_IRP JCsqRemoveIrp;
static IO_CSQ_PEEK_NEXT_IRP JCsqPeekNextIrp;
static IO_CSQ_ACQUIRE_LOCK JCsqAcquireLock;
static IO_CSQ_RELEASE_LOCK JCsqReleaseLock;
static IO_CSQ_COMPLETE_CANCELED_IRP JCsqCompleteCanceledIrp;

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    (void)RegistryPath;
    JTRACE("Enter");
    g_pControlDevice = NULL;
    RtlInitUnicodeString(&g_DeviceName, kDeviceName);
    RtlInitUnicodeString(&g_SymbolicLinkName, kSymbolicLinkName);
    JQueInit();
    DriverObject->DriverExtension->AddDevice = JAddDevice;
    DriverObject->DriverUnload = JUnload;
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) DriverObject->MajorFunction[i] = JForward;
    DriverObject->MajorFunction[IRP_MJ_CREATE] = JCreateClose;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = JCreateClose;
    DriverObject->MajorFunction[IRP_MJ_CLEANUP] = JCreateClose;
    DriverObject->MajorFunction[IRP_MJ_READ] = JReadWrite;
    DriverObject->MajorFunction[IRP_MJ_WRITE] = JReadWrite;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = JDevCtl;
    DriverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = JIntDevCtl;
    DriverObject->MajorFunction[IRP_MJ_POWER] = JPower;
    DriverObject->MajorFunction[IRP_MJ_PNP] = JPnp;
    return STATUS_SUCCESS;
}

VOID JUnload(PDRIVER_OBJECT DriverObject) {
    (void)DriverObject;
    JTRACE("Enter");
    JQueClear();
}

NTSTATUS JAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
    JTRACE("Enter");
    // Created into a local: a failed second AddDevice must not disturb the control device.
    PDEVICE_OBJECT pDevice = NULL;
    UNICODE_STRING sddl;
    RtlInitUnicodeString(&sddl, kControlDeviceSddl);
    NTSTATUS ntStat = IoCreateDeviceSecure(DriverObject, sizeof(DEVICE_EXTENSION), &g_DeviceName, FILE_DEVICE_UNKNOWN,
                                           FILE_DEVICE_SECURE_OPEN, FALSE, &sddl, &kControlDeviceClass, &pDevice);
    if (!NT_SUCCESS(ntStat)) {
        JTRACE_STATUS("Error create device!", ntStat);
        return ntStat;
    }
    PDEVICE_EXTENSION pDevExt = (PDEVICE_EXTENSION)pDevice->DeviceExtension;
    RtlZeroMemory(pDevExt, sizeof(DEVICE_EXTENSION));
    pDevExt->Common.Kind = JControlDevice;
    pDevExt->DriverObject = DriverObject;

    BOOLEAN linked = FALSE;
    ntStat = IoCreateSymbolicLink(&g_SymbolicLinkName, &g_DeviceName);
    if (!NT_SUCCESS(ntStat)) {
        JTRACE_STATUS("Error createsymbolic link!", ntStat);
    } else {
        linked = TRUE;
        IoInitializeRemoveLock(&pDevExt->Common.RemoveLock, 0, 0, 0);
        KeInitializeSpinLock(&pDevExt->CsqLock);
        InitializeListHead(&pDevExt->PendingReadList);
        ntStat = IoCsqInitialize(&pDevExt->CancelSafeQueue, JCsqInsertIrp, JCsqRemoveIrp, JCsqPeekNextIrp,
                                 JCsqAcquireLock, JCsqReleaseLock, JCsqCompleteCanceledIrp);
        if (!NT_SUCCESS(ntStat)) JTRACE_STATUS("Error initialize Cancel-safe queue!", ntStat);
    }
    if (NT_SUCCESS(ntStat)) {
        ntStat = IoAttachDeviceToDeviceStackSafe(pDevice, PhysicalDeviceObject, &pDevExt->LowerDeviceObject);
        if (NT_SUCCESS(ntStat)) {
            pDevice->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
            pDevice->Flags &= ~DO_DEVICE_INITIALIZING;
            g_pControlDevice = pDevice;
        } else {
            JTRACE("Error attach device to device stack!");
            ntStat = STATUS_UNSUCCESSFUL;
        }
    }
    if (!NT_SUCCESS(ntStat)) {
        if (linked) IoDeleteSymbolicLink(&g_SymbolicLinkName);
        IoDeleteDevice(pDevice);
    }
    return ntStat;
}

VOID JDeleteControlDevice(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION pDevExt = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    JTgtDetachAndDeleteDevice(pDevExt);
    // Reads still waiting hold no remove lock; they and every queued record go now.
    JCancelPendedIrps(pDevExt, NULL, STATUS_DELETE_PENDING);
    JQueClear();
    IoDetachDevice(pDevExt->LowerDeviceObject);
    IoDeleteSymbolicLink(&g_SymbolicLinkName);
    g_pControlDevice = NULL;
    IoDeleteDevice(DeviceObject);
}

BOOLEAN JIsFilterDevice(PDEVICE_OBJECT DeviceObject) {
    return ((PJCOMMON_EXTENSION)DeviceObject->DeviceExtension)->Kind == JFilterDevice;
}

PDEVICE_OBJECT JLowerDevice(PDEVICE_OBJECT DeviceObject) {
    if (JIsFilterDevice(DeviceObject))
        return ((PFILTER_EXTENSION)DeviceObject->DeviceExtension)->TargetLowerDeviceObject;
    return ((PDEVICE_EXTENSION)DeviceObject->DeviceExtension)->LowerDeviceObject;
}

PIO_REMOVE_LOCK JRemoveLock(PDEVICE_OBJECT DeviceObject) {
    return &((PJCOMMON_EXTENSION)DeviceObject->DeviceExtension)->RemoveLock;
}

BOOLEAN JEnter(PDEVICE_OBJECT DeviceObject, PIRP Irp, const char* pRoutine, NTSTATUS* pStatus) {
    *pStatus = IoAcquireRemoveLock(JRemoveLock(DeviceObject), Irp);
    if (NT_SUCCESS(*pStatus)) return TRUE;
    DbgPrint("Jaskit, %s(): %s ntStat = 0x%X", pRoutine, "Error acquire remove lock!", (ULONG)*pStatus);
    if (JIsFilterDevice(DeviceObject)) {
        // A filter on its way out still lets requests through to the device below.
        IoSkipCurrentIrpStackLocation(Irp);
        *pStatus = IoCallDriver(JLowerDevice(DeviceObject), Irp);
    } else {
        JCompleteIrp(Irp, *pStatus, 0);
    }
    return FALSE;
}

VOID JCompleteIrp(PIRP Irp, NTSTATUS ntStat, ULONG_PTR Information) {
    Irp->IoStatus.Status = ntStat;
    Irp->IoStatus.Information = Information;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
}

NTSTATUS JForward(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    NTSTATUS ntStat;
    if (!JEnter(DeviceObject, Irp, __FUNCTION__, &ntStat)) return ntStat;
    if (JIsFilterDevice(DeviceObject)) return JTgtForward((PFILTER_EXTENSION)DeviceObject->DeviceExtension, Irp);

    PDEVICE_EXTENSION pDevExt = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    DbgPrint("Jaskit, %s(): IRP Major Function for this device: 0x%X", __FUNCTION__,
             IoGetCurrentIrpStackLocation(Irp)->MajorFunction);
    IoSkipCurrentIrpStackLocation(Irp);
    ntStat = IoCallDriver(pDevExt->LowerDeviceObject, Irp);
    IoReleaseRemoveLock(&pDevExt->Common.RemoveLock, Irp);
    return ntStat;
}

NTSTATUS JCreateClose(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    NTSTATUS ntStat;
    if (!JEnter(DeviceObject, Irp, __FUNCTION__, &ntStat)) return ntStat;
    if (JIsFilterDevice(DeviceObject)) return JTgtCreateClose((PFILTER_EXTENSION)DeviceObject->DeviceExtension, Irp);

    PDEVICE_EXTENSION pDevExt = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);
    switch (pStack->MajorFunction) {
    case IRP_MJ_CREATE:
        JTRACE("IRP_MJ_CREATE");
        JQueClear();  // a newly opened reader starts with no old records
        ntStat = STATUS_SUCCESS;
        break;
    case IRP_MJ_CLOSE:
        JTRACE("IRP_MJ_CLOSE");
        ntStat = STATUS_SUCCESS;
        break;
    case IRP_MJ_CLEANUP:
        JTRACE("IRP_MJ_CLEANUP");
        JCancelPendedIrps(pDevExt, pStack->FileObject, STATUS_CANCELLED);
        JQueClear();
        ntStat = STATUS_SUCCESS;
        break;
    default:
        JTRACE("Error unknown request!");
        ntStat = STATUS_INVALID_PARAMETER;
        break;
    }
    JCompleteIrp(Irp, ntStat, 0);
    IoReleaseRemoveLock(&pDevExt->Common.RemoveLock, Irp);
    return ntStat;
}

// The oldest node, or none; the caller holds g_QueueLock.
static PJQueNode JQueTakeHead(void) {
    PJQueNode pNode = g_pQueueHead;
    if (pNode) {
        g_pQueueHead = pNode->pNext;
        if (!g_pQueueHead) g_pQueueTail = NULL;
        --g_QueueCount;
    }
    return pNode;
}

NTSTATUS JReadWrite(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    NTSTATUS ntStat;
    if (!JEnter(DeviceObject, Irp, __FUNCTION__, &ntStat)) return ntStat;
    if (JIsFilterDevice(DeviceObject)) return JTgtReadWrite((PFILTER_EXTENSION)DeviceObject->DeviceExtension, Irp);

    PDEVICE_EXTENSION pDevExt = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);
    ULONG_PTR information = 0;
    if (pStack->MajorFunction == IRP_MJ_READ) {
        JTRACE("IRP_MJ_READ");
        if (pStack->Parameters.Read.Length != sizeof(IrpRecord) || !Irp->AssociatedIrp.SystemBuffer) {
            ntStat = STATUS_INVALID_PARAMETER;
        } else {
            KIRQL irql;
            KeAcquireSpinLock(&g_QueueLock, &irql);
            PJQueNode pNode = JQueTakeHead();
            if (!pNode) {
                IoCsqInsertIrp(&pDevExt->CancelSafeQueue, Irp, NULL);
                KeReleaseSpinLock(&g_QueueLock, irql);
                IoReleaseRemoveLock(&pDevExt->Common.RemoveLock, Irp);
                return STATUS_PENDING;
            }
            KeReleaseSpinLock(&g_QueueLock, irql);
            RtlCopyMemory(Irp->AssociatedIrp.SystemBuffer, &pNode->Record, sizeof(IrpRecord));
            JQueFree(pNode);
            ntStat = STATUS_SUCCESS;
            information = sizeof(IrpRecord);
        }
    } else if (pStack->MajorFunction == IRP_MJ_WRITE) {
        // The reader has nothing to write to the control device.
        JTRACE("IRP_MJ_WRITE");
        ntStat = STATUS_INVALID_DEVICE_REQUEST;
    } else {
        DbgPrint("Jaskit, %s(): %s pStack->MajorFunction = 0x%X", __FUNCTION__, "Error unknown request!",
                 pStack->MajorFunction);
        ntStat = STATUS_INVALID_PARAMETER;
    }
    JCompleteIrp(Irp, ntStat, information);
    IoReleaseRemoveLock(&pDevExt->Common.RemoveLock, Irp);
    return ntStat;
}

NTSTATUS JDevCtl(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    NTSTATUS ntStat;
    if (!JEnter(DeviceObject, Irp, __FUNCTION__, &ntStat)) return ntStat;
    if (JIsFilterDevice(DeviceObject)) return JTgtDevCtl((PFILTER_EXTENSION)DeviceObject->DeviceExtension, Irp);

    PDEVICE_EXTENSION pDevExt = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);
    switch (pStack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_ATTACH_TARGET:
        ntStat = pStack->Parameters.DeviceIoControl.InputBufferLength == 0 ? STATUS_BUFFER_TOO_SMALL
                                                                           : JTgtCreateAndAttachDevice(pDevExt, Irp);
        break;
    case IOCTL_DETACH_TARGET:
        JTgtDetachAndDeleteDevice(pDevExt);
        ntStat = STATUS_SUCCESS;
        break;
    default: ntStat = STATUS_INVALID_DEVICE_REQUEST; break;
    }
    JCompleteIrp(Irp, ntStat, 0);
    IoReleaseRemoveLock(&pDevExt->Common.RemoveLock, Irp);
    return ntStat;
}

NTSTATUS JIntDevCtl(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    NTSTATUS ntStat;
    if (!JEnter(DeviceObject, Irp, __FUNCTION__, &ntStat)) return ntStat;
    if (JIsFilterDevice(DeviceObject)) return JTgtIntDevCtl((PFILTER_EXTENSION)DeviceObject->DeviceExtension, Irp);

    JTRACE("###");
    JCompleteIrp(Irp, STATUS_SUCCESS, 0);
    IoReleaseRemoveLock(JRemoveLock(DeviceObject), Irp);
    return STATUS_SUCCESS;
}

static VOID JFillRecord(IrpRecord* pRecord, PCWSTR pName, ULONG NameLength, const VOID* pData, ULONG DataLength,
                        ULONG ValidLength) {
    RtlZeroMemory(pRecord, sizeof(IrpRecord));
    pRecord->NameLength = NameLength;
    RtlCopyMemory(pRecord->Name, pName, NameLength);
    pRecord->DataLength = DataLength;
    if (pData && ValidLength) RtlCopyMemory(pRecord->Data, pData, ValidLength < DataLength ? ValidLength : DataLength);
}

NTSTATUS JTgtCompletePendedIrp(PCWSTR pName, ULONG NameLength, const VOID* pData, ULONG DataLength, ULONG ValidLength) {
    if (NameLength > JASKIT_MAX_NAME) {
        JTRACE("Error string data too big!");
        return STATUS_BUFFER_OVERFLOW;
    }
    if (DataLength > JASKIT_MAX_DATA) {
        JTRACE("Error data too big!");
        return STATUS_BUFFER_OVERFLOW;
    }
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        JTRACE("Error current IRQL not less or equal to DISPATCH_LEVEL!");
        return STATUS_UNSUCCESSFUL;
    }
    PDEVICE_OBJECT pControl = g_pControlDevice;
    if (!pControl) return STATUS_NO_SUCH_DEVICE;
    PDEVICE_EXTENSION pDevExt = (PDEVICE_EXTENSION)pControl->DeviceExtension;

    KIRQL irql;
    KeAcquireSpinLock(&g_QueueLock, &irql);
    PIRP pRead = IoCsqRemoveNextIrp(&pDevExt->CancelSafeQueue, NULL);
    if (!pRead) {
        JQueAdd(pName, NameLength, pData, DataLength, ValidLength);  // a refusal is traced only
        KeReleaseSpinLock(&g_QueueLock, irql);
        return STATUS_SUCCESS;
    }
    KeReleaseSpinLock(&g_QueueLock, irql);
    JFillRecord((IrpRecord*)pRead->AssociatedIrp.SystemBuffer, pName, NameLength, pData, DataLength, ValidLength);
    JCompleteIrp(pRead, STATUS_SUCCESS, sizeof(IrpRecord));
    return STATUS_SUCCESS;
}

BOOLEAN JQueAdd(PCWSTR pName, ULONG NameLength, const VOID* pData, ULONG DataLength, ULONG ValidLength) {
    if (!pName) {
        JTRACE("Error string function name is NULL!");
        return FALSE;
    }
    if (g_QueueCount > JASKIT_MAX_QUEUE) {
        DbgPrint("%s: Error queue too long! (Max. queue: %d)", __FUNCTION__, JASKIT_MAX_QUEUE);
        return FALSE;
    }
    PJQueNode pNode = (PJQueNode)ExAllocatePoolWithTag(NonPagedPool, sizeof(JQueNode), JASKIT_POOL_TAG);
    if (!pNode) {
        DbgPrint("%s: Error allocating buffer!", __FUNCTION__);
        return FALSE;
    }
    JFillRecord(&pNode->Record, pName, NameLength, pData, DataLength, ValidLength);
    pNode->pNext = NULL;
    if (g_pQueueTail) {
        g_pQueueTail->pNext = pNode;
    } else {
        g_pQueueHead = pNode;
    }
    g_pQueueTail = pNode;
    ++g_QueueCount;
    return TRUE;
}

PJQueNode JQueRemove(void) {
    KIRQL irql;
    KeAcquireSpinLock(&g_QueueLock, &irql);
    PJQueNode pNode = JQueTakeHead();
    KeReleaseSpinLock(&g_QueueLock, irql);
    return pNode;
}

VOID JQueFree(PJQueNode pNode) { ExFreePoolWithTag(pNode, JASKIT_POOL_TAG); }

VOID JQueClear(void) {
    PJQueNode pNode;
    while ((pNode = JQueRemove()) != NULL) JQueFree(pNode);
}

VOID JQueInit(void) {
    g_pQueueHead = NULL;
    g_pQueueTail = NULL;
    g_QueueCount = 0;
    KeInitializeSpinLock(&g_QueueLock);
}

VOID JCancelPendedIrps(PDEVICE_EXTENSION pDevExt, PFILE_OBJECT pFileObject, NTSTATUS ntStat) {
    PIRP pIrp;
    while ((pIrp = IoCsqRemoveNextIrp(&pDevExt->CancelSafeQueue, pFileObject)) != NULL) JCompleteIrp(pIrp, ntStat, 0);
}

static VOID JCsqInsertIrp(PIO_CSQ Csq, PIRP Irp) {
    PDEVICE_EXTENSION pDevExt = CONTAINING_RECORD(Csq, DEVICE_EXTENSION, CancelSafeQueue);
    InsertTailList(&pDevExt->PendingReadList, &Irp->Tail.Overlay.ListEntry);
}

static VOID JCsqRemoveIrp(PIO_CSQ Csq, PIRP Irp) {
    (void)Csq;
    RemoveEntryList(&Irp->Tail.Overlay.ListEntry);
}

static PIRP JCsqPeekNextIrp(PIO_CSQ Csq, PIRP Irp, PVOID PeekContext) {
    PDEVICE_EXTENSION pDevExt = CONTAINING_RECORD(Csq, DEVICE_EXTENSION, CancelSafeQueue);
    PLIST_ENTRY pHead = &pDevExt->PendingReadList;
    for (PLIST_ENTRY pEntry = Irp ? Irp->Tail.Overlay.ListEntry.Flink : pHead->Flink; pEntry != pHead;
         pEntry = pEntry->Flink) {
        PIRP pNext = CONTAINING_RECORD(pEntry, IRP, Tail.Overlay.ListEntry);
        if (!PeekContext || IoGetCurrentIrpStackLocation(pNext)->FileObject == (PFILE_OBJECT)PeekContext) return pNext;
    }
    return NULL;
}

static VOID JCsqAcquireLock(PIO_CSQ Csq, PKIRQL Irql) {
    KeAcquireSpinLock(&CONTAINING_RECORD(Csq, DEVICE_EXTENSION, CancelSafeQueue)->CsqLock, Irql);
}

static VOID JCsqReleaseLock(PIO_CSQ Csq, KIRQL Irql) {
    KeReleaseSpinLock(&CONTAINING_RECORD(Csq, DEVICE_EXTENSION, CancelSafeQueue)->CsqLock, Irql);
}

static VOID JCsqCompleteCanceledIrp(PIO_CSQ Csq, PIRP Irp) {
    (void)Csq;
    JCompleteIrp(Irp, STATUS_CANCELLED, 0);
}
