/* The kernels of SLEEF's SSE2 vector code (kernels.h), compiled with the
 * baseline's flags (SSE2), as SLEEF compiles its own code of it. For double
 * and single precision each block defines what kernel_code.h asks for:
 * OP(name), the intrinsic of that name for the block's vectors; ABS;
 * MULTIPLY_ADD (fused where the code has FMA); either CMP(a, b, predicate)
 * or MASK; and the masked loads and stores of a vector's tail where the code
 * has them; WITHOUT_FMA, since it has none. */
#include <immintrin.h>
#include <math.h>

#include "engine.h"
#include "kernels.h"

/* SSE2 has a comparison per predicate, not one taking the predicate. */
#define OP(name) _mm_##name##_pd
#define ABS(v) _mm_andnot_pd(_mm_set1_pd(-0.0), v)
#define MULTIPLY_ADD(a, b, c) OP(add)(OP(mul)(a, b), c)
#define MASK(comparison) ((unsigned)_mm_movemask_pd(comparison))
#define WITHOUT_FMA
#define PADDED_VECTOR(p, count) _mm_set1_pd((p)[0]) /* a tail of two lanes has one element */
#define KERNEL(name) name##_sse2_d
#define P d
#define T double
#define V __m128d
#define L 2
#include "kernel_code.h"

#define OP(name) _mm_##name##_ps
#define ABS(v) _mm_andnot_ps(_mm_set1_ps(-0.0f), v)
#define MULTIPLY_ADD(a, b, c) OP(add)(OP(mul)(a, b), c)
#define MASK(comparison) ((unsigned)_mm_movemask_ps(comparison))
#define WITHOUT_FMA
#define PADDED_VECTOR(p, count)                                                                                \
    _mm_setr_ps((p)[0], (p)[(count) > 1 ? 1 : 0], (p)[(count) > 2 ? 2 : (count) - 1], (p)[(count) - 1])
#define KERNEL(name) name##_sse2_f
#define P f
#define T float
#define V __m128
#define L 4
#include "kernel_code.h"

void kernels_sse2(char precision, int shape, int lanes, int reduction, struct kernel_variant* variant) {
    if (precision == 'f') find_variant_sse2_f(shape, lanes, reduction, variant);
    else find_variant_sse2_d(shape, lanes, reduction, variant);
}
