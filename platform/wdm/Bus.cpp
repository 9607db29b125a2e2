/*
 * Simulates a plug-and-play bus on which each node is a physical device object, tied through its
 * extension to a Node record, with drivers' devices stacked above it. Adding a node creates that
 * device, lets a driver attach to it and sends the start request; a failure on the way takes the
 * device down again. Plug-and-play and power requests enter at the top of the stack, and those
 * that come down to the physical device are logged under the node's lock and completed. A node id
 * is an index into m_nodes, where removed nodes keep their entry, so ids are not reused.
 */
#include "platform/wdm/Bus.h"

#include "platform/wdm/Kernel.h"

#include <cstdio>

namespace wdm {

struct Bus::Node {
    PDEVICE_OBJECT Pdo = nullptr;
    std::unique_ptr<SerialPort> Port;  // outlives its device, which open handles may keep
    // Once set, Pdo has been deleted and must not be used.
    bool Removed = false;
    std::thread StartThread;
    // Guards the two lists below, which requests may extend while another thread reads them.
    mutable std::mutex Lock;
    std::vector<UCHAR> Pnp;
    std::vector<UCHAR> Power;
};

namespace {

// The request may be gone once it is completed, so the status to return comes from the argument
// and not from irp.
NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace

Bus::Bus() {
    Kernel& kernel = Kernel::Current();
    m_busDriver = kernel.StartBuiltinDriver(u"\\Driver\\SimBus", DriverEntry);
    m_serialDriver = kernel.StartBuiltinDriver(u"\\Driver\\Serial", SerialPort::DriverEntry);
}

Bus::~Bus() {
    for (NodeId id = 0; id < (NodeId)m_nodes.size(); ++id)
        if (!m_nodes[id]->Removed) RemoveNode(id, Removal::Orderly);
    Kernel& kernel = Kernel::Current();
    // The serial driver goes first, as its devices sit on those of the bus driver. If it cannot be
    // unloaded, the bus driver stays loaded too.
    if (kernel.UnloadDriver(m_serialDriver) != STATUS_SUCCESS || kernel.UnloadDriver(m_busDriver) != STATUS_SUCCESS)
        std::fprintf(stderr, "wdm::Bus: a device outlives the bus (a handle still open?)\n");
}

NTSTATUS Bus::DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (PDRIVER_DISPATCH& dispatch : driver->MajorFunction) dispatch = DispatchPdo;
    return STATUS_SUCCESS;
}

NTSTATUS Bus::DispatchPdo(PDEVICE_OBJECT device, PIRP irp) {
    auto* ext = static_cast<PdoExtension*>(device->DeviceExtension);
    Node* node = ext->Owner;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_POWER) {
        {
            // The entry is made before completion, so a sender that wakes finds it in the list,
            // and the lock is released first so that no completion code runs under it.
            std::lock_guard lock(node->Lock);
            node->Power.push_back(stack->MinorFunction);
        }
        // Has to come before the completion, after which irp is no longer ours.
        PoStartNextPowerIrp(irp);
        return Complete(irp, STATUS_SUCCESS);
    }
    if (stack->MajorFunction != IRP_MJ_PNP) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    {
        std::lock_guard lock(node->Lock);
        node->Pnp.push_back(stack->MinorFunction);
    }
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        if (ext->Parent->m_startLater) {
            // The mark must be set before the thread can complete the request, and it obliges this
            // routine to return STATUS_PENDING. From the next line on, irp belongs to the thread.
            IoMarkIrpPending(irp);
            node->StartThread = std::thread([irp] { Complete(irp, STATUS_SUCCESS); });
            return STATUS_PENDING;
        }
        return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL: return Complete(irp, STATUS_SUCCESS);
    default: return Complete(irp, irp->IoStatus.Status);  // not handled: the status stays as sent
    }
}

Bus::Node& Bus::At(NodeId node) const {
    // The -1 of a failed add ends here too, but the id of a removed node passes, so callers check
    // Removed where it matters.
    if (node < 0 || node >= (NodeId)m_nodes.size()) KeBugCheckEx(0xF3, (ULONG_PTR)node, 0, 0, 0);
    return *m_nodes[node];
}

Bus::NodeId Bus::CreateNode(NTSTATUS* status) {
    auto node = std::make_unique<Node>();
    *status =
        IoCreateDevice(m_busDriver, sizeof(PdoExtension), nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &node->Pdo);
    if (!NT_SUCCESS(*status)) return -1;
    auto* ext = static_cast<PdoExtension*>(node->Pdo->DeviceExtension);
    // This raw pointer stays good when m_nodes grows, because the vector moves only the unique_ptr
    // and not the Node.
    ext->Owner = node.get();
    ext->Parent = this;
    // Drivers cannot attach to a device while this flag is set, and it is cleared by hand for
    // devices created outside DriverEntry.
    node->Pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    m_nodes.push_back(std::move(node));
    return (NodeId)m_nodes.size() - 1;
}

Bus::NodeId Bus::AddNode(PDRIVER_OBJECT driver, NTSTATUS* status) {
    NodeId id = CreateNode(status);
    if (id < 0) return -1;
    Node& node = At(id);
    *status = driver->DriverExtension->AddDevice ? driver->DriverExtension->AddDevice(driver, node.Pdo)
                                                 : STATUS_NOT_SUPPORTED;
    // Called even when AddDevice failed, since the physical device exists by now and has to be
    // deleted.
    return StartOrUndo(id, status);
}

Bus::NodeId Bus::StartOrUndo(NodeId id, NTSTATUS* status) {
    Node& node = At(id);
    if (NT_SUCCESS(*status)) *status = SendPnp(id, IRP_MN_START_DEVICE);
    if (NT_SUCCESS(*status)) return id;
    // The remove request lets attached drivers take down their own devices. If AddDevice failed
    // before attaching anything, there is nobody to tell.
    if (node.Pdo->AttachedDevice) SendPnp(id, IRP_MN_REMOVE_DEVICE);
    IoDeleteDevice(node.Pdo);
    node.Removed = true;
    return -1;
}

Bus::NodeId Bus::AddSerialPort(int index, SerialIo io, NTSTATUS* status) {
    NodeId id = CreateNode(status);
    if (id < 0) return -1;
    Node& node = At(id);
    node.Port = std::make_unique<SerialPort>(index, io);
    *status = node.Port->AddDevice(m_serialDriver, node.Pdo);
    return StartOrUndo(id, status);
}

SerialPort& Bus::Port(NodeId node) {
    Node& n = At(node);
    if (!n.Port) KeBugCheckEx(0xF3, (ULONG_PTR)node, 1, 0, 0);
    return *n.Port;
}

NTSTATUS Bus::SendPnp(NodeId node, UCHAR minor) {
    Node& n = At(node);
    IoRequest::Spec spec;
    spec.Major = IRP_MJ_PNP;
    spec.Minor = minor;
    // This status comes back when no driver handles the minor function, as the physical device
    // completes unknown ones with the status they carry.
    spec.InitialStatus = STATUS_NOT_SUPPORTED;
    std::unique_ptr<IoRequest> request = IoRequest::Send(n.Pdo, std::move(spec));
    if (!request) return STATUS_INSUFFICIENT_RESOURCES;
    request->WaitForever();
    // The waiter can wake while the thread is still returning from the completion. Joining also
    // leaves StartThread free for the next start: assigning to a joinable std::thread ends the
    // process.
    if (n.StartThread.joinable()) n.StartThread.join();
    return request->Status();
}

std::unique_ptr<IoRequest> Bus::SendPower(NodeId node, UCHAR minor) {
    IoRequest::Spec spec;
    spec.Major = IRP_MJ_POWER;
    spec.Minor = minor;
    spec.InitialStatus = STATUS_NOT_SUPPORTED;
    spec.PowerType = DevicePowerState;
    spec.PowerState.DeviceState = PowerDeviceD0;
    std::unique_ptr<IoRequest> request = IoRequest::Send(At(node).Pdo, std::move(spec));
    if (request) request->WaitForever();
    return request;
}

NTSTATUS Bus::RemoveNode(NodeId node, Removal how) {
    Node& n = At(node);
    if (n.Removed) return STATUS_NO_SUCH_DEVICE;
    if (how == Removal::Surprise) SendPnp(node, IRP_MN_SURPRISE_REMOVAL);
    NTSTATUS status = SendPnp(node, IRP_MN_REMOVE_DEVICE);
    // The node is gone whatever status the remove request returned, and a second removal gets
    // STATUS_NO_SUCH_DEVICE.
    IoDeleteDevice(n.Pdo);
    n.Removed = true;
    return status;
}

std::vector<UCHAR> Bus::PnpSeen(NodeId node) const {
    Node& n = At(node);
    std::lock_guard lock(n.Lock);
    // The copy is made before the lock is released.
    return n.Pnp;
}

std::vector<UCHAR> Bus::PowerSeen(NodeId node) const {
    Node& n = At(node);
    std::lock_guard lock(n.Lock);
    return n.Power;
}

}  // namespace wdm
