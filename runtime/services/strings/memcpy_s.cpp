// Bounded memory copy: every violation goes to the memory constraint handler.
#include <cstdint>

#include "violations.h"
#include "wox_rt_service.h"

using wox::bounded::clearing_violation;
using wox::bounded::memory_violation;

extern "C" {

WOX_API int wox_serv_memcpy_s(void* dest, size_t dmax, const void* src, size_t smax) {
    if (!dest) return memory_violation("memcpy_s: dest is NULL", WOX_ESNULLP);
    if (dmax == 0) return memory_violation("memcpy_s: dmax is 0", WOX_ESZEROL);
    if (dmax > WOX_MEM_MAX) return memory_violation("memcpy_s: dmax exceeds max", WOX_ESLEMAX);
    if (smax == 0) return clearing_violation(dest, dmax, "memcpy_s: smax is 0", WOX_ESZEROL);
    if (smax > dmax) return clearing_violation(dest, dmax, "memcpy_s: smax exceeds dmax", WOX_ESLEMAX);
    if (!src) return clearing_violation(dest, dmax, "memcpy_s: src is NULL", WOX_ESNULLP);

    // Equal addresses are not an overlap: the move is then harmless.
    const uintptr_t to = reinterpret_cast<uintptr_t>(dest);
    const uintptr_t from = reinterpret_cast<uintptr_t>(src);
    if ((to > from && to < from + smax) || (from > to && from < to + dmax))
        return clearing_violation(dest, dmax, "memcpy_s: overlap undefined", WOX_ESOVRLP);

    wox_serv_mem_prim_move(dest, src, static_cast<uint32_t>(smax));
    return 0;
}

}  // extern "C"
