// Exported allocator hooks: the C library's allocator, set by relocation at
// load. Nothing in this library reads them; outside code may replace them.
#include <cstdlib>

#include "wox_rt_service.h"

extern "C" {
WOX_API void* (*i_malloc)(size_t) = std::malloc;
WOX_API void* (*i_calloc)(size_t, size_t) = std::calloc;
WOX_API void* (*i_realloc)(void*, size_t) = std::realloc;
WOX_API void (*i_free)(void*) = std::free;
}
