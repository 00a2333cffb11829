#include "global_scope_flag.h"

#include <gnu/libc-version.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace wox_process {

namespace {

std::atomic<bool> forked_child{false};

#if defined(__x86_64__)
// glibc's thread control block on x86-64 begins with a pointer to itself,
// the thread's dynamic vector, a pointer to the thread's descriptor (the
// same address, pthread_self()), the multithreaded mark and the global
// scope mark: 0 unused, 1 in use, 2 in use with an open waiting to be woken
// on the word (a private futex).
constexpr uintptr_t kGlobalScopeFlagOffset = 0x1c;
constexpr int kFlagInUseAwaited = 2;

// Whether the C library is glibc 2: read once (0 unread, 1 yes, -1 no).
std::atomic<int> c_library_glibc{0};

bool c_library_known() {
    int known = c_library_glibc.load(std::memory_order_relaxed);
    if (known == 0) {
        const char* version = gnu_get_libc_version();
        char* end = nullptr;
        known = version && std::strtol(version, &end, 10) == 2 && end && *end == '.' ? 1 : -1;
        c_library_glibc.store(known, std::memory_order_relaxed);
    }
    return known > 0;
}

// The calling thread's control block, or 0 where its words do not point to
// itself as expected.
uintptr_t this_threads_control_block() {
    uintptr_t block, self;
    asm volatile("movq %%fs:0, %0" : "=r"(block));
    asm volatile("movq %%fs:0x10, %0" : "=r"(self));
    if (block != self || self != static_cast<uintptr_t>(pthread_self())) return 0;
    return block;
}
#endif

}  // namespace

void note_forked_child() { forked_child.store(true, std::memory_order_relaxed); }

void clear_inherited_global_scope_flag() {
#if defined(__x86_64__)
    if (!forked_child.load(std::memory_order_relaxed) || !c_library_known()) return;
    const uintptr_t block = this_threads_control_block();
    if (block == 0) return;
    auto* word = reinterpret_cast<int*>(block + kGlobalScopeFlagOffset);
    std::atomic_ref<int> flag(*word);
    const int seen = flag.load(std::memory_order_relaxed);
    if (seen < 0 || seen > kFlagInUseAwaited) return;  // not the mark as known
    // As the C library clears it at a lookup's end: an exchange, then a wake.
    if (seen != 0) flag.exchange(0, std::memory_order_release);
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#endif
}

}  // namespace wox_process
