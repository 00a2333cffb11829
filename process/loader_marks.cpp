#include "loader_marks.h"

#include <atomic>

#include "forks_under_way.h"
#include "global_scope_flag.h"

namespace wox_process {

namespace {

// The threads inside the dynamic loader, as packed workers, and the count
// of those that found no free slot (whom a fork can judge by its stall
// window only, and a child takes for stopped inside the loader).
constexpr int kLoaderSlots = 32;
std::atomic<uint64_t> loader_users[kLoaderSlots];
std::atomic<int> loader_users_unrecorded{0};
constexpr int kNestedMark = -1, kUnrecordedMark = -2;

uint32_t token_of(uint64_t packed) { return static_cast<uint32_t>(packed >> 32); }

bool marked_inside(uint32_t token) {
    for (const auto& user : loader_users)
        if (token_of(user.load(std::memory_order_relaxed)) == token) return true;
    return false;
}

}  // namespace

InsideDynamicLoader::InsideDynamicLoader() : slot_(kNestedMark) {
    // The loader may wait for this thread's mark while this thread waits
    // for the loader's lock (global_scope_flag.h).
    clear_inherited_global_scope_flag();
    const Worker me = this_worker();
    if (marked_inside(me.token)) return;  // nested: a fork waits for the outer mark
    for (;;) {
        slot_ = kUnrecordedMark;
        for (int index = 0; index < kLoaderSlots; ++index) {
            uint64_t free = 0;
            if (loader_users[index].compare_exchange_strong(free, pack(me), std::memory_order_seq_cst)) {
                slot_ = index;
                break;
            }
        }
        if (slot_ == kUnrecordedMark) loader_users_unrecorded.fetch_add(1, std::memory_order_seq_cst);
        // A fork noted under way before this mark was made may not
        // have seen it: the mark is taken back until that fork is over.
        if (may_call_loader_now(me.token)) return;
        leave();
        wait_for_forks_under_way(me.token);
    }
}

InsideDynamicLoader::~InsideDynamicLoader() { leave(); }

void InsideDynamicLoader::leave() {
    if (slot_ >= 0) loader_users[slot_].store(0, std::memory_order_seq_cst);
    if (slot_ == kUnrecordedMark) {
        // Never below zero: a child forgets the count of its parent's threads.
        int count = loader_users_unrecorded.load(std::memory_order_relaxed);
        while (count > 0 && !loader_users_unrecorded.compare_exchange_weak(count, count - 1)) {
        }
    }
    slot_ = kNestedMark;
}

void wait_for_threads_inside_the_loader(ForkWait& wait) {
    const uint32_t token = this_thread().token;
    for (auto& user : loader_users) {
        const uint64_t seen = user.load(std::memory_order_seq_cst);
        if (token_of(seen) == 0 || token_of(seen) == token) continue;
        wait.wait_until([&] { return user.load(std::memory_order_relaxed) != seen; }, [&] { return unpack(seen); });
    }
    wait.wait_until([] { return loader_users_unrecorded.load(std::memory_order_relaxed) == 0; },
                    [] { return Worker{}; });
}

bool forget_other_threads_marks() {
    const uint32_t token = peek_this_thread().token;
    bool stopped = loader_users_unrecorded.exchange(0, std::memory_order_relaxed) > 0;
    for (auto& user : loader_users) {
        const uint32_t user_token = token_of(user.load(std::memory_order_relaxed));
        if (user_token == 0 || user_token == token) continue;
        stopped = true;
        user.store(0, std::memory_order_relaxed);
    }
    return stopped;
}

int loader_user_clocks(clockid_t* clocks, int capacity) {
    int count = 0;
    for (const auto& user : loader_users) {
        const Worker inside = unpack(user.load(std::memory_order_relaxed));
        if (inside.token != 0 && inside.clock != kNoClock && count < capacity) clocks[count++] = inside.clock;
    }
    return count;
}

}  // namespace wox_process
