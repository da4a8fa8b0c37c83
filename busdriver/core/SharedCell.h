#pragma once
// A pump's pending items are plain members: written by whoever changes them,
// read by the pump's step on whatever thread runs it. These reach them as
// atomics, so that a change and a scan never tear; the pump's own atomic word
// orders one pass against the next.

#include <atomic>

namespace core {

template <class T>
T LoadCell(const T& cell)
{
    return std::atomic_ref<T>(const_cast<T&>(cell)).load(std::memory_order_acquire);
}

template <class T>
void StoreCell(T& cell, T value)
{
    std::atomic_ref<T>(cell).store(value, std::memory_order_release);
}

// Clears the cell and answers what it held.
template <class T>
T TakeCell(T& cell)
{
    return std::atomic_ref<T>(cell).exchange(T{}, std::memory_order_acq_rel);
}

} // namespace core
