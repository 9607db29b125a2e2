// The object manager: device objects, names and links, device stacks, reference counts.

#include "platform/wdm/KernelImpl.h"

#include <algorithm>
#include <new>

namespace wdm {
namespace {

// Keeps the simulated kernel's devices, names, links, stacks and reference counts in the one
// Kernel::Impl, guarded by its objects mutex. Names are normalised before they are stored or
// looked up, so different spellings of a DOS name meet in one table. A device is freed when it is
// both marked for deletion and unreferenced; delete, detach and dereference therefore all end in
// FreeDeviceIfUnused. An attached upper device and a file object each hold a reference on the
// device beneath them, which keeps it alive after its own driver deletes it.
Kernel::Impl& K() { return Kernel::Current().impl(); }

// Length counts bytes, so it is halved to characters; the text needs no terminator.
std::u16string ToString(PCUNICODE_STRING name) { return std::u16string(name->Buffer, name->Length / sizeof(WCHAR)); }

bool StartsWith(const std::u16string& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// Reads the discretionary part of a descriptor in the form "D:P(A;;GA;;;SY)(A;;GA;;;BA)":
// allow entries only, trustees SY (system), BA (administrators), BU (users) and WD (everyone).
bool ParseSddl(std::u16string_view sddl, _DEVOBJ_EXTENSION* ext) {
    // Clears the three flags and then turns on those the entries name. For "D:P(A;;GA;;;SY)" the
    // entry is "A;;GA;;;SY", its last semicolon is at index 7, and the trustee is "SY", so system
    // alone may open the device. The rights field is not examined. On failure ext may be half
    // filled, so the caller has to drop it.
    std::u16string_view rest = sddl;
    if (rest.substr(0, 2) != u"D:") return false;
    rest.remove_prefix(2);
    if (!rest.empty() && rest[0] == u'P') rest.remove_prefix(1);
    // Access starts closed here, so a descriptor without entries admits nobody, unlike the open
    // defaults of a device without a descriptor.
    ext->AllowSystem = ext->AllowAdministrators = ext->AllowUsers = false;
    while (!rest.empty()) {
        if (rest[0] != u'(') return false;
        size_t close = rest.find(u')');
        if (close == std::u16string_view::npos) return false;
        std::u16string_view ace = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        size_t lastField = ace.rfind(u';');
        if (ace.substr(0, 2) != u"A;" || lastField == std::u16string_view::npos) return false;
        std::u16string_view trustee = ace.substr(lastField + 1);
        if (trustee == u"SY") {
            ext->AllowSystem = true;
        } else if (trustee == u"BA") {
            ext->AllowAdministrators = true;
        } else if (trustee == u"BU" || trustee == u"WD") {
            // Users or everyone includes the two narrower groups, so all three flags go on.
            ext->AllowSystem = ext->AllowAdministrators = ext->AllowUsers = true;
        } else {
            return false;
        }
    }
    ext->Secured = true;
    return true;
}

// Shared by both create calls; a null sddl leaves the open defaults. Everything that can fail
// comes before the device is linked into any list, so an early return leaves nothing to undo, and
// the unique_ptr frees ext.
NTSTATUS CreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING deviceName, DEVICE_TYPE type,
                      ULONG characteristics, PCUNICODE_STRING sddl, PDEVICE_OBJECT* deviceObject) {
    *deviceObject = nullptr;
    auto ext = std::make_unique<_DEVOBJ_EXTENSION>();
    if (sddl && !ParseSddl(std::u16string_view(sddl->Buffer, sddl->Length / sizeof(WCHAR)), ext.get()))
        return STATUS_INVALID_PARAMETER;
    if (deviceName && deviceName->Length) ext->Name = NormaliseName(ToString(deviceName));
    ext->ExtensionSize = extensionSize;

    Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    // Devices and links share one namespace. Checking both tables keeps a name from being a device
    // and a link at once, which ReferenceDeviceByName relies on.
    if (!ext->Name.empty() && (k.namedDevices.count(ext->Name) || k.links.count(ext->Name)))
        return STATUS_OBJECT_NAME_COLLISION;
    // The device object and the driver's extension share one block, so a single free releases
    // both. The extension starts right behind DEVICE_OBJECT and reaches the driver zeroed.
    void* memory = AllocateKernelPool(sizeof(DEVICE_OBJECT) + extensionSize, kDeviceTag);
    if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(memory, 0, sizeof(DEVICE_OBJECT) + extensionSize);
    auto* device = new (memory) DEVICE_OBJECT{};
    device->Type = IO_TYPE_DEVICE;
    device->DriverObject = driver;
    device->DeviceType = type;
    device->Characteristics = characteristics;
    // The driver clears this flag itself once its extension is ready, as SerialPort::AddDevice
    // does.
    device->Flags = DO_DEVICE_INITIALIZING;
    device->StackSize = 1;
    device->DeviceExtension = extensionSize ? static_cast<char*>(memory) + sizeof(DEVICE_OBJECT) : nullptr;
    // From here the device owns ext; FreeDeviceIfUnused deletes it.
    device->DeviceObjectExtension = ext.release();
    // New devices go to the head of the driver's list.
    device->NextDevice = driver->DeviceObject;
    driver->DeviceObject = device;
    if (!device->DeviceObjectExtension->Name.empty()) k.namedDevices[device->DeviceObjectExtension->Name] = device;
    k.devices.insert(device);
    *deviceObject = device;
    return STATUS_SUCCESS;
}

}  // namespace

std::u16string NormaliseName(std::u16string_view name) {
    std::u16string upper(name);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = (char16_t)(c - u'a' + u'A');
    for (std::u16string_view prefix : {u"\\DOSDEVICES\\GLOBAL\\", u"\\DOSDEVICES\\", u"\\GLOBAL??\\", u"\\\\.\\"}) {
        if (StartsWith(upper, prefix)) return u"\\??\\" + upper.substr(prefix.size());
    }
    return upper;
}

void Kernel::Impl::FreeDeviceIfUnused(PDEVICE_OBJECT device) {
    _DEVOBJ_EXTENSION* ext = device->DeviceObjectExtension;
    // Both conditions are needed, so callers may call this after any change to either one. The
    // device may be gone on return and must not be touched again.
    if (!ext->DeletePending || device->ReferenceCount > 0) return;
    // Walks the addresses of the links rather than the devices, so removing the head of the
    // driver's list needs no special case.
    PDEVICE_OBJECT* link = &device->DriverObject->DeviceObject;
    while (*link && *link != device) link = &(*link)->NextDevice;
    if (*link) *link = device->NextDevice;
    devices.erase(device);
    if (device->DeviceExtension) {
        // A remove lock inside the extension dies with it.
        std::lock_guard lock(removeLocks);
        char* begin = static_cast<char*>(device->DeviceExtension);
        char* end = begin + ext->ExtensionSize;
        // Drops the locks whose address lies inside the extension, before that memory is freed; a
        // stale entry would leave the set pointing at freed memory.
        std::erase_if(liveRemoveLocks, [&](PIO_REMOVE_LOCK l) {
            return reinterpret_cast<char*>(l) >= begin && reinterpret_cast<char*>(l) < end;
        });
    }
    delete ext;
    ExFreePoolWithTag(device, kDeviceTag);
}

PDEVICE_OBJECT ReferenceDeviceByName(std::u16string_view name, NTSTATUS* status) {
    Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    std::u16string key = NormaliseName(name);
    // Follows links that point at links, up to eight of them. The limit ends a circular chain; its
    // last key is still a link name, which can't be a device name, so the lookup below reports not
    // found.
    for (int hops = 0; hops < 8; ++hops) {
        auto link = k.links.find(key);
        if (link == k.links.end()) break;
        key = link->second;
    }
    auto it = k.namedDevices.find(key);
    if (it == k.namedDevices.end()) {
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    // Counted under the same lock as the lookup, so the device can't be freed before the caller
    // owns its reference.
    ++it->second->ReferenceCount;
    *status = STATUS_SUCCESS;
    return it->second;
}

PDEVICE_OBJECT ReferenceStackTop(PDEVICE_OBJECT device) {
    Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    // The walk and the count share one lock hold, so the top can't be detached and freed in
    // between.
    PDEVICE_OBJECT top = device;
    while (top->AttachedDevice) top = top->AttachedDevice;
    ++top->ReferenceCount;
    return top;
}

// The new file object has one reference, which belongs to the caller, and takes its own on device.
// Returns null when the pool has no memory.
PFILE_OBJECT CreateFileObject(PDEVICE_OBJECT device) {
    void* memory = AllocateKernelPool(sizeof(FILE_OBJECT), kFileTag);
    if (!memory) return nullptr;
    auto* file = new (memory) FILE_OBJECT{};
    file->Type = IO_TYPE_FILE;
    file->DeviceObject = device;
    file->ReferenceCount = 1;
    ObReferenceObject(device);
    return file;
}

}  // namespace wdm

using wdm::K;

extern "C" {

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN, PDEVICE_OBJECT* DeviceObject) {
    return wdm::CreateDevice(DriverObject, DeviceExtensionSize, DeviceName, DeviceType, DeviceCharacteristics, nullptr,
                             DeviceObject);
}

NTSTATUS IoCreateDeviceSecure(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                              DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN,
                              PCUNICODE_STRING DefaultSDDLString, LPCGUID, PDEVICE_OBJECT* DeviceObject) {
    if (!DefaultSDDLString) return STATUS_INVALID_PARAMETER;
    return wdm::CreateDevice(DriverObject, DeviceExtensionSize, DeviceName, DeviceType, DeviceCharacteristics,
                             DefaultSDDLString, DeviceObject);
}

// The name goes at once, so a new device can take it even while references keep this one alive.
// Deleting again during that time stops with a bug check.
VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
    wdm::Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    _DEVOBJ_EXTENSION* ext = DeviceObject->DeviceObjectExtension;
    if (ext->DeletePending) KeBugCheckEx(wdm::kBadPoolCaller, (ULONG_PTR)DeviceObject, 0, 1, 0);
    ext->DeletePending = true;
    if (!ext->Name.empty()) k.namedDevices.erase(ext->Name);
    k.FreeDeviceIfUnused(DeviceObject);
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
    wdm::Kernel::Impl& k = K();
    std::u16string link = wdm::NormaliseName(wdm::ToString(SymbolicLinkName));
    std::lock_guard lock(k.objects);
    if (k.links.count(link) || k.namedDevices.count(link)) return STATUS_OBJECT_NAME_COLLISION;
    // The target need not exist yet, as it is looked up when the link is opened.
    k.links[link] = wdm::NormaliseName(wdm::ToString(DeviceName));
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
    wdm::Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    return k.links.erase(wdm::NormaliseName(wdm::ToString(SymbolicLinkName))) ? STATUS_SUCCESS
                                                                              : STATUS_OBJECT_NAME_NOT_FOUND;
}

// Attaches to the top of the target's stack, not to the target itself, and reports the device it
// landed on. Refuses a top that is being deleted and a source that is already attached.
NTSTATUS IoAttachDeviceToDeviceStackSafe(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice,
                                         PDEVICE_OBJECT* AttachedToDeviceObject) {
    wdm::Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    PDEVICE_OBJECT top = TargetDevice;
    while (top->AttachedDevice) top = top->AttachedDevice;
    if (top->DeviceObjectExtension->DeletePending || SourceDevice->DeviceObjectExtension->AttachedTo) {
        *AttachedToDeviceObject = nullptr;
        return STATUS_NO_SUCH_DEVICE;
    }
    *AttachedToDeviceObject = top;
    // A request needs one stack location per device: above a bottom device with StackSize 1, the
    // first filter gets 2 and the next gets 3.
    SourceDevice->StackSize = (CCHAR)(top->StackSize + 1);
    SourceDevice->DeviceObjectExtension->AttachedTo = top;
    // The upper device holds this reference on the lower one until IoDetachDevice drops it.
    ++top->ReferenceCount;
    // Published last with release ordering, so a thread that loads the pointer with acquire
    // ordering also sees the fields set above.
    __atomic_store_n(&top->AttachedDevice, SourceDevice, __ATOMIC_RELEASE);
    return STATUS_SUCCESS;
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
    PDEVICE_OBJECT attachedTo = nullptr;
    // The status can be dropped because a failed attach sets attachedTo to null.
    IoAttachDeviceToDeviceStackSafe(SourceDevice, TargetDevice, &attachedTo);
    return attachedTo;
}

// Takes the lower device, not the one being detached. Dropping the attachment's reference may free
// the lower device if it was already deleted, so callers should not use it afterwards without a
// reference of their own.
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
    wdm::Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    PDEVICE_OBJECT upper = TargetDevice->AttachedDevice;
    if (!upper) KeBugCheckEx(wdm::kBadPoolCaller, (ULONG_PTR)TargetDevice, 0, 2, 0);
    upper->DeviceObjectExtension->AttachedTo = nullptr;
    TargetDevice->AttachedDevice = nullptr;
    --TargetDevice->ReferenceCount;
    k.FreeDeviceIfUnused(TargetDevice);
}

// Returns the top without a reference, so it stays valid only while something else keeps it alive;
// ReferenceStackTop is the counted form.
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject) {
    wdm::Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    PDEVICE_OBJECT top = DeviceObject;
    while (top->AttachedDevice) top = top->AttachedDevice;
    return top;
}

VOID ObReferenceObject(PVOID Object) {
    wdm::Kernel::Impl& k = K();
    std::lock_guard lock(k.objects);
    // Device and file objects both begin with their type, which tells them apart behind the
    // untyped pointer. Other types are left uncounted.
    CSHORT type = *static_cast<CSHORT*>(Object);
    if (type == IO_TYPE_DEVICE) {
        ++static_cast<PDEVICE_OBJECT>(Object)->ReferenceCount;
    } else if (type == IO_TYPE_FILE) {
        ++static_cast<PFILE_OBJECT>(Object)->ReferenceCount;
    }
}

VOID ObDereferenceObject(PVOID Object) {
    wdm::Kernel::Impl& k = K();
    CSHORT type = *static_cast<CSHORT*>(Object);
    if (type == IO_TYPE_DEVICE) {
        std::lock_guard lock(k.objects);
        auto* device = static_cast<PDEVICE_OBJECT>(Object);
        if (--device->ReferenceCount < 0) KeBugCheckEx(wdm::kBadPoolCaller, (ULONG_PTR)device, 0, 3, 0);
        k.FreeDeviceIfUnused(device);
    } else if (type == IO_TYPE_FILE) {
        auto* file = static_cast<PFILE_OBJECT>(Object);
        bool last;
        {
            std::lock_guard lock(k.objects);
            last = --file->ReferenceCount == 0;
        }
        // Runs after the lock is released, because deleting a file object sends a close request
        // into driver code.
        if (last) wdm::DeleteFileObject(file);
    }
}

NTSTATUS IoGetDeviceObjectPointer(PUNICODE_STRING ObjectName, ACCESS_MASK, PFILE_OBJECT* FileObject,
                                  PDEVICE_OBJECT* DeviceObject) {
    NTSTATUS status;
    PDEVICE_OBJECT device = wdm::ReferenceDeviceByName(wdm::ToString(ObjectName), &status);
    if (!device) return status;
    PFILE_OBJECT file = nullptr;
    status = wdm::OpenFileObject(device, &file);
    // The lookup's reference can go now: the opened file object holds its own on the device, which
    // keeps it valid for the lines below. The caller ends up with one reference, on the file
    // object, and none on the returned device.
    ObDereferenceObject(device);
    if (!NT_SUCCESS(status)) return status;
    // The handle the open made is closed at once; the file object's reference remains.
    wdm::CleanupFileObject(file);
    *FileObject = file;
    *DeviceObject = IoGetAttachedDevice(device);
    return STATUS_SUCCESS;
}

}  // extern "C"
