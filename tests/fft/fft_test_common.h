// Shared pieces of the FFT wrapper tests: which back ends are on the library
// path, a returning exit handler, and descriptors with a chosen header.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fft_standin.h"
#include "wox_dfti.h"
#include "wox_record.h"
#include "wox_rt_service.h"

namespace fft_test {

inline bool library_path_starts_with(const char* directory) {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    return path && std::strncmp(path, directory, std::strlen(directory)) == 0;
}

#define REQUIRE_FFT_STANDINS()                                  \
    if (!fft_test::library_path_starts_with(WOX_FFT_STANDIN_DIR)) \
    GTEST_SKIP() << "runs with the FFT stand-ins"
#define REQUIRE_EMPTY_STANDINS()                                  \
    if (!fft_test::library_path_starts_with(WOX_EMPTY_STANDIN_DIR)) \
    GTEST_SKIP() << "runs with the empty stand-ins"

inline std::atomic<int> handler_calls{0};
inline int returning_handler(int) {
    handler_calls.fetch_add(1);
    return 0;
}

// Installs the returning handler once per process (the installation itself
// calls it when the back end lacks the setter).
inline void install_returning_handler() {
    static bool installed = [] {
        WOX_Set_Exit_Handler(returning_handler);
        return true;
    }();
    (void)installed;
}

inline void set_header_int(void* descriptor, size_t offset, int32_t value) {
    std::memcpy(static_cast<char*>(descriptor) + offset, &value, sizeof value);
}

inline void set_header_address(void* descriptor, size_t offset, void* value) {
    std::memcpy(static_cast<char*>(descriptor) + offset, &value, sizeof value);
}

// A descriptor header built by the test itself (for the failure paths, where
// no back end creates one).
struct OwnDescriptor {
    alignas(16) unsigned char bytes[WOX_FFT_HEADER_SIZE] = {};
    explicit OwnDescriptor(int32_t count) {
        set_header_int(bytes, WOX_FFT_HEADER_COUNT, count);
        set_header_int(bytes, WOX_FFT_HEADER_SIGNATURE, WOX_FFT_SIGNATURE);
    }
    dfti_descriptor_handle handle() { return reinterpret_cast<dfti_descriptor_handle>(bytes); }
};

inline uint32_t low32(uint64_t word) { return static_cast<uint32_t>(word); }

inline double xmm0_double() {
    double value;
    std::memcpy(&value, wox_last_call.xmm[0], sizeof value);
    return value;
}

}  // namespace fft_test
