// The resolution a forwarding thunk's lazy path asks for.
#include <atomic>
#include <cstdint>

#include "provider_sets.h"

namespace {

// What a thunk hands over (written by WOX_FORWARD_THUNK): its strings as
// offsets from the fields that hold them.
struct ThunkDescriptor {
    uint32_t family;
    int32_t symbol_offset;
    int32_t name_offset;

    static const char* at(const int32_t& offset) { return reinterpret_cast<const char*>(&offset) + offset; }
    const char* symbol() const { return at(symbol_offset); }
    const char* name() const { return at(name_offset); }
};

}  // namespace

// Resolves the thunk's routine and stores it in its slot; null after a
// reported failure, with the slot left as it was. Exported from the core,
// whose interface libraries' thunks reach it too.
extern "C" __attribute__((visibility("default"))) void* wox_backend_resolve_thunk(void** slot,
                                                                                  const ThunkDescriptor* thunk) {
    void* address = wox_backend::resolve(static_cast<wox_backend::ProviderFamily>(thunk->family), thunk->symbol(),
                                         thunk->name());
    if (address) std::atomic_ref<void*>(*slot).store(address, std::memory_order_release);
    return address;
}
