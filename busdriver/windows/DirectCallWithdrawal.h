#pragma once
// Withdrawing a published direct-call interface: the link disabled and the
// four values a kernel client reads to reach the device zeroed, so that no
// client joins the halves of a stale pointer.

#include "platform/kernel/Status.h"

#include <string>

namespace kernel {
class Kernel;
}

namespace windows {

kernel::NTSTATUS WithdrawDirectCallLink(kernel::Kernel& kernel, const std::u16string& link);

} // namespace windows
