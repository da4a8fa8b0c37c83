/*
 * Implements the last-in, first-out list operations on an SLIST_HEADER. Each one holds the
 * header's own mutex for its whole body, so a push, pop, flush or depth query sees the list either
 * before or after another one, never halfway through. Entries link through their caller-owned Next
 * fields, and nothing is allocated. The two ExInterlocked forms run the same operations inside the
 * caller's spin lock as well.
 */
#include "platform/kernel/SList.h"

namespace kernel {

void ExInitializeSListHead(SLIST_HEADER* head)
{
    std::lock_guard guard(head->mLock);
    head->mFirst = nullptr;
    head->mDepth = 0;
}

SLIST_ENTRY* InterlockedPushEntrySList(SLIST_HEADER* head, SLIST_ENTRY* entry)
{
    std::lock_guard guard(head->mLock);
    SLIST_ENTRY* first = head->mFirst;
    entry->Next = first;
    head->mFirst = entry;
    ++head->mDepth;
    return first;
}

SLIST_ENTRY* InterlockedPopEntrySList(SLIST_HEADER* head)
{
    std::lock_guard guard(head->mLock);
    SLIST_ENTRY* first = head->mFirst;
    if (first != nullptr) {
        head->mFirst = first->Next;
        // Depth drops only when an entry was actually removed; popping an empty list returns
        // nullptr and changes nothing.
        --head->mDepth;
    }
    return first;
}

SLIST_ENTRY* InterlockedFlushSList(SLIST_HEADER* head)
{
    std::lock_guard guard(head->mLock);
    SLIST_ENTRY* first = head->mFirst;
    head->mFirst = nullptr;
    head->mDepth = 0;
    return first;
}

uint16_t ExQueryDepthSList(SLIST_HEADER* head)
{
    std::lock_guard guard(head->mLock);
    return head->mDepth;
}

SLIST_ENTRY* ExInterlockedPushEntrySList(SLIST_HEADER* head, SLIST_ENTRY* entry, SpinLock* lock)
{
    Irql old;
    KeAcquireSpinLock(lock, &old);
    SLIST_ENTRY* first = InterlockedPushEntrySList(head, entry);
    KeReleaseSpinLock(lock, old);
    return first;
}

SLIST_ENTRY* ExInterlockedPopEntrySList(SLIST_HEADER* head, SpinLock* lock)
{
    Irql old;
    KeAcquireSpinLock(lock, &old);
    SLIST_ENTRY* first = InterlockedPopEntrySList(head);
    KeReleaseSpinLock(lock, old);
    return first;
}

} // namespace kernel
