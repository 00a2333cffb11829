/* The kernels of each vector code SLEEF has for x86-64: AVX-512, AVX2 and
 * SSE2, each compiled for its instruction set (the core chooses the one the
 * processor runs, sleef_kernels_for), in double and single precision. Each
 * block defines what sleef_kernel_code.h asks for: OP(name), the
 * intrinsic of that name for the block's vectors; ABS; MULTIPLY_ADD (fused
 * where the code has FMA); either CMP(a, b, predicate) or MASK; and the
 * masked loads and stores of a vector's tail where the code has them
 * (AVX-512, AVX2); WITHOUT_FMA where it has none. */
#include "sleef_kernels.h"

#include <immintrin.h>
#include <math.h>

/* The tests of a kind of libm lanes: arguments of magnitude above or below
 * a threshold (0: none; below excludes zeros), results of ±0 or ±inf,
 * results of magnitude below a threshold (but zeros), arguments of 0 or
 * below, powr's special cases. */
struct lanes_rule {
    double above, below, results_below;
    unsigned char zeros, infinities, not_positive, powr;
};

/* The thresholds of the kinds of lanes (sleef_routines.h), per precision. */
#define TINY_BELOW_d 0x1p-50
#define TINY_BELOW_f 0x1p-22
#define ERF_BELOW_d 0x1p-1000
#define ERF_BELOW_f 0x1p-100
#define PI_ABOVE_d 0x1p26
#define PI_ABOVE_f 0x1p21
/* Single-precision tgamma computes through the double function. */
#define TGAMMA_ABOVE_d 160
#define TGAMMA_ABOVE_f 160
/* SLEEF's code without FMA (SSE2, WITHOUT_FMA) is up to 1.9 ulp off where
 * atan2, hypot and sinpi give results near the subnormal range; the codes
 * with FMA are within 1 ulp there. */
#define TINY_RESULT_BELOW_d 0x1p-1018
#define TINY_RESULT_BELOW_f 0x1p-122

/* ------------------------------------------------------------ AVX-512 */
#pragma GCC push_options
#pragma GCC target("avx512f")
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
#include "sleef_kernel_code.h"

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
#include "sleef_kernel_code.h"
#pragma GCC pop_options

/* ------------------------------------------------------------ AVX2 */
#pragma GCC push_options
#pragma GCC target("avx2,fma")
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
#include "sleef_kernel_code.h"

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
#include "sleef_kernel_code.h"
#pragma GCC pop_options

/* ------------------------------------------------------------ SSE2 */
/* SSE2 has a comparison per predicate, not one taking the predicate. */
#define OP(name) _mm_##name##_pd
#define ABS(v) _mm_andnot_pd(_mm_set1_pd(-0.0), v)
#define MULTIPLY_ADD(a, b, c) OP(add)(OP(mul)(a, b), c)
#define MASK(comparison) ((unsigned)_mm_movemask_pd(comparison))
#define WITHOUT_FMA
#define KERNEL(name) name##_sse2_d
#define P d
#define T double
#define V __m128d
#define L 2
#include "sleef_kernel_code.h"

#define OP(name) _mm_##name##_ps
#define ABS(v) _mm_andnot_ps(_mm_set1_ps(-0.0f), v)
#define MULTIPLY_ADD(a, b, c) OP(add)(OP(mul)(a, b), c)
#define MASK(comparison) ((unsigned)_mm_movemask_ps(comparison))
#define WITHOUT_FMA
#define KERNEL(name) name##_sse2_f
#define P f
#define T float
#define V __m128
#define L 4
#include "sleef_kernel_code.h"

#define KERNELS(code) {one_##code##_d, one_##code##_f, two_##code##_d, two_##code##_f, pair_##code##_d, pair_##code##_f}
static const struct sleef_kernels kAvx512 = KERNELS(avx512), kAvx2 = KERNELS(avx2), kSse2 = KERNELS(sse2);

const struct sleef_kernels* sleef_kernels_for(int double_lanes) {
    return double_lanes == 8 ? &kAvx512 : double_lanes == 4 ? &kAvx2 : &kSse2;
}
