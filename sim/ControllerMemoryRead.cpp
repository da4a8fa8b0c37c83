#include "sim/ControllerMemoryRead.h"

#include <cstring>

#if defined(__SANITIZE_THREAD__)
#define VEXA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXA_THREAD_SANITIZER 1
#endif
#endif

#if defined(VEXA_THREAD_SANITIZER)
// The sanitizer runtime's own annotations: the calling thread's memory
// accesses between the two are not recorded.
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace sim {

void ReadHostMemory(uint8_t* to, const uint8_t* from, size_t length)
{
#if defined(VEXA_THREAD_SANITIZER)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
    std::memcpy(to, from, length);
#if defined(VEXA_THREAD_SANITIZER)
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
}

} // namespace sim
