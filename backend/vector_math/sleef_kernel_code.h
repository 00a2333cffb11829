/* The kernels of one vector code and precision (sleef_kernels.h), included
 * by sleef_kernels.c once for each with these macros defined: KERNEL(name),
 * the kernel's name for this code and precision; P, the precision's letter
 * (d or f); T, the scalar type; V, the vector type of L lanes; OP(name),
 * the intrinsic `name` of V; ABS(v); and CMP(a, b, predicate), the mask of
 * lanes (bit i for lane i) where the comparison holds, or MASK(comparison)
 * of a vector comparison's lanes. All are undefined at the end. */

#define LOAD(p) OP(loadu)(p)
#define STORE(p, v) OP(storeu)(p, v)
#define SET1(t) OP(set1)(t)
#ifdef CMP
#define GT(a, b) CMP(a, b, _CMP_GT_OQ)
#define LT(a, b) CMP(a, b, _CMP_LT_OQ)
#define LE(a, b) CMP(a, b, _CMP_LE_OQ)
#define EQ(a, b) CMP(a, b, _CMP_EQ_OQ)
#define UNORDERED(a) CMP(a, a, _CMP_UNORD_Q)
#else
#define GT(a, b) MASK(OP(cmpgt)(a, b))
#define LT(a, b) MASK(OP(cmplt)(a, b))
#define LE(a, b) MASK(OP(cmple)(a, b))
#define EQ(a, b) MASK(OP(cmpeq)(a, b))
#define UNORDERED(a) MASK(OP(cmpunord)(a, a))
#endif

#define LIBM(f, shape) KERNEL_JOIN(f->libm.shape, P)
#define KERNEL_JOIN(a, b) KERNEL_JOIN_(a, b)
#define KERNEL_JOIN_(a, b) a##_##b

/* What SLEEF's functions of two results return. */
typedef struct {
    V x, y;
} KERNEL(two_vectors);

#define KERNEL_INLINE static inline __attribute__((always_inline))

/* The lanes libm computes: by the argument x (taken before SLEEF's call,
 * which keeps no vector register), and by SLEEF's result y. */
KERNEL_INLINE unsigned KERNEL(argument_lanes)(const struct libm_lanes* lanes, V x) {
    unsigned mask = 0;
    if (lanes->above > 0) mask |= GT(ABS(x), SET1((T)lanes->above));
    if (lanes->below > 0) mask |= LT(ABS(x), SET1((T)lanes->below)) & ~EQ(x, SET1(0));
    if (lanes->not_positive) mask |= LE(x, SET1(0));
    return mask;
}
KERNEL_INLINE unsigned KERNEL(result_lanes)(const struct libm_lanes* lanes, V y) {
    unsigned mask = 0;
    if (lanes->zeros) mask |= EQ(y, SET1(0));
    if (lanes->infinities) mask |= EQ(ABS(y), SET1((T)INFINITY));
    return mask;
}

/* powr's lanes left to libm: all but 0 < x < inf, x != 1, |z| < inf. */
KERNEL_INLINE unsigned KERNEL(powr_lanes)(V x, V z) {
    const V infinity = SET1((T)INFINITY);
    const unsigned ordinary = GT(x, SET1(0)) & LT(x, infinity) & ~EQ(x, SET1(1)) & LT(ABS(z), infinity);
    return ~ordinary & ((1u << L) - 1);
}

/* A kernel's work on one vector: a (and b) to r1 (and r2), which may be a
 * and b; the lanes whose result is a NaN from arguments that are not. The
 * lanes libm computes, and the NaN results (rare both), take a slower
 * path, which reads the arguments again from memory (not yet overwritten);
 * the common one tests SLEEF's results only, and the slow one keeps its
 * lanes in the first two vectors of the scratch space. `lanes` is the
 * function's, copied where the compiler keeps it. */
KERNEL_INLINE unsigned KERNEL(vector_one)(const struct sleef_function* f, const struct libm_lanes* lanes,
                                          const void* sleef, const T* a, const T* b, T* r1, T* r2, T* scratch) {
    (void)b, (void)r2;
    const V x = LOAD(a);
    const unsigned before = KERNEL(argument_lanes)(lanes, x);
    V y = ((V(*)(V))sleef)(x);
    const unsigned libm = before | KERNEL(result_lanes)(lanes, y);
    unsigned nan = UNORDERED(y);
    if (__builtin_expect((nan | libm) != 0, 0)) {
        nan &= ~UNORDERED(LOAD(a)) & ~libm;
        T* results = scratch;
        STORE(results, y);
        for (int lane = 0; lane < L; ++lane)
            if (libm >> lane & 1) {
                results[lane] = LIBM(f, one)(a[lane]);
                nan |= (unsigned)(isnan(results[lane]) && !isnan(a[lane])) << lane;
            }
        y = LOAD(results);
    }
    STORE(r1, y);
    return nan;
}

KERNEL_INLINE unsigned KERNEL(vector_two)(const struct sleef_function* f, const struct libm_lanes* lanes,
                                          const void* sleef, const T* a, const T* b, T* r1, T* r2, T* scratch) {
    (void)r2;
    const V x = LOAD(a), z = LOAD(b);
    const unsigned before = KERNEL(argument_lanes)(lanes, x) | (lanes->powr ? KERNEL(powr_lanes)(x, z) : 0);
    V y = ((V(*)(V, V))sleef)(x, z);
    const unsigned libm = before | KERNEL(result_lanes)(lanes, y);
    unsigned nan = UNORDERED(y);
    if (__builtin_expect((nan | libm) != 0, 0)) {
        nan &= ~UNORDERED(LOAD(a)) & ~UNORDERED(LOAD(b)) & ~libm;
        T* results = scratch;
        STORE(results, y);
        for (int lane = 0; lane < L; ++lane)
            if (libm >> lane & 1) {
                results[lane] = LIBM(f, two)(a[lane], b[lane]);
                nan |= (unsigned)(isnan(results[lane]) && !isnan(a[lane]) && !isnan(b[lane])) << lane;
            }
        y = LOAD(results);
    }
    STORE(r1, y);
    return nan;
}

KERNEL_INLINE unsigned KERNEL(vector_pair)(const struct sleef_function* f, const struct libm_lanes* lanes,
                                           const void* sleef, const T* a, const T* b, T* r1, T* r2, T* scratch) {
    (void)b;
    const V x = LOAD(a);
    const unsigned before = KERNEL(argument_lanes)(lanes, x);
    KERNEL(two_vectors) y = ((KERNEL(two_vectors)(*)(V))sleef)(x);
    const unsigned libm = before | KERNEL(result_lanes)(lanes, y.x) | KERNEL(result_lanes)(lanes, y.y);
    unsigned nan = UNORDERED(y.x) | UNORDERED(y.y);
    if (__builtin_expect((nan | libm) != 0, 0)) {
        nan &= ~UNORDERED(LOAD(a)) & ~libm;
        T *firsts = scratch, *seconds = scratch + L;
        STORE(firsts, y.x);
        STORE(seconds, y.y);
        for (int lane = 0; lane < L; ++lane)
            if (libm >> lane & 1) {
                LIBM(f, pair)(a[lane], &firsts[lane], &seconds[lane]);
                nan |= (unsigned)((isnan(firsts[lane]) || isnan(seconds[lane])) && !isnan(a[lane])) << lane;
            }
        y.x = LOAD(firsts);
        y.y = LOAD(seconds);
    }
    STORE(r1, y.x);
    STORE(r2, y.y);
    return nan;
}

/* Whole vectors in place, then the tail through a vector padded with the
 * last arguments (which give no lane a result of their own), in the
 * scratch space after the two vectors the slow path uses. SHAPE is one,
 * two or pair, of `inputs` and `outputs` arrays in in[] and out[].
 * A function whose lanes are all SLEEF's runs a loop compiled for that,
 * without the tests of the lanes libm computes. */
#define KERNEL_RUN(SHAPE, inputs, outputs)                                                                     \
    KERNEL_INLINE int KERNEL(run_##SHAPE)(const struct sleef_function* f, const struct libm_lanes* lanes,     \
                                          const void* sleef, int64_t n, const void* const in[2],               \
                                          void* const out[2], T* scratch) {                                    \
        const T* a = (const T*)in[0];                                                                          \
        const T* b = (const T*)in[1];                                                                          \
        T* r1 = (T*)out[0];                                                                                    \
        T* r2 = (T*)out[1];                                                                                    \
        unsigned nan = 0;                                                                                      \
        int64_t i = 0;                                                                                         \
        for (; i + L <= n; i += L)                                                                             \
            nan |= KERNEL(vector_##SHAPE)(f, lanes, sleef, a + i, inputs > 1 ? b + i : b, r1 + i,              \
                                          outputs > 1 ? r2 + i : r2, scratch);                                 \
        if (i < n) {                                                                                           \
            const int rest = (int)(n - i);                                                                     \
            T *tail_a = scratch + 2 * L, *tail_b = tail_a + L, *tail_r1 = tail_b + L, *tail_r2 = tail_r1 + L; \
            for (int lane = 0; lane < L; ++lane) {                                                             \
                const int64_t from = i + (lane < rest ? lane : rest - 1);                                      \
                tail_a[lane] = a[from];                                                                        \
                if (inputs > 1) tail_b[lane] = b[from];                                                        \
            }                                                                                                  \
            nan |= KERNEL(vector_##SHAPE)(f, lanes, sleef, tail_a, tail_b, tail_r1, tail_r2, scratch);         \
            for (int lane = 0; lane < rest; ++lane) {                                                          \
                r1[i + lane] = tail_r1[lane];                                                                  \
                if (outputs > 1) r2[i + lane] = tail_r2[lane];                                                 \
            }                                                                                                  \
        }                                                                                                      \
        return nan != 0;                                                                                       \
    }                                                                                                          \
    static int KERNEL(SHAPE)(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2], \
                             void* const out[2], double* scratch) {                                            \
        static const struct libm_lanes none;                                                                   \
        const struct libm_lanes lanes = *f->lanes;                                                             \
        if (!lanes.above && !lanes.below && !lanes.zeros && !lanes.infinities && !lanes.not_positive &&         \
            !lanes.powr)                                                                                       \
            return KERNEL(run_##SHAPE)(f, &none, sleef, n, in, out, (T*)scratch);                              \
        return KERNEL(run_##SHAPE)(f, &lanes, sleef, n, in, out, (T*)scratch);                                 \
    }
KERNEL_RUN(one, 1, 1)
KERNEL_RUN(two, 2, 1)
KERNEL_RUN(pair, 1, 2)

#undef LIBM
#undef KERNEL_INLINE
#undef KERNEL_RUN
#undef KERNEL_JOIN
#undef KERNEL_JOIN_
#undef LOAD
#undef STORE
#undef SET1
#undef GT
#undef LT
#undef LE
#undef EQ
#undef UNORDERED
#undef OP
#undef ABS
#undef CMP
#undef MASK
#undef KERNEL
#undef P
#undef T
#undef V
#undef L
