// Bounded reading of environment variables, optionally restricted to a fixed
// list of names.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "wox_rt_service.h"

namespace {

// Above 0: only the names below may be read.
std::atomic<int> wox_disable_env_variables{0};

constexpr const char* kReadableWhenRestricted[] = {
    "PQE_BLAS_COMPUTE_MODE", "QXR_LD_LIBRARY_PATH", "LD_LIBRARY_PATH", "WOXROOT", "LANG",
};

bool readable_when_restricted(const char* name) {
    for (const char* allowed : kReadableWhenRestricted)
        if (std::strcmp(name, allowed) == 0) return true;
    return false;
}

}  // namespace

extern "C" {

WOX_API void wox_serv_set_envmode_variable(int mode) {
    wox_disable_env_variables.store(mode, std::memory_order_relaxed);
}

WOX_API int wox_serv_get_envmode_variable(void) {
    return wox_disable_env_variables.load(std::memory_order_relaxed);
}

// Returns the value's length when it fits (value and terminator in the
// buffer), 0 for an absent or refused name, minus the length when it does
// not fit. A buffer is written only when it exists and length is above 0.
WOX_API int wox_serv_getenv(const char* name, char* buffer, int length) {
    if (!buffer) length = 0;
    // No copy can be longer than the string maximum; a larger buffer is used
    // as one of WOX_STR_MAX bytes, so a value that is cut when measured is
    // never delivered as if it were whole.
    const int usable = length < WOX_STR_MAX ? length : static_cast<int>(WOX_STR_MAX);

    const char* value = nullptr;
    if (name && (wox_serv_get_envmode_variable() <= 0 || readable_when_restricted(name)))
        value = std::getenv(name);
    if (!value) {
        if (usable > 0) buffer[0] = '\0';
        return 0;
    }

    const int measured = static_cast<int>(wox_serv_strnlen_s(value, WOX_STR_MAX));
    if (measured < usable) {
        wox_serv_strncpy_s(buffer, static_cast<size_t>(usable), value, static_cast<size_t>(usable));
        return measured;
    }
    if (usable > 0) buffer[0] = '\0';
    return -measured;
}

}  // extern "C"
