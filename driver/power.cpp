// Power requests on both devices: traced and passed down unchanged.

#include "driver/jaskit.h"

NTSTATUS JPower(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    DbgPrint("Jaskit, %s(): Pointer to device object = %p", __FUNCTION__, (void*)DeviceObject);
    NTSTATUS ntStat = IoAcquireRemoveLock(JRemoveLock(DeviceObject), Irp);
    if (!NT_SUCCESS(ntStat)) {
        JTRACE_STATUS("Error acquire remove lock!", ntStat);
        PoStartNextPowerIrp(Irp);  // the next power request must not wait for this one
        if (!JIsFilterDevice(DeviceObject)) {
            JCompleteIrp(Irp, ntStat, 0);
            return ntStat;
        }
        IoSkipCurrentIrpStackLocation(Irp);  // a filter on its way out passes it on
        return PoCallDriver(JLowerDevice(DeviceObject), Irp);
    }
    switch (IoGetCurrentIrpStackLocation(Irp)->MinorFunction) {
    case IRP_MN_WAIT_WAKE: JTRACE("IRP_MN_WAIT_WAKE"); break;
    case IRP_MN_POWER_SEQUENCE: JTRACE("IRP_MN_POWER_SEQUENCE"); break;
    case IRP_MN_SET_POWER: JTRACE("IRP_MN_SET_POWER"); break;
    case IRP_MN_QUERY_POWER: JTRACE("IRP_MN_QUERY_POWER"); break;
    default: JTRACE("Unknown power request!"); break;
    }
    PoStartNextPowerIrp(Irp);
    IoSkipCurrentIrpStackLocation(Irp);
    ntStat = PoCallDriver(JLowerDevice(DeviceObject), Irp);
    IoReleaseRemoveLock(JRemoveLock(DeviceObject), Irp);
    return ntStat;
}
