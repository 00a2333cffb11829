/* The kernels of SLEEF's AVX2 vector code (kernels.h), compiled with -mavx2
 * -mfma, as SLEEF compiles its own code of it. For double and single
 * precision each block defines what kernel_code.h asks for: OP(name), the
 * intrinsic of that name for the block's vectors; ABS; MULTIPLY_ADD (fused
 * where the code has FMA); either CMP(a, b, predicate) or MASK; and the
 * masked loads and stores of a vector's tail where the code has them. */
#include <immintrin.h>
#include <math.h>

#include "engine.h"
#include "kernels.h"

#define OP(name) _mm256_##name##_pd
#define ABS(v) _mm256_andnot_pd(_mm256_set1_pd(-0.0), v)
#define MULTIPLY_ADD(a, b, c) OP(fmadd)(a, b, c)
#define CMP(a, b, predicate) ((unsigned)_mm256_movemask_pd(_mm256_cmp_pd(a, b, predicate)))
#define TAIL_MASK(count) _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3))
#define PADDED_LOAD(p, mask, fill) _mm256_blendv_pd(fill, _mm256_maskload_pd(p, mask), _mm256_castsi256_pd(mask))
#define PARTIAL_STORE(p, mask, v) _mm256_maskstore_pd(p, mask, v)
#define KERNEL(name) name##_avx2_d
#define P d
#define T double
#define V __m256d
#define L 4
#include "kernel_code.h"

#define OP(name) _mm256_##name##_ps
#define ABS(v) _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v)
#define MULTIPLY_ADD(a, b, c) OP(fmadd)(a, b, c)
#define CMP(a, b, predicate) ((unsigned)_mm256_movemask_ps(_mm256_cmp_ps(a, b, predicate)))
#define TAIL_MASK(count) _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))
#define PADDED_LOAD(p, mask, fill) _mm256_blendv_ps(fill, _mm256_maskload_ps(p, mask), _mm256_castsi256_ps(mask))
#define PARTIAL_STORE(p, mask, v) _mm256_maskstore_ps(p, mask, v)
#define KERNEL(name) name##_avx2_f
#define P f
#define T float
#define V __m256
#define L 8
#include "kernel_code.h"

void kernels_avx2(char precision, int shape, int lanes, int reduction, struct kernel_variant* variant) {
    if (precision == 'f') find_variant_avx2_f(shape, lanes, reduction, variant);
    else find_variant_avx2_d(shape, lanes, reduction, variant);
}
