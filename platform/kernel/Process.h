#pragma once
// User-mode processes as the kernel sees them: a handle table of referenced
// objects, the mappings of locked pages made into the process, and whether
// the process is a 32-bit one (its replies then carry 32-bit addresses).

#include "platform/kernel/Object.h"
#include "platform/kernel/PageMemory.h"
#include "platform/kernel/Status.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

class Kernel;
class Mdl;

using HANDLE = uint64_t;
using ACCESS_MASK = uint32_t;

inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
inline constexpr ACCESS_MASK EVENT_QUERY_STATE = 0x0001;
inline constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
inline constexpr ACCESS_MASK EVENT_ALL_ACCESS = 0x001F0003;
inline constexpr ACCESS_MASK FILE_ALL_ACCESS = 0x001F01FF;

class Process {
public:
    Process(Kernel& kernel, uint32_t id, bool is32Bit);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    Kernel& GetKernel() const { return mKernel; }
    uint32_t Id() const { return mId; }
    bool Is32Bit() const { return mIs32Bit; }

    // The table takes its own reference on the object. Handles are small
    // multiples of 4, never 0, and never reused while the process lives.
    HANDLE InsertHandle(Object* object, ACCESS_MASK granted);
    // Drops the table's reference (a device file is cleaned up and closed
    // first); STATUS_INVALID_HANDLE for an unknown handle.
    NTSTATUS CloseHandle(HANDLE handle);
    // Looks the handle up and adds a reference the caller drops. Fails with
    // STATUS_INVALID_HANDLE, STATUS_OBJECT_TYPE_MISMATCH or STATUS_ACCESS_DENIED.
    NTSTATUS ReferenceByHandle(HANDLE handle, ACCESS_MASK desired, ObjectType type, Object** object);
    size_t HandleCount() const;

    // What the user-mode stand-in's calls come down to.
    NTSTATUS CreateEvent(bool notification, bool signalled, HANDLE* handle);
    NTSTATUS OpenDevice(const std::u16string& path, HANDLE* handle);
    NTSTATUS DeviceControl(HANDLE handle, uint32_t code, const void* input, uint32_t inputLength, void* output, uint32_t outputLength,
                           uint32_t* bytesReturned);

    struct Mapping {
        PageMemory::SecondMapping pages;
        uint8_t* userAddress; // the buffer's first byte
        const Mdl* mdl;
    };
    void AddMapping(const Mapping& mapping);
    // Removes the mapping that `userAddress` starts; false if this process has none.
    bool TakeMapping(const void* userAddress, Mapping& mapping);
    size_t MappingCount() const;

private:
    friend class ProcessTable;
    // Closes every handle (a device file with its cleanup and close), then takes
    // away the mappings left, which is reported.
    void Terminate();
    // At the machine's teardown: drops every object and mapping, sends nothing.
    void Discard();

    struct Entry {
        Object* object;
        ACCESS_MASK granted;
    };

    Kernel& mKernel;
    const uint32_t mId;
    const bool mIs32Bit;
    mutable std::mutex mLock;
    std::map<HANDLE, Entry> mHandles;
    HANDLE mNextHandle = 4;
    std::vector<Mapping> mMappings;
};

// The process whose context the calling thread runs in (the caller of a
// user-mode request while it is dispatched); nullptr in a system thread.
Process* CurrentProcess();

class ProcessScope {
public:
    explicit ProcessScope(Process* process);
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    Process* mPrevious;
};

// Looks `handle` up in the current process (user-mode callers) and adds a
// reference; fails with STATUS_INVALID_HANDLE when there is no current process.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desired, ObjectType type, Object** object);

} // namespace kernel
