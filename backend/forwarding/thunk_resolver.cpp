// The resolution a forwarding thunk's lazy path asks for.
#include <atomic>
#include <cstdint>

#include "provider_sets.h"

namespace {

// What a thunk hands over (written by WOX_FORWARD_THUNK).
struct ThunkDescriptor {
    uint64_t family;
    const char* symbol;
    const char* name;
};

}  // namespace

// Resolves the thunk's routine and stores it in its slot; null after a
// reported failure, with the slot left as it was. Exported from the core,
// whose interface libraries' thunks reach it too.
extern "C" __attribute__((visibility("default"))) void* wox_backend_resolve_thunk(void** slot,
                                                                                  const ThunkDescriptor* thunk) {
    void* address = wox_backend::resolve(static_cast<wox_backend::ProviderFamily>(thunk->family), thunk->symbol,
                                         thunk->name);
    if (address) std::atomic_ref<void*>(*slot).store(address, std::memory_order_release);
    return address;
}
