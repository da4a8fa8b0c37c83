/*
 * Declares the lookaside list and its Ex* entry points. The list's state and operations are
 * private, reachable only through the Ex* functions declared as friends. NPAGED_LOOKASIDE_LIST and
 * PAGED_LOOKASIDE_LIST name the same class; the pool type chosen at initialisation is what tells
 * the two kinds apart. Copying is deleted because the list holds a mutex and owns the blocks it
 * keeps.
 */
#pragma once
// Lookaside lists: fixed-size blocks from pool, with up to `depth` freed
// blocks kept for the next allocation. Deleting the list frees what it keeps;
// a list never deleted shows in its driver's pool leaks at unload.

#include "platform/kernel/Pool.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace kernel {

class Kernel;

using LookasideAllocate = void* (*)(PoolType type, size_t bytes, PoolTag tag);
using LookasideFree = void (*)(void* block);

class LookasideList {
public:
    LookasideList() = default;
    LookasideList(const LookasideList&) = delete;
    LookasideList& operator=(const LookasideList&) = delete;

    // The number of freed blocks now kept, read under the lock; Give keeps it at or below the
    // depth.
    size_t KeptBlocks() const;

private:
    // Friendship is the only way to set up or use a list, which keeps callers on the IRQL-checked
    // entry points.
    friend void ExInitializeNPagedLookasideList(Kernel&, LookasideList*, LookasideAllocate, LookasideFree, uint32_t, size_t, PoolTag, uint16_t);
    friend void ExInitializePagedLookasideList(Kernel&, LookasideList*, LookasideAllocate, LookasideFree, uint32_t, size_t, PoolTag, uint16_t);
    friend void* ExAllocateFromNPagedLookasideList(LookasideList* list);
    friend void ExFreeToNPagedLookasideList(LookasideList* list, void* block);
    friend void* ExAllocateFromPagedLookasideList(LookasideList* list);
    friend void ExFreeToPagedLookasideList(LookasideList* list, void* block);
    friend void ExDeleteNPagedLookasideList(LookasideList* list);
    friend void ExDeletePagedLookasideList(LookasideList* list);

    void Initialize(Kernel& kernel, PoolType type, LookasideAllocate allocate, LookasideFree free, size_t size, PoolTag tag, uint16_t depth);
    void* Take();
    void Give(void* block);
    void Delete();

    // Null until Initialize; Take checks it to catch a list that was never initialised.
    Kernel* mKernel = nullptr;
    PoolType mType = PoolType::NonPaged;
    LookasideAllocate mAllocate = nullptr;
    LookasideFree mFree = nullptr;
    size_t mSize = 0;
    PoolTag mTag = 0;
    // Zero only before Initialize, which turns a requested depth of 0 into 4.
    uint16_t mDepth = 0;
    // Mutable so that KeptBlocks, a const method, can lock it.
    mutable std::mutex mLock;
    // Kept blocks, reused from the back; the list owns them until Take hands one out or Delete
    // frees them.
    std::vector<void*> mKept;
};

using NPAGED_LOOKASIDE_LIST = LookasideList;
using PAGED_LOOKASIDE_LIST = LookasideList;

// A null allocate or free routine means the pool's own.
void ExInitializeNPagedLookasideList(Kernel& kernel, LookasideList* list, LookasideAllocate allocate, LookasideFree free, uint32_t flags,
                                     size_t size, PoolTag tag, uint16_t depth);
void ExInitializePagedLookasideList(Kernel& kernel, LookasideList* list, LookasideAllocate allocate, LookasideFree free, uint32_t flags,
                                    size_t size, PoolTag tag, uint16_t depth);
void* ExAllocateFromNPagedLookasideList(LookasideList* list);
void ExFreeToNPagedLookasideList(LookasideList* list, void* block);
void* ExAllocateFromPagedLookasideList(LookasideList* list);
void ExFreeToPagedLookasideList(LookasideList* list, void* block);
void ExDeleteNPagedLookasideList(LookasideList* list);
void ExDeletePagedLookasideList(LookasideList* list);

} // namespace kernel
