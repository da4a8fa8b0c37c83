#pragma once
// The unknown's AddRef and Release for a stand-in object with an `mRefs`
// count. The argument is what the last release does: `delete this` for an
// object the stand-in hands out, nothing for one its owner frees (a harness's
// pins, whose references only count).
#define PORTCLS_REFCOUNT(atLastRelease)                                                                                \
    uint32_t AddRef() override { return ++mRefs; }                                                                     \
    uint32_t Release() override                                                                                        \
    {                                                                                                                  \
        const uint32_t left = --mRefs;                                                                                 \
        if (left == 0) {                                                                                               \
            atLastRelease;                                                                                             \
        }                                                                                                              \
        return left;                                                                                                   \
    }
