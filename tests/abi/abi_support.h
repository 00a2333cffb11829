// Shared by the ABI test files of one test program: the counts kept by the
// interposed lock and resolvers (defined in test_entries_abi.cpp), the
// generated fixture's rows, the library's entries by name, the reply the
// recording back end gives and silencing the resolver's messages.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi_call.h"
#include "entries_fixture.h"
#include "wox_record.h"

namespace wox_abi {

extern std::atomic<int> lock_calls;      // wox_sdl_lock
extern std::atomic<int> resolver_calls;  // wox_sdl_load_function, wox_sdl_load_sycl_function
extern std::atomic<int> layer_questions; // wox_determine_interface_layer, from any caller
// Calls of wox_determine_interface_layer made by the entry named `caller`.
int layer_questions_from(const std::string& caller);

inline const std::vector<wox_test::EntryRow>& entries() {
    static const std::vector<wox_test::EntryRow> rows = wox_test::load_entries_or_abort(WOX_ENTRIES_TSV);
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

namespace wox_test {

// Sets the result registers the recording back end returns next, all
// distinct words drawn from `seed`.
inline void set_reply(uint64_t seed) {
    uint64_t state = seed ^ 0x5555;
    wox_last_call.reply_rax = mix(state);
    wox_last_call.reply_rdx = mix(state);
    for (int half = 0; half < 2; ++half) {
        uint64_t a = mix(state), b = mix(state);
        std::memcpy(wox_last_call.reply_xmm0 + 8 * half, &a, 8);
        std::memcpy(wox_last_call.reply_xmm1 + 8 * half, &b, 8);
    }
}

// Silences standard output (the resolver's messages) for a scope.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

}  // namespace wox_test
