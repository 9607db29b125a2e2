#pragma once

// wdm::Bus: the simulated plug-and-play side. It enumerates device nodes (a physical device
// object of its own, with the stack that drivers build on it), calls a driver's AddDevice for a
// node and starts it, adds and removes serial ports (wdm::SerialPort), and sends plug-and-play
// and power requests to the top of a node's stack. The physical devices complete what reaches
// them and remember the minor functions they saw.
//
// Construct it after wdm::Kernel and destroy it before; destruction removes every node left.
// One thread at a time drives a node's plug and play; I/O may run on any thread meanwhile.

#include "platform/wdm/File.h"
#include "platform/wdm/SerialPort.h"
#include "platform/wdm/Wdm.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wdm {

enum class Removal { Orderly, Surprise };

class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    using NodeId = int;

    // A node for driver: AddDevice, then the start request. Returns the node, or -1 with
    // *status set when AddDevice or the start failed (the node is then removed again).
    NodeId AddNode(PDRIVER_OBJECT driver, NTSTATUS* status);
    // A serial port node; the port's index gives its names ("\Device\Serial<index>").
    NodeId AddSerialPort(int index, SerialIo io, NTSTATUS* status);
    SerialPort& Port(NodeId node);

    // Sends a plug-and-play request to the top of the node's stack and waits for it.
    NTSTATUS SendPnp(NodeId node, UCHAR minor);
    // Sends a power request to the top of the node's stack and waits for it.
    std::unique_ptr<IoRequest> SendPower(NodeId node, UCHAR minor);
    // Removes the node: a surprise removal first when asked, then the remove request; the
    // physical device goes last. Returns the status of the remove request.
    NTSTATUS RemoveNode(NodeId node, Removal how);

    // The physical device's view: minor functions of the requests that reached it.
    std::vector<UCHAR> PnpSeen(NodeId node) const;
    std::vector<UCHAR> PowerSeen(NodeId node) const;
    // The physical device completes later starts from another thread (STATUS_PENDING first).
    void CompleteStartsLater(bool later) { m_startLater = later; }

private:
    struct Node;
    struct PdoExtension {
        Node* Owner;
        Bus* Parent;
    };

    static NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING);
    static NTSTATUS DispatchPdo(PDEVICE_OBJECT device, PIRP irp);
    Node& At(NodeId node) const;
    NodeId CreateNode(NTSTATUS* status);
    // Starts a node whose AddDevice gave *status; a failure removes the node again.
    NodeId StartOrUndo(NodeId node, NTSTATUS* status);

    PDRIVER_OBJECT m_busDriver = nullptr;
    PDRIVER_OBJECT m_serialDriver = nullptr;
    std::vector<std::unique_ptr<Node>> m_nodes;
    bool m_startLater = false;
};

}  // namespace wdm
