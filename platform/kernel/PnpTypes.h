/*
 * Declares the minor-function codes, enumerations and fixed-layout records that Plug and Play and
 * power requests carry between the manager and drivers. Static assertions pin the sizes and key
 * offsets of the records, so a field that is added, widened or reordered fails the build instead
 * of shifting what a driver reads. DEVICE_RELATIONS is a header with its device pointers stored
 * right after it in the same allocation, so its storage has to be sized with BytesFor.
 */
#pragma once
// The records that Plug and Play and power requests carry: capabilities,
// device relations, identifiers, interfaces, bus information, power states.

#include "platform/kernel/Guid.h"

#include <cstddef>
#include <cstdint>

namespace kernel {

class DeviceObject;
class Kernel;

// Minor functions of IRP_MJ_PNP (the platform's numbering).
inline constexpr uint8_t IRP_MN_START_DEVICE = 0x00;
inline constexpr uint8_t IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr uint8_t IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr uint8_t IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
inline constexpr uint8_t IRP_MN_STOP_DEVICE = 0x04;
inline constexpr uint8_t IRP_MN_QUERY_STOP_DEVICE = 0x05;
inline constexpr uint8_t IRP_MN_CANCEL_STOP_DEVICE = 0x06;
inline constexpr uint8_t IRP_MN_QUERY_DEVICE_RELATIONS = 0x07;
inline constexpr uint8_t IRP_MN_QUERY_INTERFACE = 0x08;
inline constexpr uint8_t IRP_MN_QUERY_CAPABILITIES = 0x09;
inline constexpr uint8_t IRP_MN_QUERY_RESOURCES = 0x0A;
inline constexpr uint8_t IRP_MN_QUERY_RESOURCE_REQUIREMENTS = 0x0B;
inline constexpr uint8_t IRP_MN_QUERY_DEVICE_TEXT = 0x0C;
inline constexpr uint8_t IRP_MN_FILTER_RESOURCE_REQUIREMENTS = 0x0D;
inline constexpr uint8_t IRP_MN_READ_CONFIG = 0x0F;
inline constexpr uint8_t IRP_MN_WRITE_CONFIG = 0x10;
inline constexpr uint8_t IRP_MN_EJECT = 0x11;
inline constexpr uint8_t IRP_MN_SET_LOCK = 0x12;
inline constexpr uint8_t IRP_MN_QUERY_ID = 0x13;
inline constexpr uint8_t IRP_MN_QUERY_PNP_DEVICE_STATE = 0x14;
inline constexpr uint8_t IRP_MN_QUERY_BUS_INFORMATION = 0x15;
inline constexpr uint8_t IRP_MN_DEVICE_USAGE_NOTIFICATION = 0x16;
inline constexpr uint8_t IRP_MN_SURPRISE_REMOVAL = 0x17;
inline constexpr uint8_t IRP_MN_QUERY_LEGACY_BUS_INFORMATION = 0x18;

// Minor functions of IRP_MJ_POWER.
inline constexpr uint8_t IRP_MN_WAIT_WAKE = 0x00;
inline constexpr uint8_t IRP_MN_POWER_SEQUENCE = 0x01;
inline constexpr uint8_t IRP_MN_SET_POWER = 0x02;
inline constexpr uint8_t IRP_MN_QUERY_POWER = 0x03;

// The manager's enumeration asks a stack for BusRelations.
enum DEVICE_RELATION_TYPE : uint32_t {
    BusRelations = 0,
    EjectionRelations = 1,
    PowerRelations = 2,
    RemovalRelations = 3,
    TargetDeviceRelation = 4,
};

enum BUS_QUERY_ID_TYPE : uint32_t {
    BusQueryDeviceID = 0,
    BusQueryHardwareIDs = 1,
    BusQueryCompatibleIDs = 2,
    BusQueryInstanceID = 3,
    BusQueryDeviceSerialNumber = 4,
    BusQueryContainerID = 5,
};

// PowerSystemMaximum is a count, not a state: it sizes DEVICE_CAPABILITIES::DeviceState with one
// entry for each value from 0 to 6, so it must stay one past the last real state.
enum SYSTEM_POWER_STATE : uint32_t {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6,
    PowerSystemMaximum = 7,
};

// D0 is 1, not 0, so a zero-initialised record, such as the manager's Identity capabilities{},
// reads as PowerDeviceUnspecified in every power field.
enum DEVICE_POWER_STATE : uint32_t {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
    PowerDeviceMaximum = 5,
};

enum POWER_STATE_TYPE : uint32_t {
    SystemPowerState = 0,
    DevicePowerState = 1,
};

// Both members are 32-bit enums in the same storage, and nothing in the union records which one
// was written, so a reader needs a POWER_STATE_TYPE to pick the member.
union POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
};

enum DEVICE_USAGE_NOTIFICATION_TYPE : uint32_t {
    DeviceUsageTypeUndefined = 0,
    DeviceUsageTypePaging = 1,
    DeviceUsageTypeHibernation = 2,
    DeviceUsageTypeDumpFile = 3,
};

// 64 bytes, as callers check its Size.
struct DEVICE_CAPABILITIES {
    uint16_t Size;
    uint16_t Version;
    uint32_t DeviceD1 : 1;
    uint32_t DeviceD2 : 1;
    uint32_t LockSupported : 1;
    uint32_t EjectSupported : 1;
    uint32_t Removable : 1;
    uint32_t DockDevice : 1;
    uint32_t UniqueID : 1;
    uint32_t SilentInstall : 1;
    uint32_t RawDeviceOK : 1;
    uint32_t SurpriseRemovalOK : 1;
    uint32_t WakeFromD0 : 1;
    uint32_t WakeFromD1 : 1;
    uint32_t WakeFromD2 : 1;
    uint32_t WakeFromD3 : 1;
    uint32_t HardwareDisabled : 1;
    uint32_t NonDynamic : 1;
    uint32_t WarmEjectSupported : 1;
    uint32_t NoDisplayInUI : 1;
    // The 18 flag bits above plus these 14 fill exactly one 32-bit word. A new flag must take its
    // bit from here, or Address moves off offset 8 and the size assertion fails.
    uint32_t Reserved : 14;
    uint32_t Address;
    uint32_t UINumber;
    // Indexed by SYSTEM_POWER_STATE. For example, DeviceState[PowerSystemWorking] is entry 1, at
    // offset 20.
    DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
    uint32_t D1Latency;
    uint32_t D2Latency;
    uint32_t D3Latency;
};
static_assert(sizeof(DEVICE_CAPABILITIES) == 64);
static_assert(offsetof(DEVICE_CAPABILITIES, DeviceState) == 16);

// A list of devices that a driver builds in pool and the Plug and Play
// manager frees: the count, then that many device pointers.
struct DEVICE_RELATIONS {
    uint32_t Count;
    uint32_t Reserved;
    // The pointers start right after the 8-byte header, which the size assertion below keeps true.
    // Reading index i is only valid when the block was sized with BytesFor(Count).
    DeviceObject** Objects() { return reinterpret_cast<DeviceObject**>(this + 1); }
    // With 8-byte pointers, a count of 3 needs 8 + 3 * 8 = 32 bytes, and a count of 0 needs only
    // the 8-byte header.
    static size_t BytesFor(uint32_t count) { return sizeof(DEVICE_RELATIONS) + count * sizeof(DeviceObject*); }
};
static_assert(sizeof(DEVICE_RELATIONS) == 8);

// Allocated from paged pool, charged to the calling driver, tag "Rel ".
DEVICE_RELATIONS* AllocateDeviceRelations(Kernel& kernel, uint32_t count);

// The common head of every interface handed out by IRP_MN_QUERY_INTERFACE.
struct INTERFACE {
    uint16_t Size;
    uint16_t Version;
    void* Context;
    void (*InterfaceReference)(void* context);
    void (*InterfaceDereference)(void* context);
};
// The two 16-bit fields are padded to 8 bytes, then come three 8-byte pointers. The total is 32
// only where pointers are 8 bytes wide, so this assertion ties the build to 64-bit targets.
static_assert(sizeof(INTERFACE) == 32);

// The type is signed so that InterfaceTypeUndefined can hold -1 in 32 bits.
enum INTERFACE_TYPE : int32_t {
    InterfaceTypeUndefined = -1,
    Internal = 0,
    PNPBus = 15,
};

struct PNP_BUS_INFORMATION {
    GUID BusTypeGuid;
    INTERFACE_TYPE LegacyBusType;
    uint32_t BusNumber;
};
static_assert(sizeof(PNP_BUS_INFORMATION) == 24);

} // namespace kernel
