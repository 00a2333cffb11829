/* The core's vector engine in the computing stand-in, whose core has none:
 * every routine computes in a loop over libm, on the calling thread. */
#include <math.h>
#include <stdint.h>

#include "sleef_routines.h"

/* Loops over libm, each result checked. */
#define DEFINE_LIBM_LOOPS(p, type)                                                                              \
    static int libm_loop_one_##p(struct sleef_function* f, int64_t n, const void* in, int64_t inca, void* out,      \
                           int64_t incr) {                                                                     \
        const type* a = in;                                                                                    \
        type* r = out;                                                                                         \
        int nan = 0;                                                                                           \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const type x = a[i * inca], y = f->libm.one_##p(x);                                                \
            r[i * incr] = y;                                                                                   \
            nan |= isnan(y) && !isnan(x);                                                                      \
        }                                                                                                      \
        return nan;                                                                                            \
    }                                                                                                          \
    static int libm_loop_two_##p(struct sleef_function* f, int64_t n, const void* in, int64_t inca, const void* in2, \
                           int64_t incb, void* out, int64_t incr) {                                            \
        const type *a = in, *b = in2;                                                                          \
        type* r = out;                                                                                         \
        int nan = 0;                                                                                           \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const type x = a[i * inca], z = b[i * incb], y = f->libm.two_##p(x, z);                            \
            r[i * incr] = y;                                                                                   \
            nan |= isnan(y) && !isnan(x) && !isnan(z);                                                         \
        }                                                                                                      \
        return nan;                                                                                            \
    }                                                                                                          \
    static int libm_loop_pair_##p(struct sleef_function* f, int64_t n, const void* in, int64_t inca, void* out1,    \
                            int64_t incr1, void* out2, int64_t incr2) {                                        \
        const type* a = in;                                                                                    \
        type *r1 = out1, *r2 = out2;                                                                           \
        int nan = 0;                                                                                           \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const type x = a[i * inca];                                                                        \
            type first, second;                                                                                \
            f->libm.pair_##p(x, &first, &second);                                                              \
            r1[i * incr1] = first, r2[i * incr2] = second;                                                     \
            nan |= (isnan(first) || isnan(second)) && !isnan(x);                                               \
        }                                                                                                      \
        return nan;                                                                                            \
    }
/* Expands, for double, three strided loops that run one libm routine per element. The one-input
   loop reads a[i*inca] and writes r[i*incr]; the two-input loop also reads b[i*incb]; the pair
   loop writes both outputs through their own strides. Every result is stored, and the return value
   is only a flag. It is 1 when some output is NaN although its inputs are not, for example log of
   -1, and 0 otherwise. A NaN input that gives a NaN result does not set it. */
DEFINE_LIBM_LOOPS(d, double)
DEFINE_LIBM_LOOPS(f, float)

void* wox_backend_vm_engine(struct sleef_function* f, enum vm_shape shape, int single) {
    /* single picks the row, 0 for double and 1 for float. shape picks the column: the one-input,
       two-input and two-output loops, in that order. Each entry is a static function from the
       expansions above, so the table holds addresses that stay valid for the life of the program. */
    static void* const loops[2][3] = {{libm_loop_one_d, libm_loop_two_d, libm_loop_pair_d}, {libm_loop_one_f, libm_loop_two_f, libm_loop_pair_f}};
    /* No lookup or fallback takes place: the pair of indices chooses the loop directly. */
    void* entry = loops[single][shape];
    /* The release store publishes the chosen loop in the function record. A thread that loads
       f->entry with acquire ordering then gets a complete pointer to it. */
    atomic_store_explicit(&f->entry, entry, memory_order_release);
    /* The same pointer goes back to the caller, so the first call can run the loop without reading
       f->entry again. */
    return entry;
}
