// Violation reports shared by the bounded string and memory functions: each
// hands the violation to its family's constraint handler, then returns the
// error code for the function to return.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wox_rt_service.h"

namespace wox::bounded {

inline int string_violation(const char* message, int code) {
    wox_serv_invoke_safe_str_constraint_handler(message, nullptr, code);
    return code;
}

// Empties the destination string before the violation is reported.
inline int emptying_violation(char* dest, const char* message, int code) {
    *dest = '\0';
    return string_violation(message, code);
}

inline int memory_violation(const char* message, int code) {
    wox_serv_invoke_safe_mem_constraint_handler(message, nullptr, code);
    return code;
}

// Clears the whole destination before the violation is reported.
inline int clearing_violation(void* dest, size_t dmax, const char* message, int code) {
    wox_serv_mem_prim_set(dest, static_cast<uint32_t>(dmax), 0);
    return memory_violation(message, code);
}

}  // namespace wox::bounded
