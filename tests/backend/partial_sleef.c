/* A SLEEF that has one function, the double sine, in each vector code, and
 * gives 42 for every argument: a test sees which routines compute with
 * SLEEF (that one) and which with libm (all the others). */
#include <immintrin.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT __attribute__((target("avx512f"))) __m512d Sleef_sind8_u10avx512f(__m512d x) {
    (void)x;
    return _mm512_set1_pd(42);
}
EXPORT __attribute__((target("avx2,fma"))) __m256d Sleef_sind4_u10avx2(__m256d x) {
    (void)x;
    return _mm256_set1_pd(42);
}
EXPORT __m128d Sleef_sind2_u10sse2(__m128d x) {
    (void)x;
    return _mm_set1_pd(42);
}
