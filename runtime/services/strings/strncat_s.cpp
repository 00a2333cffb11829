// Bounded string append: every violation goes to the string constraint handler.
#include <cstdint>

#include "violations.h"
#include "wox_rt_service.h"

using wox::bounded::emptying_violation;
using wox::bounded::string_violation;

extern "C" {

WOX_API int wox_serv_strncat_s(char* dest, size_t dmax, const char* src, size_t slen) {
    if (!dest) return string_violation("strncat_s: dest is null", WOX_ESNULLP);
    if (!src) return string_violation("strncat_s: src is null", WOX_ESNULLP);
    if (slen > WOX_STR_MAX) return string_violation("strncat_s: slen exceeds max", WOX_ESLEMAX);
    if (dmax == 0) return string_violation("strncat_s: dmax is 0", WOX_ESZEROL);
    if (dmax > WOX_STR_MAX) return string_violation("strncat_s: dmax exceeds max", WOX_ESLEMAX);

    // The lower of the two objects can run into the start of the higher one, overlap_mark. Equal
    // addresses count as src below dest, so the first append step meets the mark.
    const bool dest_below = reinterpret_cast<uintptr_t>(dest) < reinterpret_cast<uintptr_t>(src);
    const char* const overlap_mark = dest_below ? src : dest;
    char* w = dest;
    const char* r = src;
    size_t room = dmax;

    // Find the end of the destination string within dmax bytes.
    while (*w != '\0') {
        if (dest_below && w == overlap_mark)
            return emptying_violation(dest, "strncat_s: overlapping objects", WOX_ESOVRLP);
        ++w;
        // room counts the bytes of dest still left, the current one included. dmax bytes with no
        // NUL leave none.
        if (--room == 0) return emptying_violation(dest, "strncat_s: dest unterminated", WOX_ESUNTERM);
    }

    // Append at most slen characters and the terminator.
    for (size_t left = slen; room > 0; --room, --left, ++w, ++r) {
        if ((dest_below ? static_cast<const char*>(w) : r) == overlap_mark)
            return emptying_violation(dest, "strncat_s: overlapping objects", WOX_ESOVRLP);
        if (left == 0) {
            *w = '\0';
            return 0;
        }
        *w = *r;
        if (*w == '\0') return 0;
    }
    return emptying_violation(dest, "strncat_s: not enough space for src", WOX_ESNOSPC);
}

}  // extern "C"
