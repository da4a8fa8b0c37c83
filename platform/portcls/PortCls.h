/*
 * Declares the contract between Port Class and a miniport driver. The adapter functions create the
 * device and register the ports, and each port's Init binds a miniport. The miniport describes its
 * filter through a PCFILTER_DESCRIPTOR of pins, nodes and connections, whose automation tables
 * route property requests to handler functions. Streams, service groups and the DMA channel are
 * the objects a miniport hands back or receives while streaming. Every interface has a protected
 * non-virtual destructor, so no holder can delete an object through an interface pointer;
 * lifetimes go through the IUnknown base.
 */
#pragma once
// The Port Class interfaces a miniport driver implements and calls, in their
// slot orders: the wave-cyclic, MIDI and topology ports and miniports and
// their streams, service groups, the DMA channel, filter descriptors with
// their automation tables, and the adapter functions.

#include "platform/kernel/Pool.h"
#include "platform/kernel/Status.h"
#include "platform/portcls/Ks.h"
#include "platform/portcls/Unknown.h"

#include <cstdint>
#include <string>

namespace kernel {
class DeviceObject;
class DriverObject;
class Irp;
} // namespace kernel

namespace portcls {

using kernel::NTSTATUS;

// The int32_t casts keep the top bit as a sign bit, so these values are negative and NT_SUCCESS
// treats them as failures.
inline constexpr NTSTATUS STATUS_NO_MATCH = int32_t(0xC0000272);
inline constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = int32_t(0xC0000182);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = int32_t(0xC000009D);

// Interface and port-class identifiers of this platform.
inline constexpr GUID IID_IMiniport = KsId(100);
// Numbers from 100 up stay clear of Ks.h's KsId(1) to KsId(14). Because KsId differs for each
// number, every interface and class identifier is a distinct GUID.
inline constexpr GUID IID_IMiniportWaveCyclic = KsId(101);
inline constexpr GUID IID_IMiniportWaveCyclicStream = KsId(102);
inline constexpr GUID IID_IMiniportMidi = KsId(103);
inline constexpr GUID IID_IMiniportMidiStream = KsId(104);
inline constexpr GUID IID_IMiniportTopology = KsId(105);
inline constexpr GUID IID_IPort = KsId(110);
inline constexpr GUID IID_IPortWaveCyclic = KsId(111);
inline constexpr GUID IID_IPortMidi = KsId(112);
inline constexpr GUID IID_IPortTopology = KsId(113);
inline constexpr GUID IID_IServiceSink = KsId(120);
inline constexpr GUID IID_IServiceGroup = KsId(121);
inline constexpr GUID IID_IDmaChannel = KsId(122);
inline constexpr GUID IID_IResourceList = KsId(123);
inline constexpr GUID CLSID_PortWaveCyclic = KsId(130);
inline constexpr GUID CLSID_PortMidi = KsId(131);
inline constexpr GUID CLSID_PortTopology = KsId(132);

// ---- Descriptors ----
inline constexpr uint32_t PCFILTER_NODE = 0xFFFFFFFF;

// Declared ahead so the handler type can name it before its fields are given.
struct PCPROPERTY_REQUEST;
using PCPFNPROPERTY_HANDLER = NTSTATUS (*)(PCPROPERTY_REQUEST* request);

// One entry of an automation table: the property set and number it answers, and the function that
// receives the request.
struct PCPROPERTY_ITEM {
    const GUID* Set;
    uint32_t Id;
    uint32_t Flags;
    PCPFNPROPERTY_HANDLER Handler;
};

// Properties points at PropertyCount items. The filter, each pin and each node can each point at a
// table of their own.
struct PCAUTOMATION_TABLE {
    uint32_t PropertyItemSize;
    uint32_t PropertyCount;
    const PCPROPERTY_ITEM* Properties;
};

// A property request as Port Class hands it to a handler.
struct PCPROPERTY_REQUEST {
    IUnknown* MajorTarget;
    IUnknown* MinorTarget;
    // A request aimed at the filter or one of its pins, rather than at a node, carries
    // PCFILTER_NODE here.
    uint32_t Node;
    const PCPROPERTY_ITEM* PropertyItem;
    // Holds KSPROPERTY_TYPE_* bits from Ks.h, such as the get, set or basic-support bit.
    uint32_t Verb;
    uint32_t InstanceSize;
    void* Instance;
    uint32_t ValueSize;
    void* Value;
};

// DataRanges is an array of DataRangesCount pointers. Each may point at a larger record such as
// KSDATARANGE_AUDIO, because those records begin with the KSDATARANGE header.
struct KSPIN_DESCRIPTOR {
    uint32_t DataRangesCount;
    const KSDATARANGE* const* DataRanges;
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
};

struct PCPIN_DESCRIPTOR {
    uint32_t MaxGlobalInstanceCount;
    uint32_t MaxFilterInstanceCount;
    uint32_t MinFilterInstanceCount;
    const PCAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR KsPinDescriptor;
};

struct PCNODE_DESCRIPTOR {
    uint32_t Flags;
    const PCAUTOMATION_TABLE* AutomationTable;
    const GUID* Type;
    const GUID* Name;
};

// FromNode with FromNodePin is the source end and ToNode with ToNodePin the destination. When the
// node is PCFILTER_NODE, the pin number refers to one of the filter's own pins rather than a
// node's.
struct PCCONNECTION_DESCRIPTOR {
    uint32_t FromNode;
    uint32_t FromNodePin;
    uint32_t ToNode;
    uint32_t ToNodePin;
};

// The whole filter that a miniport's GetDescription hands out. It holds arrays of PinCount pins,
// NodeCount nodes, ConnectionCount connections and CategoryCount category GUIDs. A pin's or node's
// index in its array is the number that connections and requests use.
struct PCFILTER_DESCRIPTOR {
    uint32_t Version;
    const PCAUTOMATION_TABLE* AutomationTable;
    uint32_t PinSize;
    uint32_t PinCount;
    const PCPIN_DESCRIPTOR* Pins;
    uint32_t NodeSize;
    uint32_t NodeCount;
    const PCNODE_DESCRIPTOR* Nodes;
    uint32_t ConnectionCount;
    const PCCONNECTION_DESCRIPTOR* Connections;
    uint32_t CategoryCount;
    const GUID* Categories;
};

// ---- Resources, service and DMA ----
// Opaque: the adapter's hardware resources, which this adapter does not use.
class IResourceList : public IUnknown {
public:
    // Under the start-without-resources fault, the start callback receives no list at all, so a
    // start routine must allow a null list pointer.
    virtual uint32_t NumberOfEntries() = 0;

protected:
    ~IResourceList() = default;
};

class IServiceSink : public IUnknown {
public:
    virtual void RequestService() = 0;

protected:
    ~IServiceSink() = default;
};

// A group is itself a sink, so it can be passed anywhere a sink is taken, including to another
// group's AddMember.
class IServiceGroup : public IServiceSink {
public:
    virtual NTSTATUS AddMember(IServiceSink* sink) = 0;
    virtual void RemoveMember(IServiceSink* sink) = 0;

protected:
    ~IServiceGroup() = default;
};

enum DMA_WIDTH : uint32_t { Width8Bits, Width16Bits, Width32Bits };
enum DMA_SPEED : uint32_t { Compatible, TypeA, TypeB, TypeC, TypeF, MaximumDmaSpeed };

// In the channel NewDmaChannel makes, TransferCount and MaximumBufferSize both return the length
// the channel was created with. BufferSize starts equal to the allocation.
class IDmaChannel : public IUnknown {
public:
    // Exactly `size` bytes, refused above the channel's maximum.
    virtual NTSTATUS AllocateBuffer(uint32_t size, void* constraint) = 0;
    // In that channel, calling this with nothing allocated only zeroes the sizes.
    virtual void FreeBuffer() = 0;
    virtual uint32_t TransferCount() = 0;
    virtual uint32_t MaximumBufferSize() = 0;
    virtual uint32_t AllocatedBufferSize() = 0;
    virtual uint32_t BufferSize() = 0;
    // Never above the allocated size.
    virtual void SetBufferSize(uint32_t size) = 0;
    // The buffer's address for the driver to use. In that channel it is null while nothing is
    // allocated.
    virtual void* SystemAddress() = 0;

protected:
    ~IDmaChannel() = default;
};

// ---- Ports ----
class IPort : public IUnknown {
public:
    // Calls the miniport's Init, then its GetDescription; keeps it only when both succeed.
    virtual NTSTATUS Init(kernel::DeviceObject* device, kernel::Irp* irp, IUnknown* miniport, IUnknown* adapter,
                          IResourceList* resources) = 0;

protected:
    ~IPort() = default;
};

class IPortWaveCyclic : public IPort {
public:
    virtual NTSTATUS NewMasterDmaChannel(IDmaChannel** channel, IUnknown* outer, IResourceList* resources,
                                         uint32_t maximumLength, bool dma32BitAddresses, bool dma64BitAddresses,
                                         DMA_WIDTH width, DMA_SPEED speed) = 0;
    virtual void Notify(IServiceGroup* group) = 0;

protected:
    ~IPortWaveCyclic() = default;
};

class IPortMidi : public IPort {
public:
    virtual void RegisterServiceGroup(IServiceGroup* group) = 0;
    virtual void Notify(IServiceGroup* group) = 0;

protected:
    ~IPortMidi() = default;
};

class IPortTopology : public IPort {
protected:
    ~IPortTopology() = default;
};

// ---- Miniports and streams ----
class IMiniport : public IUnknown {
public:
    // The port receives a pointer, not a copy, so the descriptor and everything it points to must
    // stay valid while the port uses it.
    virtual NTSTATUS GetDescription(const PCFILTER_DESCRIPTOR** description) = 0;
    // The client's range and this pin's; writes at most outputLength bytes.
    virtual NTSTATUS DataRangeIntersection(uint32_t pinId, const KSDATARANGE* clientRange, const KSDATARANGE* myRange,
                                           uint32_t outputLength, void* resultFormat, uint32_t* resultLength) = 0;

protected:
    ~IMiniport() = default;
};

class IMiniportWaveCyclicStream : public IUnknown {
public:
    // Takes the header pointer; the rest of the record, such as a KSDATAFORMAT_WAVEFORMATEX,
    // follows the header in the same memory.
    virtual NTSTATUS SetFormat(const KSDATAFORMAT* format) = 0;
    virtual uint32_t SetNotificationFreq(uint32_t interval, uint32_t* framingSize) = 0;
    virtual NTSTATUS SetState(KSSTATE state) = 0;
    virtual NTSTATUS GetPosition(uint32_t* position) = 0;
    virtual NTSTATUS NormalizePhysicalPosition(int64_t* position) = 0;
    virtual void Silence(void* buffer, uint32_t byteCount) = 0;

protected:
    ~IMiniportWaveCyclicStream() = default;
};

class IMiniportWaveCyclic : public IMiniport {
public:
    virtual NTSTATUS Init(IUnknown* adapter, IResourceList* resources, IPortWaveCyclic* port) = 0;
    // The stream's DMA channel and service group come back through out-parameters beside the
    // stream itself.
    virtual NTSTATUS NewStream(IMiniportWaveCyclicStream** stream, IUnknown* outer, kernel::PoolType poolType, uint32_t pin,
                               bool capture, const KSDATAFORMAT* format, IDmaChannel** dmaChannel,
                               IServiceGroup** serviceGroup) = 0;

protected:
    ~IMiniportWaveCyclic() = default;
};

class IMiniportMidiStream : public IUnknown {
public:
    virtual NTSTATUS SetFormat(const KSDATAFORMAT* format) = 0;
    virtual NTSTATUS SetState(KSSTATE state) = 0;
    virtual NTSTATUS Read(void* buffer, uint32_t length, uint32_t* count) = 0;
    virtual NTSTATUS Write(const void* buffer, uint32_t length, uint32_t* count) = 0;

protected:
    ~IMiniportMidiStream() = default;
};

class IMiniportMidi : public IMiniport {
public:
    // Unlike the wave-cyclic and topology Init, the MIDI Init hands its service group back to the
    // caller.
    virtual NTSTATUS Init(IUnknown* adapter, IResourceList* resources, IPortMidi* port, IServiceGroup** serviceGroup) = 0;
    virtual void Service() = 0;
    virtual NTSTATUS NewStream(IMiniportMidiStream** stream, IUnknown* outer, kernel::PoolType poolType, uint32_t pin,
                               bool capture, const KSDATAFORMAT* format, IServiceGroup** serviceGroup) = 0;

protected:
    ~IMiniportMidi() = default;
};

class IMiniportTopology : public IMiniport {
public:
    virtual NTSTATUS Init(IUnknown* adapter, IResourceList* resources, IPortTopology* port) = 0;

protected:
    ~IMiniportTopology() = default;
};

// ---- Adapter functions ----
using PCPFNSTARTDEVICE = NTSTATUS (*)(kernel::DeviceObject* device, kernel::Irp* irp, IResourceList* resources);
using PCPFNADDDEVICE = NTSTATUS (*)(kernel::DriverObject* driver, kernel::DeviceObject* physicalDevice);

// Bytes at the start of a Port Class device's extension that are Port Class's.
inline constexpr uint32_t PORT_CLASS_DEVICE_EXTENSION_SIZE = 512;

// addDevice is the routine run for each physical device that is added.
NTSTATUS PcInitializeAdapterDriver(kernel::DriverObject* driver, const std::u16string& registryPath, PCPFNADDDEVICE addDevice);
// Port Class's device on the physical device, with `extensionSize` bytes of extension.
NTSTATUS PcAddAdapterDevice(kernel::DriverObject* driver, kernel::DeviceObject* physicalDevice, PCPFNSTARTDEVICE start,
                            uint32_t maxObjects, uint32_t extensionSize);
// classId, one of the CLSID_Port* values above, picks which kind of port is made.
NTSTATUS PcNewPort(IPort** port, const GUID& classId);
NTSTATUS PcRegisterSubdevice(kernel::DeviceObject* device, const std::u16string& name, IUnknown* port);
// Links fromPin of one registered port's filter to toPin of another's, for example a wave filter's
// output feeding a topology filter.
NTSTATUS PcRegisterPhysicalConnection(kernel::DeviceObject* device, IUnknown* fromPort, uint32_t fromPin, IUnknown* toPort,
                                      uint32_t toPin);
NTSTATUS PcNewServiceGroup(IServiceGroup** group, IUnknown* outer);

} // namespace portcls
