#pragma once
// I/O requests: a request carries one stack location per driver in the device
// stack it travels down. A driver reads its own location, prepares the next
// one for the driver below, and may set a completion routine there that runs
// when the driver below completes the request.

#include "platform/kernel/PnpTypes.h"
#include "platform/kernel/Status.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kernel {

class DeviceObject;
class Event;
class FileObject;
class Irp;
class Kernel;
class Mdl;
class Process;

// Major functions (the platform's numbering).
inline constexpr uint8_t IRP_MJ_CREATE = 0x00;
inline constexpr uint8_t IRP_MJ_CLOSE = 0x02;
inline constexpr uint8_t IRP_MJ_READ = 0x03;
inline constexpr uint8_t IRP_MJ_WRITE = 0x04;
inline constexpr uint8_t IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr uint8_t IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
inline constexpr uint8_t IRP_MJ_CLEANUP = 0x12;
inline constexpr uint8_t IRP_MJ_POWER = 0x16;
inline constexpr uint8_t IRP_MJ_SYSTEM_CONTROL = 0x17;
inline constexpr uint8_t IRP_MJ_PNP = 0x1B;
inline constexpr uint8_t IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

// I/O control codes: device type, access, function, transfer method.
inline constexpr uint32_t METHOD_BUFFERED = 0;
inline constexpr uint32_t METHOD_IN_DIRECT = 1;
inline constexpr uint32_t METHOD_OUT_DIRECT = 2;
inline constexpr uint32_t METHOD_NEITHER = 3;
inline constexpr uint32_t FILE_ANY_ACCESS = 0;
constexpr uint32_t CTL_CODE(uint32_t deviceType, uint32_t function, uint32_t method, uint32_t access)
{
    return deviceType << 16 | access << 14 | function << 2 | method;
}
constexpr uint32_t IoControlMethod(uint32_t code) { return code & 3; }

enum KPROCESSOR_MODE : uint8_t {
    KernelMode = 0,
    UserMode = 1,
};

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    uintptr_t Information;
};

// Returning STATUS_MORE_PROCESSING_REQUIRED stops the completion: the routine's
// driver owns the request again (to free it, or to complete it once more).
using IoCompletionRoutine = NTSTATUS (*)(DeviceObject* device, Irp* irp, void* context);
// Runs when the request is cancelled; it then owns the request and completes it.
using DriverCancel = void (*)(DeviceObject* device, Irp* irp);

// Control bits of a stack location.
inline constexpr uint8_t SL_PENDING_RETURNED = 0x01;
inline constexpr uint8_t SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr uint8_t SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr uint8_t SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
    uint8_t MajorFunction = 0;
    uint8_t MinorFunction = 0;
    uint8_t Flags = 0;
    uint8_t Control = 0;

    // The parameters of each kind of request; a driver reads the one its
    // major and minor function name.
    struct {
        struct {
            uint32_t OutputBufferLength;
            uint32_t InputBufferLength;
            uint32_t IoControlCode;
            void* Type3InputBuffer;
        } DeviceIoControl;
        struct {
            void* Argument1;
            void* Argument2;
            void* Argument3;
            void* Argument4;
        } Others;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            const GUID* InterfaceType;
            uint16_t Size;
            uint16_t Version;
            INTERFACE* Interface;
            void* InterfaceSpecificData;
        } QueryInterface;
        struct {
            DEVICE_CAPABILITIES* Capabilities;
        } DeviceCapabilities;
        struct {
            BUS_QUERY_ID_TYPE IdType;
        } QueryId;
        struct {
            uint8_t InPath;
            DEVICE_USAGE_NOTIFICATION_TYPE Type;
        } UsageNotification;
        struct {
            uint32_t SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
        } Power;
    } Parameters{};

    class DeviceObject* DeviceObject = nullptr;
    class FileObject* FileObject = nullptr;
    IoCompletionRoutine CompletionRoutine = nullptr;
    void* Context = nullptr;
};

class Irp {
public:
    IO_STATUS_BLOCK IoStatus{STATUS_SUCCESS, 0};
    // Buffered I/O: the system buffer of exactly max(input, output) bytes.
    void* SystemBuffer = nullptr;
    Mdl* MdlAddress = nullptr;
    void* UserBuffer = nullptr;
    bool PendingReturned = false;
    std::atomic<bool> Cancel{false};
    KPROCESSOR_MODE RequestorMode = KernelMode;
    int8_t StackCount = 0;
    // 1..StackCount is a location; StackCount + 1 means none is current yet.
    int8_t CurrentLocation = 0;
    std::atomic<DriverCancel> CancelRoutine{nullptr};
    IO_STATUS_BLOCK* UserIosb = nullptr;
    Event* UserEvent = nullptr;

    Kernel& GetKernel() const { return mKernel; }
    IO_STACK_LOCATION& Location(int8_t index) { return mStack[size_t(index - 1)]; }

    Irp(Kernel& kernel, int8_t stackCount);
    ~Irp();
    Irp(const Irp&) = delete;
    Irp& operator=(const Irp&) = delete;

    // The kernel's side of the request; drivers do not touch it.
    enum class State : uint8_t {
        Owned,      // with a driver (or not sent yet)
        Completing, // IoCompleteRequest is walking it back up
        Completed,  // finished at the top; completing it again is a fault
    };
    std::atomic<State> mState{State::Owned};
    // Requests the I/O manager built finish at the top: mFinish copies the
    // reply back, fills the caller's status block, sets its event, frees them.
    void* mCopyBackTo = nullptr;
    uint32_t mCopyBackLength = 0;
    void (*mFinish)(Irp* irp, void* context) = nullptr;
    void* mFinishContext = nullptr;

private:
    Kernel& mKernel;
    std::vector<IO_STACK_LOCATION> mStack;
};

// A request with `stackSize` locations, from the kernel's object memory (tag
// "Irp ", charged to the calling driver); nullptr when memory is refused.
Irp* IoAllocateIrp(Kernel& kernel, int8_t stackSize);
void IoFreeIrp(Irp* irp);
// Reuses a completed request of the caller's for another send.
void IoReuseIrp(Irp* irp, NTSTATUS status);

IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(Irp* irp);
IO_STACK_LOCATION* IoGetNextIrpStackLocation(Irp* irp);
void IoSkipCurrentIrpStackLocation(Irp* irp);
// Copies the current location to the next, without its completion routine.
void IoCopyCurrentIrpStackLocationToNext(Irp* irp);
void IoSetCompletionRoutine(Irp* irp, IoCompletionRoutine routine, void* context, bool onSuccess, bool onError, bool onCancel);
void IoMarkIrpPending(Irp* irp);
DriverCancel IoSetCancelRoutine(Irp* irp, DriverCancel routine);
// Sets the cancel flag and runs the cancel routine if one is set; true when it ran.
bool IoCancelIrp(Irp* irp);

// Sends the request to `device`'s driver, using the next stack location.
NTSTATUS IoCallDriver(DeviceObject* device, Irp* irp);
// Completing a request twice, or with STATUS_PENDING, is a verifier failure.
void IoCompleteRequest(Irp* irp, int8_t priorityBoost);
inline constexpr int8_t IO_NO_INCREMENT = 0;

// A device-control (or internal device-control) request to send down a stack
// and wait for: the I/O manager frees it when it completes, after copying
// the reply into `outputBuffer`, filling `*ioStatus` and setting `*event`.
// Buffered codes get a system buffer; the direct methods get the input in a
// system buffer and an MDL over the output; METHOD_NEITHER passes both as is.
// nullptr when memory is refused.
Irp* IoBuildDeviceIoControlRequest(uint32_t ioControlCode, DeviceObject* device, void* inputBuffer, uint32_t inputLength,
                                   void* outputBuffer, uint32_t outputLength, bool internalDeviceIoControl, Event* event,
                                   IO_STATUS_BLOCK* ioStatus);

} // namespace kernel
