#pragma once
// Interlocked singly linked lists (last in, first out), shared between a
// driver and the bus driver below it, e.g. a range's free receive buffers.

#include "platform/kernel/SpinLock.h"

#include <cstdint>
#include <mutex>

namespace kernel {

struct SLIST_ENTRY {
    SLIST_ENTRY* Next;
};

class SLIST_HEADER {
public:
    SLIST_HEADER() = default;
    SLIST_HEADER(const SLIST_HEADER&) = delete;
    SLIST_HEADER& operator=(const SLIST_HEADER&) = delete;

private:
    friend void ExInitializeSListHead(SLIST_HEADER* head);
    friend SLIST_ENTRY* InterlockedPushEntrySList(SLIST_HEADER* head, SLIST_ENTRY* entry);
    friend SLIST_ENTRY* InterlockedPopEntrySList(SLIST_HEADER* head);
    friend SLIST_ENTRY* InterlockedFlushSList(SLIST_HEADER* head);
    friend uint16_t ExQueryDepthSList(SLIST_HEADER* head);

    std::mutex mLock;
    SLIST_ENTRY* mFirst = nullptr;
    uint16_t mDepth = 0;
};

void ExInitializeSListHead(SLIST_HEADER* head);
// Both return the entry that was first before the call.
SLIST_ENTRY* InterlockedPushEntrySList(SLIST_HEADER* head, SLIST_ENTRY* entry);
SLIST_ENTRY* InterlockedPopEntrySList(SLIST_HEADER* head);
SLIST_ENTRY* InterlockedFlushSList(SLIST_HEADER* head);
uint16_t ExQueryDepthSList(SLIST_HEADER* head);
// The same under the caller's spin lock as well (the older form that a bus
// driver and its client share a lock for).
SLIST_ENTRY* ExInterlockedPushEntrySList(SLIST_HEADER* head, SLIST_ENTRY* entry, SpinLock* lock);
SLIST_ENTRY* ExInterlockedPopEntrySList(SLIST_HEADER* head, SpinLock* lock);

} // namespace kernel
