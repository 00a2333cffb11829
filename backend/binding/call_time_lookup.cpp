#include "call_time_lookup.h"

#include <atomic>
#include <cstring>

#include "call_time_entries.h"

extern "C" {
// call_time_entries.S
__attribute__((visibility("hidden"))) extern const char wox_call_time_entries[];
__attribute__((visibility("hidden"))) void* wox_backend_call_time_target(unsigned entry);
}

namespace wox_backend {

namespace {

// The routine of each entry in use, written before any binding leads to the
// entry and never changed; entries in use are counted with release, so that
// a call finds its routine written.
CallTimeRoutine routines[WOX_CALL_TIME_ENTRIES];
std::atomic<int> routines_used{0};

bool same_routine(const CallTimeRoutine& a, const CallTimeRoutine& b) {
    return a.fallback == b.fallback && a.width.other_width == b.width.other_width &&
           a.width.context == b.width.context && std::strcmp(a.name, b.name) == 0;
}

}  // namespace

void* call_time_entry(const CallTimeRoutine& routine) {
    const int used = routines_used.load(std::memory_order_relaxed);
    int entry = 0;
    while (entry < used && !same_routine(routines[entry], routine)) ++entry;
    if (entry == used) {
        if (used == WOX_CALL_TIME_ENTRIES) return nullptr;
        routines[entry] = routine;
        routines_used.store(used + 1, std::memory_order_release);
    }
    return const_cast<char*>(wox_call_time_entries) + entry * WOX_CALL_TIME_ENTRY_SIZE;
}

}  // namespace wox_backend

// The routine entry `entry` leads to now, to be jumped to with the
// arguments as the caller passed them. The snapshot, its buffers and its
// holds end as this returns, before the routine runs: a routine that never
// returns (a handler that leaves by longjmp) leaves nothing behind.
void* wox_backend_call_time_target(unsigned entry) {
    using namespace wox_backend;
    routines_used.load(std::memory_order_acquire);  // the routine was written before the count
    const CallTimeRoutine& routine = routines[entry];
    ObjectSnapshot objects;
    ProviderScope scope(objects, routine.width);
    if (!objects.take() || !scope.find()) return routine.fallback;
    const ProviderScope::Definition found = scope.first_definition(SymbolName(routine.name));
    return found.address ? found.address : routine.fallback;
}
