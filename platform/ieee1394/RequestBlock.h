#pragma once
// The request block a driver sends to the 1394 bus driver: an internal
// device-control request with code IOCTL_1394_CLASS to the unit's device (the
// device below the driver's functional device), the block in the stack
// location's Parameters.Others.Argument1. The layout is this stand-in's own;
// the request numbers and the fields are those the driver uses.

#include "platform/ieee1394/IsochDescriptor.h"
#include "platform/kernel/Mdl.h"

#include <cstddef>
#include <cstdint>

namespace kernel {
class DeviceObject;
class SLIST_HEADER;
class SpinLock;
} // namespace kernel

namespace ieee1394 {

inline constexpr uint32_t IOCTL_1394_CLASS = 0x22021D;

enum class IrbFunction : uint32_t {
    AsyncRead = 0,
    AsyncWrite = 1,
    IsochAllocateBandwidth = 3,
    IsochAllocateChannel = 4,
    IsochAllocateResources = 5,
    IsochAttachBuffers = 6,
    IsochDetachBuffers = 7,
    IsochFreeBandwidth = 8,
    IsochFreeChannel = 9,
    IsochFreeResources = 10,
    IsochListen = 11,
    IsochStop = 12,
    IsochTalk = 13,
    IsochQueryCycleTime = 14,
    AllocateAddressRange = 17,
    FreeAddressRange = 18,
    GetLocalHostInfo = 19,
    GetNodeAddress = 20,
    GetSpeedBetweenDevices = 22,
    GetGenerationCount = 26,
    BusResetNotification = 29,
};

// Handles the bus driver hands out (bandwidth, resources, address ranges);
// 0 is never one.
using BusHandle = uintptr_t;

// A node on the local bus: bits 0-5 the node number, bits 6-15 the bus (0x3FF).
struct NodeAddress {
    uint16_t NodeId;
};

// A 48-bit address in a node's space.
struct Address1394 {
    NodeAddress Node;
    uint16_t OffsetHigh;
    uint32_t OffsetLow;
};
static_assert(sizeof(Address1394) == 8);

// Speeds, as flags.
inline constexpr uint32_t kSpeed100 = 1;
inline constexpr uint32_t kSpeed200 = 2;
inline constexpr uint32_t kSpeed400 = 4;

// AsyncRead, AsyncWrite: the node is the unit of the device the request is
// sent to (Node is not read). NumberOfBytes from or into the MDL's buffer,
// at most kMaxAsyncBytes; BlockSize 0 lets the bus choose.
inline constexpr uint32_t kMaxAsyncBytes = 2048;
struct AsyncTransaction {
    Address1394 DestinationAddress;
    uint32_t NumberOfBytes;
    uint32_t BlockSize;
    uint32_t Flags; // none are defined
    uint32_t Generation;
    kernel::Mdl* Mdl;
};

struct IsochAllocateBandwidthRequest {
    uint32_t MaxBytesPerFrameRequested;
    uint32_t Speed;            // one of the speed flags
    BusHandle BandwidthHandle; // out
};

inline constexpr uint32_t kAnyChannel = 0xFFFFFFFF;
struct IsochAllocateChannelRequest {
    uint32_t RequestedChannel;   // 0-63, or kAnyChannel
    uint32_t Channel;            // out
    uint64_t ChannelsAvailable;  // out: bit c set, channel c is free
};

// Resource flags: exactly one of listen and talk; the other bits are the
// driver's and are kept as given.
inline constexpr uint32_t kResourceListen = 0x1;
inline constexpr uint32_t kResourceTalk = 0x2;
struct IsochAllocateResourcesRequest {
    uint32_t Speed;
    uint32_t Flags;
    uint32_t Channel;
    uint32_t MaxBytesPerFrame;  // at most kMaxIsochBytes
    uint32_t NumberOfBuffers;   // descriptors attached at one time, at most
    uint32_t MaxBufferSize;     // a descriptor's Length, at most
    uint32_t QuadletsToStrip;   // must be 0: received packets arrive whole
    BusHandle ResourceHandle;   // out
};
inline constexpr uint32_t kMaxIsochBytes = 2048;

// Attach and detach: the descriptors are the list; the array must stay put
// until the list is detached.
struct IsochBuffersRequest {
    BusHandle ResourceHandle;
    uint32_t DescriptorCount;
    IsochDescriptor* Descriptors;
};

struct IsochFreeBandwidthRequest {
    BusHandle BandwidthHandle;
};
struct IsochFreeChannelRequest {
    uint32_t Channel;
};
struct IsochFreeResourcesRequest {
    BusHandle ResourceHandle;
};

// Listen, talk: from the cycle named by StartCycleTime (its offset ignored);
// a time already past starts at the next cycle. Stop: at once.
struct IsochControlRequest {
    BusHandle ResourceHandle;
    uint32_t StartCycleTime;
};

// Seconds in bits 25-31, the cycle count in bits 12-24, the offset in bits 0-11.
struct IsochQueryCycleTimeRequest {
    uint32_t CycleTime; // out
};

// Access and notification flags of an address range.
inline constexpr uint32_t kAccessRead = 0x1;
inline constexpr uint32_t kAccessWrite = 0x2;
inline constexpr uint32_t kAccessLock = 0x4;
inline constexpr uint32_t kNotifyAfterRead = 0x1;
inline constexpr uint32_t kNotifyAfterWrite = 0x2;
inline constexpr uint32_t kNotifyAfterLock = 0x4;

struct AddressNotification;
struct AddressRange;
using AddressNotificationRoutine = void (*)(AddressNotification* notification);

struct AllocateAddressRangeRequest {
    kernel::Mdl* Mdl;            // must be null: writes land in the FIFO's buffers
    uint32_t Flags;              // none are defined
    uint32_t Length;
    uint32_t MaxSegmentSize;
    uint32_t AccessType;
    uint32_t NotificationFlags;
    AddressNotificationRoutine Callback;
    void* Context;
    Address1394 RequiredOffset;  // all zero: the bus chooses
    kernel::SLIST_HEADER* FifoListHead;
    kernel::SpinLock* FifoSpinLock;
    AddressRange* AddressRanges; // the caller's array; the bus writes one entry
    uint32_t AddressesReturned;  // out
    BusHandle AddressRangeHandle; // out
};

struct FreeAddressRangeRequest {
    uint32_t NumberOfAddresses;
    AddressRange* AddressRanges;
    BusHandle AddressRangeHandle;
};

// GetLocalHostInfo levels.
inline constexpr uint32_t kHostInfoUniqueId = 1;     // the host's 64-bit GUID
inline constexpr uint32_t kHostInfoCapabilities = 2; // HostCapabilities
struct HostCapabilities {
    uint32_t Capabilities;
    uint32_t MaxAsyncReadRequest;
    uint32_t MaxAsyncWriteRequest;
};
struct GetLocalHostInfoRequest {
    uint32_t Level;
    void* Information; // the level's record
};

inline constexpr uint32_t kNodeAddressOfHost = 1;
struct GetNodeAddressRequest {
    uint32_t Flags;      // kNodeAddressOfHost: the host's own node; 0: the unit's
    NodeAddress Address; // out
};

inline constexpr uint32_t kSpeedFromHost = 1;
struct GetSpeedBetweenDevicesRequest {
    uint32_t Flags; // kSpeedFromHost
    uint32_t NumberOfDestinations;
    kernel::DeviceObject** Destinations;
    uint32_t Speed; // out: a speed flag
};

struct GetGenerationCountRequest {
    uint32_t GenerationCount; // out
};

// Runs at DISPATCH_LEVEL after every bus reset, once per registration.
using BusResetRoutine = void (*)(void* context);
inline constexpr uint32_t kRegisterNotification = 1;
inline constexpr uint32_t kDeregisterNotification = 2;
struct BusResetNotificationRequest {
    uint32_t Flags;
    BusResetRoutine Routine;
    void* Context;
};

struct Irb {
    IrbFunction FunctionNumber;
    uint32_t Flags; // none are defined
    union {
        AsyncTransaction AsyncRead;
        AsyncTransaction AsyncWrite;
        IsochAllocateBandwidthRequest IsochAllocateBandwidth;
        IsochAllocateChannelRequest IsochAllocateChannel;
        IsochAllocateResourcesRequest IsochAllocateResources;
        IsochBuffersRequest IsochAttachBuffers;
        IsochBuffersRequest IsochDetachBuffers;
        IsochFreeBandwidthRequest IsochFreeBandwidth;
        IsochFreeChannelRequest IsochFreeChannel;
        IsochFreeResourcesRequest IsochFreeResources;
        IsochControlRequest IsochListen;
        IsochControlRequest IsochStop;
        IsochControlRequest IsochTalk;
        IsochQueryCycleTimeRequest IsochQueryCycleTime;
        AllocateAddressRangeRequest AllocateAddressRange;
        FreeAddressRangeRequest FreeAddressRange;
        GetLocalHostInfoRequest GetLocalHostInfo;
        GetNodeAddressRequest GetNodeAddress;
        GetSpeedBetweenDevicesRequest GetSpeedBetweenDevices;
        GetGenerationCountRequest GetGenerationCount;
        BusResetNotificationRequest BusResetNotification;
    } u;
};
static_assert(offsetof(Irb, u) == 8);
static_assert(offsetof(AsyncTransaction, Mdl) == 24);
static_assert(offsetof(AllocateAddressRangeRequest, RequiredOffset) == 48);
static_assert(sizeof(Irb) == 8 + sizeof(AllocateAddressRangeRequest));

} // namespace ieee1394
