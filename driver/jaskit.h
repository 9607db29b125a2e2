#pragma once

// Jaskit: a filter driver that records every request passing through one serial device.
//
// Two kinds of device object:
//   - the control device "\Device\Jaskit" (link "\DosDevices\Global\Jaskit"), created for the
//     device node the driver is installed on, open only to the system and administrators. A
//     reader attaches the filter to a serial device through it, detaches it, and reads one
//     IrpRecord per recorded request;
//   - at most one unnamed filter device on top of the monitored serial device. It records each
//     request (through JTgtCompletePendedIrp) and passes it on unchanged.
// A record goes straight into the oldest waiting read of the reader, or into a first-in
// first-out queue of at most 501 records.
//
// Every dispatch routine holds its device's remove lock until the work it protects is done:
// until the lower driver has been called, or until the completion routine has made its record.

#include "platform/wdm/NtSerial.h"
#include "platform/wdm/Wdm.h"

#define JASKIT_MAX_NAME 512
#define JASKIT_MAX_DATA 65535
#define JASKIT_MAX_QUEUE 500  // a record is refused while more than this many wait: 501 fit

// Pool tag "AdEk", built from bytes (a multi-character literal's value is the compiler's).
#define JASKIT_POOL_TAG ((ULONG)'A' | (ULONG)'d' << 8 | (ULONG)'E' << 16 | (ULONG)'k' << 24)

#define IOCTL_ATTACH_TARGET CTL_CODE(FILE_DEVICE_UNKNOWN, 0x888, METHOD_BUFFERED, FILE_ANY_ACCESS)  // 0x222220
#define IOCTL_DETACH_TARGET CTL_CODE(FILE_DEVICE_UNKNOWN, 0x889, METHOD_BUFFERED, FILE_ANY_ACCESS)  // 0x222224
static_assert(IOCTL_ATTACH_TARGET == 0x222220 && IOCTL_DETACH_TARGET == 0x222224, "the reader's control codes");

// The unit handed to the reader: 66,056 bytes, little-endian, zero past the lengths.
//
//   0      4         516       520                      66,056
//   +------+---------+---------+------------------------+
//   | Name | Name    | Data    | Data                   |
//   | Len  | (UTF-16)| Length  | (the request's bytes)  |
//   +------+---------+---------+------------------------+
typedef struct _IrpRecord {
    ULONG NameLength;  // bytes, at most 512
    WCHAR Name[JASKIT_MAX_NAME / sizeof(WCHAR)];
    ULONG DataLength;  // bytes, at most 65,535
    UCHAR Data[65536];
} IrpRecord;

static_assert(sizeof(IrpRecord) == 66056, "the reader reads records of 66,056 bytes");
static_assert(offsetof(IrpRecord, Name) == 4 && offsetof(IrpRecord, DataLength) == 516 &&
                  offsetof(IrpRecord, Data) == 520,
              "record layout");

typedef struct _JQueNode {
    IrpRecord Record;
    struct _JQueNode* pNext;
} JQueNode, *PJQueNode;

typedef enum _JDEVICE_KIND { JControlDevice = 1, JFilterDevice = 2 } JDEVICE_KIND;

// Both extensions begin alike, so that a dispatch routine can take the device's remove lock
// before it knows which device it serves.
typedef struct _JCOMMON_EXTENSION {
    JDEVICE_KIND Kind;
    IO_REMOVE_LOCK RemoveLock;
} JCOMMON_EXTENSION, *PJCOMMON_EXTENSION;

// The control device's extension.
typedef struct _DEVICE_EXTENSION {
    JCOMMON_EXTENSION Common;
    PDEVICE_OBJECT LowerDeviceObject;  // below the control device in its own stack
    PVOID FilterDeviceObject;          // the filter; whoever swaps it out removes it
    PDRIVER_OBJECT DriverObject;
    LIST_ENTRY PendingReadList;  // reads waiting for a record
    IO_CSQ CancelSafeQueue;      // over PendingReadList
    KSPIN_LOCK CsqLock;
} DEVICE_EXTENSION, *PDEVICE_EXTENSION;

// The filter device's extension: its own remove lock, so that a detach waits for the
// filter's requests in flight and the control device stays usable after the filter is gone.
typedef struct _FILTER_EXTENSION {
    JCOMMON_EXTENSION Common;
    PDEVICE_OBJECT TargetLowerDeviceObject;  // below the filter in the target's stack
    PDEVICE_EXTENSION ControlExtension;
} FILTER_EXTENSION, *PFILTER_EXTENSION;

// Traces.
#define JTRACE(text) DbgPrint("Jaskit, %s(): %s", __FUNCTION__, (text))
#define JTRACE_STATUS(text, status) DbgPrint("Jaskit, %s(): %s ntStat = 0x%X", __FUNCTION__, (text), (ULONG)(status))

extern PDEVICE_OBJECT g_pControlDevice;

// jaskit.cpp
// The module's one export; everything else stays inside it.
extern "C" __attribute__((visibility("default"))) DRIVER_INITIALIZE DriverEntry;
DRIVER_UNLOAD JUnload;
DRIVER_ADD_DEVICE JAddDevice;
DRIVER_DISPATCH JForward;
DRIVER_DISPATCH JCreateClose;
DRIVER_DISPATCH JReadWrite;
DRIVER_DISPATCH JDevCtl;
DRIVER_DISPATCH JIntDevCtl;

// Takes the device's remove lock with the request as tag: TRUE when held. Otherwise traces and
// disposes of the request (on the control device: completed with the lock's status; on a
// filter being removed: passed on unchanged) and *pStatus is what the dispatch returns.
BOOLEAN JEnter(PDEVICE_OBJECT DeviceObject, PIRP Irp, const char* pRoutine, NTSTATUS* pStatus);
BOOLEAN JIsFilterDevice(PDEVICE_OBJECT DeviceObject);
// The device below DeviceObject in its stack, and its remove lock (either kind of device).
PDEVICE_OBJECT JLowerDevice(PDEVICE_OBJECT DeviceObject);
PIO_REMOVE_LOCK JRemoveLock(PDEVICE_OBJECT DeviceObject);
// Removes the control device: the filter first, then the waiting reads (completed with
// STATUS_DELETE_PENDING) and every queued record, then the device, its link and its attachment.
VOID JDeleteControlDevice(PDEVICE_OBJECT DeviceObject);
VOID JCompleteIrp(PIRP Irp, NTSTATUS ntStat, ULONG_PTR Information);

// Delivers one record: to the oldest waiting read, or into the queue. ValidLength of the
// DataLength bytes come from pData; the rest of the record's data is zero. STATUS_BUFFER_OVERFLOW
// (nothing recorded) when the name or the data is too long for a record. Safe at DISPATCH_LEVEL.
NTSTATUS JTgtCompletePendedIrp(PCWSTR pName, ULONG NameLength, const VOID* pData, ULONG DataLength, ULONG ValidLength);
// Appends a record to the queue; the caller holds g_QueueLock. FALSE when refused.
BOOLEAN JQueAdd(PCWSTR pName, ULONG NameLength, const VOID* pData, ULONG DataLength, ULONG ValidLength);
PJQueNode JQueRemove(void);
VOID JQueFree(PJQueNode pNode);
VOID JQueClear(void);
VOID JQueInit(void);
// Completes every waiting read (of one file object, or all for none) with ntStat.
VOID JCancelPendedIrps(PDEVICE_EXTENSION pDevExt, PFILE_OBJECT pFileObject, NTSTATUS ntStat);

// sioreq.cpp: the filter device.
NTSTATUS JTgtCreateAndAttachDevice(PDEVICE_EXTENSION pDevExt, PIRP Irp);
VOID JTgtDetachAndDeleteDevice(PDEVICE_EXTENSION pDevExt);
NTSTATUS JTgtForward(PFILTER_EXTENSION pFltExt, PIRP Irp);
NTSTATUS JTgtCreateClose(PFILTER_EXTENSION pFltExt, PIRP Irp);
NTSTATUS JTgtReadWrite(PFILTER_EXTENSION pFltExt, PIRP Irp);
// Passes the request on unchanged and then releases the filter's remove lock.
NTSTATUS JTgtPass(PFILTER_EXTENSION pFltExt, PIRP Irp);
// Records the request before it goes down (DataLength bytes, of which ValidLength come from
// pData; no data at all without a buffer), then passes it on.
NTSTATUS JTgtRecordAndPass(PFILTER_EXTENSION pFltExt, PIRP Irp, PCWSTR pName, ULONG NameLength, const VOID* pData,
                           ULONG DataLength, ULONG ValidLength);
// Bytes of a completed request that the device delivered, at most Length.
ULONG JTgtDelivered(PIRP Irp, ULONG Length);
// The request's system buffer when it has one (buffered transfer), else none.
const VOID* JTgtSystemBuffer(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// sioctl.cpp: serial device-control requests on the filter.
NTSTATUS JTgtDevCtl(PFILTER_EXTENSION pFltExt, PIRP Irp);
NTSTATUS JTgtIntDevCtl(PFILTER_EXTENSION pFltExt, PIRP Irp);

// pnp.cpp, power.cpp
DRIVER_DISPATCH JPnp;
DRIVER_DISPATCH JPower;

// A record name: a UTF-16 literal and its length in bytes, without the terminator.
#define JNAME(literal) (literal), (ULONG)(sizeof(literal) - sizeof(WCHAR))
