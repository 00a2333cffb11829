// Counts kept by the interposed lock and resolvers of the ABI test program
// (test_entries_abi.cpp), for the tests of every template.
#pragma once

#include <atomic>

namespace wox_abi {
extern std::atomic<int> lock_calls;      // wox_sdl_lock
extern std::atomic<int> resolver_calls;  // wox_sdl_load_function, wox_sdl_load_sycl_function
}  // namespace wox_abi
