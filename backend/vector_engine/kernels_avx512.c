/* The kernels of SLEEF's AVX-512 vector code (kernels.h), compiled with
 * -mavx512f, as SLEEF compiles its own code of it. For double and single
 * precision each block defines what kernel_code.h asks for: OP(name), the
 * intrinsic of that name for the block's vectors; ABS; MULTIPLY_ADD (fused
 * where the code has FMA); either CMP(a, b, predicate) or MASK; and the
 * masked loads and stores of a vector's tail where the code has them. */
#include <immintrin.h>
#include <math.h>

#include "engine.h"
#include "kernels.h"

#define OP(name) _mm512_##name##_pd
#define ABS(v) _mm512_abs_pd(v)
#define MULTIPLY_ADD(a, b, c) OP(fmadd)(a, b, c)
#define CMP(a, b, predicate) ((unsigned)_mm512_cmp_pd_mask(a, b, predicate))
#define TAIL_MASK(count) ((__mmask8)((1u << (count)) - 1))
#define PADDED_LOAD(p, mask, fill) _mm512_mask_loadu_pd(fill, mask, p)
#define PARTIAL_STORE(p, mask, v) _mm512_mask_storeu_pd(p, mask, v)
#define KERNEL(name) name##_avx512_d
#define P d
#define T double
#define V __m512d
#define L 8
#include "kernel_code.h"

#define OP(name) _mm512_##name##_ps
#define ABS(v) _mm512_abs_ps(v)
#define MULTIPLY_ADD(a, b, c) OP(fmadd)(a, b, c)
#define CMP(a, b, predicate) ((unsigned)_mm512_cmp_ps_mask(a, b, predicate))
#define TAIL_MASK(count) ((__mmask16)((1u << (count)) - 1))
#define PADDED_LOAD(p, mask, fill) _mm512_mask_loadu_ps(fill, mask, p)
#define PARTIAL_STORE(p, mask, v) _mm512_mask_storeu_ps(p, mask, v)
#define KERNEL(name) name##_avx512_f
#define P f
#define T float
#define V __m512
#define L 16
#include "kernel_code.h"

void kernels_avx512(char precision, int shape, int lanes, int reduction, struct kernel_variant* variant) {
    if (precision == 'f') find_variant_avx512_f(shape, lanes, reduction, variant);
    else find_variant_avx512_d(shape, lanes, reduction, variant);
}
