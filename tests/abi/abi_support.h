// Shared by the ABI test files of one test program: the counts kept by the
// interposed lock and resolvers (defined in test_entries_abi.cpp), the
// generated fixture's rows and the library's entries by name.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entries_fixture.h"

namespace wox_abi {

extern std::atomic<int> lock_calls;      // wox_sdl_lock
extern std::atomic<int> resolver_calls;  // wox_sdl_load_function, wox_sdl_load_sycl_function

inline const std::vector<wox_test::EntryRow>& entries() {
    static const std::vector<wox_test::EntryRow> rows = [] {
        std::vector<wox_test::EntryRow> out;
        std::string error;
        if (!wox_test::load_entries(WOX_ENTRIES_TSV, out, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return out;
    }();
    return rows;
}

template <typename Keep>
std::vector<wox_test::EntryRow> rows_where(Keep keep) {
    std::vector<wox_test::EntryRow> out;
    for (const wox_test::EntryRow& row : entries())
        if (keep(row)) out.push_back(row);
    return out;
}

inline void* library() {
    static void* handle = dlopen(WOX_LIBRARY_PATH, RTLD_LAZY | RTLD_NOLOAD);
    return handle;
}

inline void* entry_address(const std::string& name) { return dlsym(library(), name.c_str()); }

}  // namespace wox_abi
