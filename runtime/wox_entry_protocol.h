/*
 * The entry protocol, shared by the assembly stub templates and the
 * hand-written C++ entries.
 *
 * Every entry with a slot reads it without the lock; when it is empty the
 * entry calls wox_fill_slot (through one of the assembly fill routines of
 * stub_fill.S, which keep every argument register), which takes the spin
 * lock, resolves the back-end name with the resolver of the given kind,
 * stores the result, unlocks and hands the slot back as read again.
 *
 * The interface layer code (bit 0: 64-bit integers, bit 1: the GNU Fortran
 * convention) is the hidden 32-bit variable wox_interface, -1 until fixed.
 * It is fixed before the back-end libraries are loaded, so before any slot
 * holds an address: a template reads it with a plain 32-bit load once its
 * slot is filled. A template that needs the layer without a filled slot
 * (one that has no slot, or picks its slot by the layer) calls the exported
 * wox_determine_interface_layer(), which fixes the code when it is unset.
 */
#ifndef WOX_ENTRY_PROTOCOL_H
#define WOX_ENTRY_PROTOCOL_H

/* Resolver kinds, as wox_fill_slot reads them. */
#define WOX_RESOLVE_HOST 0      /* wox_sdl_load_function */
#define WOX_RESOLVE_SYCL 1      /* wox_sdl_load_sycl_function(name, index) */
#define WOX_RESOLVE_CDFT 2      /* wox_sdl_load_cdft_function */
#define WOX_RESOLVE_CDFT_CORE 3 /* wox_sdl_load_cdft_core_function */

#ifndef __ASSEMBLER__

#include <cstring>

// Fills one slot under the spin lock and returns it as read again (null
// after a failed resolution, when the resolver has called the exit service).
extern "C" __attribute__((visibility("hidden"))) void* wox_fill_slot(void** slot, const char* name, int kind,
                                                                   unsigned index);

namespace wox_entry {

enum Resolver : int {
    kHost = WOX_RESOLVE_HOST,
    kDevice = WOX_RESOLVE_SYCL,
    kCluster = WOX_RESOLVE_CDFT,
    kClusterCore = WOX_RESOLVE_CDFT_CORE,
};

// The routine in the slot, resolving it first when the slot is empty; null
// after a failed resolution.
template <typename Fn>
inline Fn resolve(void*& slot, const char* name, Resolver kind, unsigned index = 0) {
    void* routine = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (!routine) routine = wox_fill_slot(&slot, name, kind, index);
    Fn function;
    static_assert(sizeof function == sizeof routine);
    std::memcpy(&function, &routine, sizeof function);
    return function;
}

}  // namespace wox_entry

#endif /* __ASSEMBLER__ */

#endif /* WOX_ENTRY_PROTOCOL_H */
