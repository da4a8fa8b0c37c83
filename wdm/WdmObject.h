#pragma once
// The reference-counted unknown base of every object of the WDM audio
// driver: an interlocked count, an outer unknown (itself when none is
// given), non-paged pool with the driver's tag, destruction at zero.

#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"
#include "platform/portcls/Unknown.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace wdm {

inline constexpr kernel::PoolTag kWdmTag = kernel::PoolTagOf("Wdm ");

class WdmObject {
public:
    WdmObject(const WdmObject&) = delete;
    WdmObject& operator=(const WdmObject&) = delete;

    kernel::Kernel& GetKernel() const { return mKernel; }

    // Non-delegating: the object's own count and identity.
    uint32_t NonDelegatingAddRef() { return ++mRefs; }
    uint32_t NonDelegatingRelease()
    {
        const uint32_t left = --mRefs;
        if (left == 0) {
            kernel::Kernel& kernel = mKernel;
            void* memory = mMemory;
            this->~WdmObject();
            kernel::ExFreePoolWithTag(kernel, memory, kWdmTag);
        }
        return left;
    }

    // A new object in non-paged pool with one reference, or null without memory.
    template <typename T, typename... Args>
    static T* Create(kernel::Kernel& kernel, portcls::IUnknown* outer, Args&&... args)
    {
        void* memory = kernel::ExAllocatePoolZero(kernel, kernel::PoolType::NonPaged, sizeof(T), kWdmTag);
        if (memory == nullptr) {
            return nullptr;
        }
        T* object = new (memory) T(kernel, std::forward<Args>(args)...);
        object->mMemory = memory;
        object->mOuter = outer;
        return object;
    }

protected:
    explicit WdmObject(kernel::Kernel& kernel) : mKernel(kernel) {}
    virtual ~WdmObject() = default;

    kernel::Kernel& mKernel;
    portcls::IUnknown* mOuter = nullptr;

private:
    std::atomic<uint32_t> mRefs{1};
    void* mMemory = nullptr;
};

} // namespace wdm

// The unknown's slots of an interface, delegating to the outer unknown when
// there is one; `NonDelegatingQueryInterface` is the class's own.
#define WDM_DELEGATING_UNKNOWN                                                                                              \
    kernel::NTSTATUS QueryInterface(const kernel::GUID& iid, void** out) override                                          \
    {                                                                                                                      \
        return mOuter != nullptr ? mOuter->QueryInterface(iid, out) : NonDelegatingQueryInterface(iid, out);              \
    }                                                                                                                      \
    uint32_t AddRef() override { return mOuter != nullptr ? mOuter->AddRef() : NonDelegatingAddRef(); }                    \
    uint32_t Release() override { return mOuter != nullptr ? mOuter->Release() : NonDelegatingRelease(); }
