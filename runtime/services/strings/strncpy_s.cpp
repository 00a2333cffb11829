// Bounded string copy: every violation goes to the string constraint handler.
#include <cstdint>

#include "violations.h"
#include "wox_rt_service.h"

using wox::bounded::emptying_violation;
using wox::bounded::string_violation;

extern "C" {

WOX_API int wox_serv_strncpy_s(char* dest, size_t dmax, const char* src, size_t slen) {
    if (!dest) return string_violation("strncpy_s: dest is null", WOX_ESNULLP);
    if (dmax == 0) return string_violation("strncpy_s: dmax is 0", WOX_ESZEROL);
    if (dmax > WOX_STR_MAX) return string_violation("strncpy_s: dmax exceeds max", WOX_ESLEMAX);
    if (!src) return emptying_violation(dest, "strncpy_s: src is null", WOX_ESNULLP);
    if (slen == 0) return emptying_violation(dest, "strncpy_s: slen is zero", WOX_ESZEROL);
    if (slen > WOX_STR_MAX) return emptying_violation(dest, "strncpy_s: slen exceeds max", WOX_ESLEMAX);

    // The copy stops short of the other string's start: reaching it means the
    // areas overlap (equal addresses included).
    const bool dest_below = reinterpret_cast<uintptr_t>(dest) < reinterpret_cast<uintptr_t>(src);
    const char* const overlap_mark = dest_below ? src : dest;
    char* w = dest;
    const char* r = src;
    for (size_t room = dmax, left = slen; room > 0; --room, --left, ++w, ++r) {
        if ((dest_below ? static_cast<const char*>(w) : r) == overlap_mark)
            return emptying_violation(dest, "strncpy_s: overlapping objects", WOX_ESOVRLP);
        if (left == 0) {
            *w = '\0';
            return 0;
        }
        *w = *r;
        if (*w == '\0') return 0;
    }
    return emptying_violation(dest, "strncpy_s: not enough space for src", WOX_ESNOSPC);
}

}  // extern "C"
