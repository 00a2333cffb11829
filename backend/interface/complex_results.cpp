// The complex-valued functions under this product's own calling convention,
// in the interface layers libwox_orvik_lp64 and libwox_orvik_ilp64: the
// caller passes the address of the result first and the routine stores the
// value there. The providers' routines return the value in registers (the
// GNU convention, which the gf layers pass through the core's thunks
// untouched), so each routine here calls the provider's with the other
// arguments and stores what it returns.
//
// The routines have the back-end names (upper case), which providers never
// call: a provider's own calls keep reaching its own routines. The rows come
// from backend_gen (WOX_COMPLEX_RESULTS names the layer's file), one per
// complex-valued name a provider serves.
#include <atomic>

#include "thunk_resolution.h"

namespace {

// The values as the GNU convention returns them: two floats packed in
// %xmm0, two doubles in %xmm0 and %xmm1 (the System V classes of these
// structures, the same as those of C's complex types).
struct SingleComplex {
    float re, im;
};
struct DoubleComplex {
    double re, im;
};

// Every argument is passed by reference: one address each.
using Word = const void*;

// Calls the provider's routine held in `slot` (resolving it on the first
// call) and stores its value through `result`. When it cannot be resolved
// (the failure is reported, and an exit handler returned) nothing is
// stored, and the next call tries again. In the steady state: one load and
// test of the slot, then the call.
template <class Value, class... Words>
inline void store_value(void*& slot, const unsigned char* descriptor, Value* result, Words... words) {
    void* routine = std::atomic_ref<void*>(slot).load(std::memory_order_acquire);
    if (!routine) [[unlikely]] {
        routine = wox_backend_resolve_thunk(&slot, descriptor);
        if (!routine) return;
    }
    *result = reinterpret_cast<Value (*)(Words...)>(routine)(words...);
}

}  // namespace

#define WOX_UNPARENTHESISED(...) __VA_ARGS__

// WOX_COMPLEX_RESULT(name, value, family, symbol, (Word w1, ...), (w1, ...)):
// the routine `name`, storing a value of type `value` returned by `symbol`
// of the provider family `family` (a ProviderFamily by name).
#define WOX_COMPLEX_RESULT(name, value, family, symbol, parameters, arguments)                                   \
    namespace {                                                                                                  \
    void* slot_##name;                                                                                           \
    constexpr auto descriptor_##name = wox_backend::pack_descriptor(wox_backend::family, symbol, #name);         \
    }                                                                                                            \
    extern "C" __attribute__((visibility("default"))) void name(value* result, WOX_UNPARENTHESISED parameters) { \
        store_value(slot_##name, descriptor_##name.bytes, result, WOX_UNPARENTHESISED arguments);                \
    }

#include WOX_COMPLEX_RESULTS
