// Function slots and descriptor fields of the hand-written FFT entries; the
// slots follow the entry protocol of the generated stubs.
#pragma once

#include <cstdint>
#include <cstring>

#include "wox_entry_protocol.h"
#include "wox_rt_service.h"

namespace wox_fft {

using wox_entry::kCluster;
using wox_entry::kClusterCore;
using wox_entry::kDevice;
using wox_entry::kHost;
using wox_entry::resolve;
using wox_entry::Resolver;

// The device library index of the device FFT library.
constexpr unsigned kDftDevice = 3;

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
