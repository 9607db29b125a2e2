// Serial device-control requests on the filter: set requests are recorded with their input
// before they go down, get requests with their output once the device has filled it.

#include "driver/jaskit.h"

typedef enum _JCTL_KIND { JCtlSet, JCtlNameOnly, JCtlGet } JCTL_KIND;

typedef struct _JCTL_ENTRY {
    ULONG Code;
    JCTL_KIND Kind;
    PCWSTR Name;
    ULONG NameLength;
    const char* TraceName;
} JCTL_ENTRY;

#define JCTL_TRACED(code, kind, name, trace) \
    { (code), (kind), u"" name, sizeof(u"" name) - sizeof(WCHAR), (trace) }
#define JCTL(code, kind, name) JCTL_TRACED(code, kind, name, name)

static const JCTL_ENTRY kSerialCtls[] = {
    JCTL(IOCTL_SERIAL_SET_BAUD_RATE, JCtlSet, "IOCTL_SERIAL_SET_BAUD_RATE"),
    JCTL(IOCTL_SERIAL_SET_QUEUE_SIZE, JCtlSet, "IOCTL_SERIAL_SET_QUEUE_SIZE"),
    JCTL(IOCTL_SERIAL_SET_LINE_CONTROL, JCtlSet, "IOCTL_SERIAL_SET_LINE_CONTROL"),
    JCTL(IOCTL_SERIAL_SET_TIMEOUTS, JCtlSet, "IOCTL_SERIAL_SET_TIMEOUTS"),
    JCTL(IOCTL_SERIAL_GET_TIMEOUTS, JCtlGet, "IOCTL_SERIAL_GET_TIMEOUTS"),
    JCTL(IOCTL_SERIAL_SET_DTR, JCtlSet, "IOCTL_SERIAL_SET_DTR"),
    JCTL(IOCTL_SERIAL_CLR_DTR, JCtlNameOnly, "IOCTL_SERIAL_CLR_DTR"),
    JCTL(IOCTL_SERIAL_SET_RTS, JCtlSet, "IOCTL_SERIAL_SET_RTS"),
    JCTL(IOCTL_SERIAL_CLR_RTS, JCtlNameOnly, "IOCTL_SERIAL_CLR_RTS"),
    JCTL(IOCTL_SERIAL_GET_WAIT_MASK, JCtlGet, "IOCTL_SERIAL_GET_WAIT_MASK"),
    JCTL(IOCTL_SERIAL_SET_WAIT_MASK, JCtlSet, "IOCTL_SERIAL_SET_WAIT_MASK"),
    JCTL(IOCTL_SERIAL_WAIT_ON_MASK, JCtlNameOnly, "IOCTL_SERIAL_WAIT_ON_MASK"),
    JCTL(IOCTL_SERIAL_PURGE, JCtlNameOnly, "IOCTL_SERIAL_PURGE"),
    JCTL(IOCTL_SERIAL_GET_BAUD_RATE, JCtlGet, "IOCTL_SERIAL_GET_BAUD"),
    JCTL(IOCTL_SERIAL_GET_LINE_CONTROL, JCtlGet, "IOCTL_SERIAL_GET_LINE_CONTROL"),
    JCTL(IOCTL_SERIAL_GET_CHARS, JCtlGet, "IOCTL_SERIAL_GET_CHARS"),
    JCTL(IOCTL_SERIAL_SET_CHARS, JCtlSet, "IOCTL_SERIAL_SET_CHARS"),
    JCTL(IOCTL_SERIAL_GET_HANDFLOW, JCtlGet, "IOCTL_SERIAL_GET_HANDFLOW"),
    JCTL(IOCTL_SERIAL_SET_HANDFLOW, JCtlSet, "IOCTL_SERIAL_SET_HANDFLOW"),
    JCTL(IOCTL_SERIAL_GET_COMMSTATUS, JCtlGet, "IOCTL_SERIAL_GET_COMMSTATUS"),
    JCTL_TRACED(IOCTL_SERIAL_CONFIG_SIZE, JCtlNameOnly, "IOCTL_SERIAL_CONFIG_SIZE", "IOCTL_SERIAL_SERIAL_CONFIG_SIZE"),
};

static const JCTL_ENTRY kInternalSerialCtls[] = {
    JCTL(IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE, JCtlNameOnly, "IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE"),
    JCTL(IOCTL_SERIAL_INTERNAL_CANCEL_WAIT_WAKE, JCtlNameOnly, "IOCTL_SERIAL_INTERNAL_CANCEL_WAIT_WAKE"),
    JCTL(IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS, JCtlNameOnly, "IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS"),
    JCTL(IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS, JCtlNameOnly, "IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS"),
};

static const WCHAR kUnknownCtlName[] = u"IOCTL_SERIAL_UNKNOWN";

static const JCTL_ENTRY* JFindCtl(const JCTL_ENTRY* pTable, ULONG Count, ULONG Code) {
    for (ULONG i = 0; i < Count; ++i)
        if (pTable[i].Code == Code) return &pTable[i];
    return NULL;
}

#define JCOUNT(table) (ULONG)(sizeof(table) / sizeof((table)[0]))

// Records a set request's input, then passes it on.
static NTSTATUS JTgtDevCtlSet(PFILTER_EXTENSION pFltExt, const JCTL_ENTRY* pCtl, PIRP Irp) {
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);
    ULONG length = pStack->Parameters.DeviceIoControl.InputBufferLength;
    return JTgtRecordAndPass(pFltExt, Irp, pCtl->Name, pCtl->NameLength, JTgtSystemBuffer(pStack->DeviceObject, Irp),
                             length, length);
}

static NTSTATUS JTgtDevCtlCompletion(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    if (Irp->PendingReturned) IoMarkIrpPending(Irp);
    if (!Context) return STATUS_SUCCESS;
    PFILTER_EXTENSION pFltExt = (PFILTER_EXTENSION)Context;
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);
    const JCTL_ENTRY* pCtl =
        JFindCtl(kSerialCtls, JCOUNT(kSerialCtls), pStack->Parameters.DeviceIoControl.IoControlCode);
    PCWSTR pName = pCtl ? pCtl->Name : kUnknownCtlName;
    ULONG nameLength = pCtl ? pCtl->NameLength : sizeof(kUnknownCtlName) - sizeof(WCHAR);
    ULONG length = pStack->Parameters.DeviceIoControl.OutputBufferLength;
    const VOID* pData = JTgtSystemBuffer(DeviceObject, Irp);
    // Recorded before the lock goes: a removal waits for this record.
    JTgtCompletePendedIrp(pName, nameLength, pData, pData ? length : 0, JTgtDelivered(Irp, length));
    IoReleaseRemoveLock(&pFltExt->Common.RemoveLock, Irp);
    return STATUS_SUCCESS;
}

// Passes a get request down; its completion records the output.
static NTSTATUS JTgtDevCtlGet(PFILTER_EXTENSION pFltExt, PIRP Irp) {
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, JTgtDevCtlCompletion, pFltExt, TRUE, TRUE, TRUE);
    return IoCallDriver(pFltExt->TargetLowerDeviceObject, Irp);
}

NTSTATUS JTgtDevCtl(PFILTER_EXTENSION pFltExt, PIRP Irp) {
    PIO_STACK_LOCATION pStack = IoGetCurrentIrpStackLocation(Irp);
    ULONG code = pStack->Parameters.DeviceIoControl.IoControlCode;
    const JCTL_ENTRY* pCtl = JFindCtl(kSerialCtls, JCOUNT(kSerialCtls), code);
    if (pCtl) {
        DbgPrint("Jaskit, %s(): Ctl code: %s", __FUNCTION__, pCtl->TraceName);
        switch (pCtl->Kind) {
        case JCtlGet: return JTgtDevCtlGet(pFltExt, Irp);
        case JCtlSet: return JTgtDevCtlSet(pFltExt, pCtl, Irp);
        default: return JTgtRecordAndPass(pFltExt, Irp, pCtl->Name, pCtl->NameLength, NULL, 0, 0);
        }
    }
    DbgPrint("Jaskit, %s(): %s pStack->Parameters.DeviceIoControl.IoControlCode = 0x%X", __FUNCTION__,
             "Unknown Ctl code!", code);
    // The input when there is one; else the output's length, whose bytes the device has not
    // written yet and so are recorded as zeros.
    ULONG inLength = pStack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outLength = pStack->Parameters.DeviceIoControl.OutputBufferLength;
    const VOID* pData = JTgtSystemBuffer(pStack->DeviceObject, Irp);
    if (inLength) return JTgtRecordAndPass(pFltExt, Irp, JNAME(kUnknownCtlName), pData, inLength, inLength);
    return JTgtRecordAndPass(pFltExt, Irp, JNAME(kUnknownCtlName), pData, outLength, 0);
}

NTSTATUS JTgtIntDevCtl(PFILTER_EXTENSION pFltExt, PIRP Irp) {
    ULONG code = IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceIoControl.IoControlCode;
    const JCTL_ENTRY* pCtl = JFindCtl(kInternalSerialCtls, JCOUNT(kInternalSerialCtls), code);
    if (!pCtl) {
        JTRACE("Unknown internal device control request!");
        return JTgtPass(pFltExt, Irp);
    }
    DbgPrint("Jaskit, %s(): %s", __FUNCTION__, pCtl->TraceName);
    return JTgtRecordAndPass(pFltExt, Irp, pCtl->Name, pCtl->NameLength, NULL, 0, 0);
}
