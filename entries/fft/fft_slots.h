// Function slots of the hand-written FFT entries: the same protocol as the
// generated stubs (an unlocked read, a fill under the spin lock when empty).
#pragma once

#include <cstdint>
#include <cstring>

#include "wox_internal.h"

namespace wox_fft {

enum Resolver : int { kHost = 0, kDevice = 1, kCluster = 2, kClusterCore = 3 };

// The device library index of the device FFT library.
constexpr unsigned kDftDevice = 3;

// The routine in the slot, resolving it first when the slot is empty; null
// after a failed resolution (the resolver has called the exit service).
template <typename Fn>
inline Fn resolve(void*& slot, const char* name, Resolver kind, unsigned index = 0) {
    void* routine = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (!routine) routine = wox_fill_slot(&slot, name, kind, index);
    Fn function;
    static_assert(sizeof function == sizeof routine);
    std::memcpy(&function, &routine, sizeof function);
    return function;
}

// A field of the back end's descriptor header.
inline int32_t header_int(const void* descriptor, size_t offset) {
    int32_t value;
    std::memcpy(&value, static_cast<const char*>(descriptor) + offset, sizeof value);
    return value;
}

inline void* header_address(const void* descriptor, size_t offset) {
    void* value;
    std::memcpy(&value, static_cast<const char*>(descriptor) + offset, sizeof value);
    return value;
}

}  // namespace wox_fft
