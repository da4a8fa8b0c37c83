#pragma once
// What an asynchronous register write with a completion routine holds until
// its completion has run: the request context and the MDL holder, both from
// non-paged pool like its request block.

#include "busdriver/core/PlatformTypes.h"

#include <cstdint>

namespace ieee1394 {
struct Irb;
}
namespace kernel {
class Mdl;
}

namespace windows {

class TarroWinDevice;

struct MdlHolder {
    kernel::Mdl* mMdl;
    uint32_t mOwned; // the MDL is freed with the holder
};

struct AsyncRequestContext {
    TarroWinDevice* mDevice;
    ieee1394::Irb* mIrb;
    MdlHolder* mMdlHolder;
    core::WriteCompletion mCompletion;
    void* mContext;
};
static_assert(sizeof(AsyncRequestContext) == 5 * sizeof(void*));

} // namespace windows
