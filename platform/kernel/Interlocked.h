#pragma once
// Interlocked operations on plain integers and pointers, as drivers use them
// on their counters and busy words. Each returns what the platform's returns:
// Increment/Decrement the new value, Exchange and CompareExchange the old one.

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace kernel {

template <typename T>
concept InterlockedInteger = std::is_integral_v<T> && (sizeof(T) == 4 || sizeof(T) == 8);

template <InterlockedInteger T>
T InterlockedIncrement(T* target)
{
    return std::atomic_ref<T>(*target).fetch_add(1) + 1;
}

template <InterlockedInteger T>
T InterlockedDecrement(T* target)
{
    return std::atomic_ref<T>(*target).fetch_sub(1) - 1;
}

template <InterlockedInteger T>
T InterlockedExchange(T* target, T value)
{
    return std::atomic_ref<T>(*target).exchange(value);
}

template <InterlockedInteger T>
T InterlockedExchangeAdd(T* target, T value)
{
    return std::atomic_ref<T>(*target).fetch_add(value);
}

template <InterlockedInteger T>
T InterlockedCompareExchange(T* target, T exchange, T comparand)
{
    std::atomic_ref<T>(*target).compare_exchange_strong(comparand, exchange);
    return comparand;
}

template <InterlockedInteger T>
T InterlockedOr(T* target, T value)
{
    return std::atomic_ref<T>(*target).fetch_or(value);
}

template <InterlockedInteger T>
T InterlockedAnd(T* target, T value)
{
    return std::atomic_ref<T>(*target).fetch_and(value);
}

template <typename P>
P* InterlockedExchangePointer(P** target, P* value)
{
    return std::atomic_ref<P*>(*target).exchange(value);
}

template <typename P>
P* InterlockedCompareExchangePointer(P** target, P* exchange, P* comparand)
{
    std::atomic_ref<P*>(*target).compare_exchange_strong(comparand, exchange);
    return comparand;
}

} // namespace kernel
