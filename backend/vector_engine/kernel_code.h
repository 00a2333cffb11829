/* The kernels of one vector code and precision (kernels.h), included by
 * the code's source file once for each with these macros defined: KERNEL(name),
 * the kernel's name for this code and precision; P, the precision's letter
 * (d or f); T, the scalar type; V, the vector type of L lanes; OP(name),
 * the intrinsic `name` of V; ABS(v); MULTIPLY_ADD(a, b, c), a * b + c;
 * CMP(a, b, predicate), the mask of lanes (bit i for lane i) where the
 * comparison holds, or MASK(comparison) of a vector comparison's lanes;
 * and where the code has masked loads and stores, TAIL_MASK(count), the
 * mask of the first count lanes, PADDED_LOAD(p, mask, fill), the lanes of
 * the mask from p and the others from fill, and PARTIAL_STORE(p, mask, v);
 * else PADDED_VECTOR(p, count), the first count elements of p, the last of
 * them repeated; WITHOUT_FMA for a code without fused multiply-add.
 * All are undefined at the end. It defines the code's variants of this
 * precision and KERNEL(find_variant). */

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

/* The tests of each kind of libm lanes (enum libm_lanes), in this
 * precision: results near the subnormal range in the code without FMA
 * only. */
#ifdef WITHOUT_FMA
#define KERNEL_TINY_RESULT_BELOW KERNEL_JOIN(TINY_RESULT_BELOW, P)
#else
#define KERNEL_TINY_RESULT_BELOW 0
#endif
static const struct lanes_rule KERNEL(rules)[LIBM_LANES_COUNT] = {
    [LIBM_LANES_OVERFLOW] = {.infinities = 1},
    [LIBM_LANES_TINY] = {.below = KERNEL_JOIN(TINY_BELOW, P)},
    [LIBM_LANES_TINY_OVERFLOW] = {.below = KERNEL_JOIN(TINY_BELOW, P), .infinities = 1},
    [LIBM_LANES_ERF] = {.below = KERNEL_JOIN(ERF_BELOW, P)},
    [LIBM_LANES_TGAMMA] = {.above = KERNEL_JOIN(TGAMMA_ABOVE, P)},
    [LIBM_LANES_LGAMMA] = {.not_positive = 1, .infinities = 1},
    [LIBM_LANES_PI] = {.above = KERNEL_JOIN(PI_ABOVE, P), .zeros = 1, .results_below = KERNEL_TINY_RESULT_BELOW},
    [LIBM_LANES_POWR] = {.powr = 1, .infinities = 1},
    [LIBM_LANES_TINY_RESULTS] = {.results_below = KERNEL_TINY_RESULT_BELOW},
    [LIBM_LANES_TINY_RESULTS_OVERFLOW] = {.results_below = KERNEL_TINY_RESULT_BELOW, .infinities = 1},
};

/* What SLEEF's functions of two results return. */
typedef struct {
    V x, y;
} KERNEL(two_vectors);

#define KERNEL_INLINE static inline __attribute__((always_inline))

/* The lanes libm computes: by the argument x (taken before SLEEF's call,
 * which keeps no vector register), and by SLEEF's result y. */
KERNEL_INLINE unsigned KERNEL(argument_lanes)(const struct lanes_rule* lanes, V x) {
    unsigned mask = 0;
    if (lanes->above > 0) mask |= GT(ABS(x), SET1((T)lanes->above));
    if (lanes->below > 0) mask |= LT(ABS(x), SET1((T)lanes->below)) & ~EQ(x, SET1(0));
    if (lanes->not_positive) mask |= LE(x, SET1(0));
    return mask;
}
KERNEL_INLINE unsigned KERNEL(tiny_result_lanes)(const struct lanes_rule* lanes, V y) {
    return lanes->results_below > 0 ? LT(ABS(y), SET1((T)lanes->results_below)) & ~EQ(y, SET1(0)) : 0;
}
KERNEL_INLINE unsigned KERNEL(result_lanes)(const struct lanes_rule* lanes, V y) {
    unsigned mask = 0;
    if (lanes->zeros) mask |= EQ(y, SET1(0));
    if (lanes->infinities) mask |= EQ(ABS(y), SET1((T)INFINITY));
    return mask | KERNEL(tiny_result_lanes)(lanes, y);
}
/* The common path's tests of SLEEF's results: the NaNs and infinities of
 * a block add up in `sum` (y * 0 is a NaN for either, ±0 else; one vector
 * operation), read back once the block is stored, since a vector kept
 * across SLEEF's calls is saved and restored at each; zeros and tiny
 * results where the rule leaves them to libm are flagged lane by lane. */
KERNEL_INLINE V KERNEL(sum_special)(V sum, V y) { return MULTIPLY_ADD(y, SET1(0), sum); }
KERNEL_INLINE unsigned KERNEL(zero_lanes)(const struct lanes_rule* lanes, V y) {
    return (lanes->zeros ? EQ(y, SET1(0)) : 0) | KERNEL(tiny_result_lanes)(lanes, y);
}

/* powr's lanes left to libm: all but 0 < x < inf, x != 1, |z| < inf. */
KERNEL_INLINE unsigned KERNEL(powr_lanes)(V x, V z) {
    const V infinity = SET1((T)INFINITY);
    const unsigned ordinary = GT(x, SET1(0)) & LT(x, infinity) & ~EQ(x, SET1(1)) & LT(ABS(z), infinity);
    return ~ordinary & ((1u << L) - 1);
}

/* A kernel's work on one vector, in steps: start, SLEEF's call on a (and
 * b), with the lanes the arguments leave to libm; flags, the lanes that
 * may need libm, or be NaN: without a branch, since a branch on the result
 * of SLEEF's call, taken before the next call through its pointer, halves
 * the speed where indirect calls are not speculated past an unresolved
 * branch; store, to r1 (and r2), which may be a and b. Where a block of
 * vectors flagged a lane (rarely), fix tests the vectors' lanes exactly,
 * from their arguments (kept where an output overwrote them) and stored
 * results, recomputes the lanes libm computes in place, and returns those
 * whose result is a NaN from arguments that are not. `lanes` is the rule
 * of the function's kind, known to the compiler. */
typedef struct {
    V y, y2;          /* SLEEF's results */
    unsigned before;  /* the lanes the arguments leave to libm */
} KERNEL(started);

/* SLEEF's call on x where a lane's reduction may depend on the others'
 * (kernels.h): lanes on both sides of the threshold are computed once per
 * side, apart from the common vector all on one side. Two results where
 * `pair`. */
#define ALL_LANES ((1u << L) - 1)
static __attribute__((noinline)) KERNEL(two_vectors)
    KERNEL(split_call)(const void* sleef, V x, unsigned large, int pair) {
    T args[L], small_args[L], large_args[L], small1[L], small2[L], large1[L], large2[L];
    STORE(args, x);
    for (int lane = 0; lane < L; ++lane) {
        const int is_large = large >> lane & 1;
        small_args[lane] = is_large ? KERNEL_JOIN(REDUCTION_SMALL, P) : args[lane];
        large_args[lane] = is_large ? args[lane] : KERNEL_JOIN(REDUCTION_LARGE, P);
    }
    KERNEL(two_vectors) small, big;
    if (pair) {
        small = ((KERNEL(two_vectors)(*)(V))sleef)(LOAD(small_args));
        big = ((KERNEL(two_vectors)(*)(V))sleef)(LOAD(large_args));
    } else {
        small.x = ((V(*)(V))sleef)(LOAD(small_args));
        big.x = ((V(*)(V))sleef)(LOAD(large_args));
        small.y = big.y = small.x;
    }
    STORE(small1, small.x), STORE(small2, small.y), STORE(large1, big.x), STORE(large2, big.y);
    for (int lane = 0; lane < L; ++lane)
        if (large >> lane & 1) small1[lane] = large1[lane], small2[lane] = large2[lane];
    return (KERNEL(two_vectors)){LOAD(small1), LOAD(small2)};
}
/* The lanes at or above the reduction's threshold (NaNs too) where others
 * are below it; 0 where all are on one side. */
KERNEL_INLINE unsigned KERNEL(mixed_lanes)(int reduction, V x) {
    if (reduction == REDUCTION_NONE) return 0;
    const unsigned large = ~LT(ABS(x), SET1(KERNEL_JOIN(REDUCTION_SPLIT, P))) & ALL_LANES;
    return large == ALL_LANES ? 0 : large;
}

KERNEL_INLINE KERNEL(started) KERNEL(start_one)(const struct lanes_rule* lanes, int reduction, const void* sleef,
                                                const T* a, const T* b, int scalar_b) {
    (void)b, (void)scalar_b;
    const V x = LOAD(a);
    KERNEL(started) started = {.before = KERNEL(argument_lanes)(lanes, x)};
    const unsigned mixed = KERNEL(mixed_lanes)(reduction, x);
    if (__builtin_expect(mixed != 0, 0)) started.y = KERNEL(split_call)(sleef, x, mixed, 0).x;
    else started.y = ((V(*)(V))sleef)(x);
    return started;
}
KERNEL_INLINE KERNEL(started) KERNEL(start_two)(const struct lanes_rule* lanes, int reduction, const void* sleef,
                                                const T* a, const T* b, int scalar_b) {
    (void)reduction;
    const V x = LOAD(a), z = scalar_b ? SET1(*b) : LOAD(b);
    KERNEL(started) started = {
        .before = KERNEL(argument_lanes)(lanes, x) | (lanes->powr ? KERNEL(powr_lanes)(x, z) : 0)};
    started.y = ((V(*)(V, V))sleef)(x, z);
    return started;
}
KERNEL_INLINE KERNEL(started) KERNEL(start_pair)(const struct lanes_rule* lanes, int reduction, const void* sleef,
                                                 const T* a, const T* b, int scalar_b) {
    (void)b, (void)scalar_b;
    const V x = LOAD(a);
    KERNEL(started) started = {.before = KERNEL(argument_lanes)(lanes, x)};
    const unsigned mixed = KERNEL(mixed_lanes)(reduction, x);
    const KERNEL(two_vectors) y = __builtin_expect(mixed != 0, 0) ? KERNEL(split_call)(sleef, x, mixed, 1)
                                                                 : ((KERNEL(two_vectors)(*)(V))sleef)(x);
    started.y = y.x, started.y2 = y.y;
    return started;
}

KERNEL_INLINE unsigned KERNEL(flags)(const struct lanes_rule* lanes, const KERNEL(started) * started, int outputs) {
    return started->before | KERNEL(zero_lanes)(lanes, started->y) |
           (outputs > 1 ? KERNEL(zero_lanes)(lanes, started->y2) : 0);
}
KERNEL_INLINE V KERNEL(sum)(V sum, const KERNEL(started) * started, int outputs) {
    sum = KERNEL(sum_special)(sum, started->y);
    return outputs > 1 ? KERNEL(sum_special)(sum, started->y2) : sum;
}

KERNEL_INLINE void KERNEL(store)(const KERNEL(started) * started, T* r1, T* r2, int outputs) {
    STORE(r1, started->y);
    if (outputs > 1) STORE(r2, started->y2);
}

KERNEL_INLINE unsigned KERNEL(fix_one)(const struct sleef_function* f, const struct lanes_rule* lanes, const T* a,
                                       const T* b, int scalar_b, T* r1, T* r2) {
    (void)b, (void)scalar_b, (void)r2;
    const V x = LOAD(a), y = LOAD(r1);
    const unsigned libm = KERNEL(argument_lanes)(lanes, x) | KERNEL(result_lanes)(lanes, y);
    unsigned nan = UNORDERED(y) & ~UNORDERED(x) & ~libm;
    for (int lane = 0; lane < L; ++lane)
        if (libm >> lane & 1) {
            r1[lane] = LIBM(f, one)(a[lane]);
            nan |= (unsigned)(isnan(r1[lane]) && !isnan(a[lane])) << lane;
        }
    return nan;
}

KERNEL_INLINE unsigned KERNEL(fix_two)(const struct sleef_function* f, const struct lanes_rule* lanes, const T* a,
                                       const T* b, int scalar_b, T* r1, T* r2) {
    (void)r2;
    const V x = LOAD(a), z = scalar_b ? SET1(*b) : LOAD(b), y = LOAD(r1);
    const unsigned libm = KERNEL(argument_lanes)(lanes, x) | (lanes->powr ? KERNEL(powr_lanes)(x, z) : 0) |
                          KERNEL(result_lanes)(lanes, y);
    unsigned nan = UNORDERED(y) & ~UNORDERED(x) & ~UNORDERED(z) & ~libm;
    for (int lane = 0; lane < L; ++lane)
        if (libm >> lane & 1) {
            const T exponent = b[scalar_b ? 0 : lane];
            r1[lane] = LIBM(f, two)(a[lane], exponent);
            nan |= (unsigned)(isnan(r1[lane]) && !isnan(a[lane]) && !isnan(exponent)) << lane;
        }
    return nan;
}

KERNEL_INLINE unsigned KERNEL(fix_pair)(const struct sleef_function* f, const struct lanes_rule* lanes, const T* a,
                                        const T* b, int scalar_b, T* r1, T* r2) {
    (void)b, (void)scalar_b;
    const V x = LOAD(a), y = LOAD(r1), y2 = LOAD(r2);
    const unsigned libm =
        KERNEL(argument_lanes)(lanes, x) | KERNEL(result_lanes)(lanes, y) | KERNEL(result_lanes)(lanes, y2);
    unsigned nan = (UNORDERED(y) | UNORDERED(y2)) & ~UNORDERED(x) & ~libm;
    for (int lane = 0; lane < L; ++lane)
        if (libm >> lane & 1) {
            LIBM(f, pair)(a[lane], &r1[lane], &r2[lane]);
            nan |= (unsigned)((isnan(r1[lane]) || isnan(r2[lane])) && !isnan(a[lane])) << lane;
        }
    return nan;
}

/* One element through SLEEF's scalar form (f->scalar, set only where it
 * gives the vector code's bits: engine.c), the lanes rule tested on it as
 * on a vector's lane; 1 when the result is a NaN from arguments that are
 * not. */
KERNEL_INLINE int KERNEL(libm_element)(const struct lanes_rule* lanes, T x, T y) {
    const T magnitude = x < 0 ? -x : x;
    return (lanes->above > 0 && magnitude > (T)lanes->above) ||
           (lanes->below > 0 && magnitude < (T)lanes->below && x != 0) || (lanes->not_positive && x <= 0) ||
           (lanes->zeros && y == 0) || (lanes->infinities && (y == (T)INFINITY || y == -(T)INFINITY)) ||
           (lanes->results_below > 0 && y != 0 && (y < 0 ? -y : y) < (T)lanes->results_below);
}
KERNEL_INLINE int KERNEL(scalar_one)(const struct sleef_function* f, const struct lanes_rule* lanes,
                                     const void* scalar, const T* a, T* r) {
    const T x = *a;
    T y = ((T(*)(T))scalar)(x);
    if (__builtin_expect(KERNEL(libm_element)(lanes, x, y), 0)) y = LIBM(f, one)(x);
    *r = y;
    return isnan(y) && !isnan(x);
}
KERNEL_INLINE int KERNEL(scalar_two)(const struct sleef_function* f, const struct lanes_rule* lanes,
                                     const void* scalar, const T* a, const T* b, T* r) {
    const T x = *a, z = *b;
    T y = ((T(*)(T, T))scalar)(x, z);
    const int ordinary_powr = x > 0 && x < (T)INFINITY && x != 1 && z < (T)INFINITY && z > -(T)INFINITY;
    if (__builtin_expect(KERNEL(libm_element)(lanes, x, y) || (lanes->powr && !ordinary_powr), 0))
        y = LIBM(f, two)(x, z);
    *r = y;
    return isnan(y) && !isnan(x) && !isnan(z);
}
KERNEL_INLINE int KERNEL(scalar_pair)(const struct sleef_function* f, const struct lanes_rule* lanes,
                                      const void* scalar, const T* a, T* r1, T* r2) {
    const T x = *a;
    struct {
        T x, y;
    } y = ((__typeof__(y)(*)(T))scalar)(x);
    if (__builtin_expect(KERNEL(libm_element)(lanes, x, y.x) || KERNEL(libm_element)(lanes, x, y.y), 0))
        LIBM(f, pair)(x, &y.x, &y.y);
    *r1 = y.x, *r2 = y.y;
    return (isnan(y.x) || isnan(y.y)) && !isnan(x);
}

/* The tail of `count` elements (0 < count < L) from p into the vector at
 * `padded`, its other lanes the last element's, which give no lane a
 * result of its own; and the first `count` lanes of v to p. Nothing past
 * the tail is read or written: masked loads and stores where the code has
 * them, else element by element. */
KERNEL_INLINE void KERNEL(pad)(T* padded, const T* p, int count) {
    /* One element, broadcast: a store just made of it forwards to the load,
     * which a masked load of the whole vector waits for. */
    if (count == 1) {
        STORE(padded, SET1(p[0]));
        return;
    }
#ifdef TAIL_MASK
    STORE(padded, PADDED_LOAD(p, TAIL_MASK(count), SET1(p[count - 1])));
#else
    STORE(padded, PADDED_VECTOR(p, count));
    (void)count;
#endif
}
KERNEL_INLINE void KERNEL(store_part)(T* p, V v, int count) {
    /* One element by a plain store: a masked store costs several times as
     * much on some processors. */
    if (count == 1) {
        T lanes[L];
        STORE(lanes, v);
        *p = lanes[0];
        return;
    }
#ifdef TAIL_MASK
    PARTIAL_STORE(p, TAIL_MASK(count), v);
#else
    T lanes[L];
    STORE(lanes, v);
    /* Element by element: the barrier keeps the compiler from calling
     * memcpy for a few elements. */
    for (int lane = 0; lane < count; ++lane) {
        p[lane] = lanes[lane];
        __asm__("" : : : "memory");
    }
#endif
}

/* Whether an output overlaps an input of n elements: the arguments of a
 * block are then kept for its fix. */
KERNEL_INLINE int KERNEL(overlaps)(const T* input, uintptr_t input_bytes, const T* output, uintptr_t bytes) {
    return input && output && (uintptr_t)input < (uintptr_t)output + bytes &&
           (uintptr_t)output < (uintptr_t)input + input_bytes;
}
KERNEL_INLINE int KERNEL(overlapping)(int64_t n, const T* a, const T* b, int scalar_b, const T* r1, const T* r2) {
    const uintptr_t bytes = (uintptr_t)n * sizeof(T), b_bytes = scalar_b ? sizeof(T) : bytes;
    return KERNEL(overlaps)(a, bytes, r1, bytes) | KERNEL(overlaps)(a, bytes, r2, bytes) |
           KERNEL(overlaps)(b, b_bytes, r1, bytes) | KERNEL(overlaps)(b, b_bytes, r2, bytes);
}

/* Whole vectors in place, a block of KERNEL_BLOCK at a time, each block
 * fixed where it flagged a lane; then the tail through a padded vector
 * (pad). The scratch space holds a block's arguments, then the tail's
 * vectors. SHAPE is one, two or pair, of `inputs` and `outputs` arrays in
 * in[] and out[]; a scalar b is broadcast. */
#define KERNEL_RUN(SHAPE, inputs, outputs)                                                                     \
    /* `vectors` whole vectors from a (and b), their arguments kept first                                      \
     * where `keep` says; the lanes they flagged. */                                                           \
    KERNEL_INLINE unsigned KERNEL(block_##SHAPE)(const struct lanes_rule* lanes, int reduction, const void* sleef, \
                                                 int vectors, const T* a, const T* b, int scalar_b, T* r1,     \
                                                 T* r2, T* kept_a, T* kept_b, int keep) {                      \
        unsigned flagged = 0;                                                                                  \
        T *results1 = r1, *results2 = r2;                                                                      \
        const int b_step = inputs > 1 && !scalar_b ? L : 0;                                                    \
        for (int v = 0; v < vectors; ++v, a += L, b += b_step, r1 += L, r2 += outputs > 1 ? L : 0) {          \
            if (keep) {                                                                                        \
                STORE(kept_a + v * L, LOAD(a));                                                                \
                if (b_step) STORE(kept_b + v * L, LOAD(b));                                                    \
            }                                                                                                  \
            const KERNEL(started) started = KERNEL(start_##SHAPE)(lanes, reduction, sleef, a, b, scalar_b);    \
            flagged |= KERNEL(flags)(lanes, &started, outputs);                                                \
            KERNEL(store)(&started, r1, r2, outputs);                                                          \
        }                                                                                                      \
        /* Four sums, not one chain of additions each waiting for the last.                                   \
         */                                                                                                    \
        V sums[4] = {SET1(0), SET1(0), SET1(0), SET1(0)};                                                      \
        _Pragma("GCC unroll 16") for (int v = 0; v < vectors; ++v) {                                           \
            sums[v & 3] = KERNEL(sum_special)(sums[v & 3], LOAD(results1 + v * L));                            \
            if (outputs > 1) sums[v & 3] = KERNEL(sum_special)(sums[v & 3], LOAD(results2 + v * L));           \
        }                                                                                                      \
        return flagged | UNORDERED(OP(add)(OP(add)(sums[0], sums[1]), OP(add)(sums[2], sums[3])));           \
    }                                                                                                          \
    KERNEL_INLINE int KERNEL(run_##SHAPE)(const struct sleef_function* f, const struct lanes_rule* lanes,     \
                                          int reduction, int64_t n, const void* in_a, const void* in_b,        \
                                          int scalar_b, void* out1, void* out2, T* scratch) {                  \
        const void* sleef = atomic_load_explicit(&f->sleef, memory_order_relaxed);                             \
        const T* a = (const T*)in_a;                                                                           \
        const T* b = (const T*)in_b;                                                                           \
        T* r1 = (T*)out1;                                                                                      \
        T* r2 = (T*)out2;                                                                                      \
        T *kept_a = scratch, *kept_b = kept_a + KERNEL_BLOCK * L;                                              \
        /* A scalar b is read once: a result may not overwrite it. */                                          \
        T b_value;                                                                                             \
        if (inputs > 1 && scalar_b) b_value = *b, b = &b_value;                                                \
        const int keeping = n >= L && KERNEL(overlapping)(n, a, b, scalar_b, r1, r2);                          \
        unsigned nan = 0;                                                                                      \
        int64_t i = 0;                                                                                         \
        const int64_t b_step = inputs > 1 && !scalar_b;                                                        \
        while (i + L <= n) {                                                                                   \
            const int64_t begin = i, whole = (n - i) / L;                                                      \
            const int vectors = whole < KERNEL_BLOCK ? (int)whole : KERNEL_BLOCK;                              \
            const unsigned flagged =                                                                           \
                keeping ? KERNEL(block_##SHAPE)(lanes, reduction, sleef, vectors, a + i, b ? b + i * b_step : b, \
                                                scalar_b, r1 + i, r2 ? r2 + i : r2, kept_a, kept_b, 1)         \
                        : KERNEL(block_##SHAPE)(lanes, reduction, sleef, vectors, a + i, b ? b + i * b_step : b, \
                                                scalar_b, r1 + i, r2 ? r2 + i : r2, kept_a, kept_b, 0);        \
            i += (int64_t)vectors * L;                                                                         \
            if (__builtin_expect(flagged != 0, 0))                                                             \
                for (int v = 0; v < vectors; ++v) {                                                            \
                    const int64_t at = begin + v * L;                                                          \
                    const T* kept_or_b = b_step ? (keeping ? kept_b + v * L : b + at) : b;                     \
                    nan |= KERNEL(fix_##SHAPE)(f, lanes, keeping ? kept_a + v * L : a + at, kept_or_b, scalar_b, \
                                               r1 + at, outputs > 1 ? r2 + at : r2);                           \
                }                                                                                              \
        }                                                                                                      \
        if (i < n) {                                                                                           \
            const int rest = (int)(n - i);                                                                     \
            T *tail_a = kept_b + KERNEL_BLOCK * L, *tail_b = tail_a + L, *tail_r1 = tail_b + L,                \
              *tail_r2 = tail_r1 + L;                                                                          \
            KERNEL(pad)(tail_a, a + i, rest);                                                                  \
            if (b_step) KERNEL(pad)(tail_b, b + i, rest);                                                      \
            const T* tail_or_b = b_step ? tail_b : b;                                                          \
            const KERNEL(started) started =                                                                    \
                KERNEL(start_##SHAPE)(lanes, reduction, sleef, tail_a, tail_or_b, scalar_b);                   \
            if (!(KERNEL(flags)(lanes, &started, outputs) |                                                    \
                  UNORDERED(KERNEL(sum)(SET1(0), &started, outputs)))) {                                       \
                KERNEL(store_part)(r1 + i, started.y, rest);                                                   \
                if (outputs > 1) KERNEL(store_part)(r2 + i, started.y2, rest);                                 \
            } else {                                                                                           \
                KERNEL(store)(&started, tail_r1, tail_r2, outputs);                                            \
                nan |= KERNEL(fix_##SHAPE)(f, lanes, tail_a, tail_or_b, scalar_b, tail_r1, tail_r2);           \
                KERNEL(store_part)(r1 + i, LOAD(tail_r1), rest);                                               \
                if (outputs > 1) KERNEL(store_part)(r2 + i, LOAD(tail_r2), rest);                              \
            }                                                                                                  \
        }                                                                                                      \
        return nan != 0;                                                                                       \
    }
KERNEL_RUN(one, 1, 1)
KERNEL_RUN(two, 2, 1)
KERNEL_RUN(pair, 1, 2)

/* A variant's kernel, and its entry: the unit-stride arrays of a short
 * vector straight into the kernel (a scalar b broadcast), anything else
 * through the engine's general path. The rule of its kind of lanes and its
 * reduction are known to the compiler; the generic variants' (kind
 * GENERIC) are read from the function's record. */
#define KERNEL_RULE(kind) KERNEL_RULE_##kind
#define KERNEL_RULE_GENERIC &KERNEL(rules)[f->lanes]
#define KERNEL_REDUCTION(reduction) KERNEL_REDUCTION_##reduction
#define KERNEL_REDUCTION_GENERIC atomic_load_explicit(&f->reduction, memory_order_relaxed)
#define KERNEL_REDUCTION_NONE REDUCTION_NONE
#define KERNEL_REDUCTION_BY_RANGE REDUCTION_BY_RANGE
#define KERNEL_VARIANT_NAME(SHAPE, kind, reduction) KERNEL(SHAPE##_##kind##_##reduction)
#define KERNEL_VARIANT_CODE(SHAPE, kind, reduction)                                                           \
    static int KERNEL_VARIANT_NAME(SHAPE, kind, reduction)(const struct sleef_function* f, int64_t n,          \
                                                           const void* a, const void* b, int scalar_b,         \
                                                           void* r1, void* r2, double* scratch) {              \
        return KERNEL(run_##SHAPE)(f, KERNEL_RULE(kind), KERNEL_REDUCTION(reduction), n, a, b, scalar_b, r1, r2, \
                                   (T*)scratch);                                                               \
    }                                                                                                          \
    KERNEL_VARIANT_ENTRY_##SHAPE(SHAPE, kind, reduction)
/* The entries: a call of one element through SLEEF's scalar form where the
 * record has it; the unit-stride arrays of a short vector through the
 * kernel, in a function of its own, whose frame holds the kernel's scratch
 * space (a frame of kilobytes set up for the one element costs its call
 * several nanoseconds); anything else through the general path. */
#define KERNEL_VARIANT_ENTRY_one(SHAPE, kind, reduction)                                                       \
    static __attribute__((noinline)) int KERNEL(unit_##SHAPE##_##kind##_##reduction)(                         \
        struct sleef_function * f, int64_t n, const void* a, void* r) {                                        \
        double scratch[kKernelScratch];                                                                        \
        return KERNEL_VARIANT_NAME(SHAPE, kind, reduction)(f, n, a, 0, 0, r, 0, scratch);                      \
    }                                                                                                          \
    static int KERNEL(entry_##SHAPE##_##kind##_##reduction)(struct sleef_function* f, int64_t n, const void* a, \
                                                            int64_t inca, void* r, int64_t incr) {             \
        const void* scalar = atomic_load_explicit(&f->scalar, memory_order_relaxed);                            \
        if (n == 1 && scalar) return KERNEL(scalar_one)(f, KERNEL_RULE(kind), scalar, a, r);                   \
        if (__builtin_expect(inca == 1 && incr == 1 && n < kShareFrom, 1))                                     \
            return KERNEL(unit_##SHAPE##_##kind##_##reduction)(f, n, a, r);                                    \
        return vm_engine_one(f, n, a, inca, r, incr);                                                          \
    }
#define KERNEL_VARIANT_ENTRY_two(SHAPE, kind, reduction)                                                       \
    static __attribute__((noinline)) int KERNEL(unit_##SHAPE##_##kind##_##reduction)(                         \
        struct sleef_function * f, int64_t n, const void* a, const void* b, int scalar_b, void* r) {           \
        double scratch[kKernelScratch];                                                                        \
        return KERNEL_VARIANT_NAME(SHAPE, kind, reduction)(f, n, a, b, scalar_b, r, 0, scratch);               \
    }                                                                                                          \
    static int KERNEL(entry_##SHAPE##_##kind##_##reduction)(struct sleef_function* f, int64_t n, const void* a, \
                                                            int64_t inca, const void* b, int64_t incb, void* r, \
                                                            int64_t incr) {                                    \
        const void* scalar = atomic_load_explicit(&f->scalar, memory_order_relaxed);                            \
        if (n == 1 && scalar) return KERNEL(scalar_two)(f, KERNEL_RULE(kind), scalar, a, b, r);                \
        if (__builtin_expect(inca == 1 && (incb == 1 || incb == 0) && incr == 1 && n < kShareFrom, 1))         \
            return KERNEL(unit_##SHAPE##_##kind##_##reduction)(f, n, a, b, incb == 0, r);                      \
        return vm_engine_two(f, n, a, inca, b, incb, r, incr);                                                 \
    }
#define KERNEL_VARIANT_ENTRY_pair(SHAPE, kind, reduction)                                                      \
    static __attribute__((noinline)) int KERNEL(unit_##SHAPE##_##kind##_##reduction)(                         \
        struct sleef_function * f, int64_t n, const void* a, void* r1, void* r2) {                             \
        double scratch[kKernelScratch];                                                                        \
        return KERNEL_VARIANT_NAME(SHAPE, kind, reduction)(f, n, a, 0, 0, r1, r2, scratch);                    \
    }                                                                                                          \
    static int KERNEL(entry_##SHAPE##_##kind##_##reduction)(struct sleef_function* f, int64_t n, const void* a, \
                                                            int64_t inca, void* r1, int64_t incr1, void* r2,   \
                                                            int64_t incr2) {                                   \
        const void* scalar = atomic_load_explicit(&f->scalar, memory_order_relaxed);                            \
        if (n == 1 && scalar) return KERNEL(scalar_pair)(f, KERNEL_RULE(kind), scalar, a, r1, r2);             \
        if (__builtin_expect(inca == 1 && incr1 == 1 && incr2 == 1 && n < kShareFrom, 1))                      \
            return KERNEL(unit_##SHAPE##_##kind##_##reduction)(f, n, a, r1, r2);                               \
        return vm_engine_pair(f, n, a, inca, r1, incr1, r2, incr2);                                            \
    }
#define KERNEL_RULE_NONE &KERNEL(rules)[LIBM_LANES_NONE]
#define KERNEL_RULE_OVERFLOW &KERNEL(rules)[LIBM_LANES_OVERFLOW]
#define KERNEL_RULE_TINY &KERNEL(rules)[LIBM_LANES_TINY]
#define KERNEL_RULE_TINY_OVERFLOW &KERNEL(rules)[LIBM_LANES_TINY_OVERFLOW]
#define KERNEL_RULE_ERF &KERNEL(rules)[LIBM_LANES_ERF]
#define KERNEL_RULE_TGAMMA &KERNEL(rules)[LIBM_LANES_TGAMMA]
#define KERNEL_RULE_LGAMMA &KERNEL(rules)[LIBM_LANES_LGAMMA]
#define KERNEL_RULE_PI &KERNEL(rules)[LIBM_LANES_PI]
#define KERNEL_RULE_POWR &KERNEL(rules)[LIBM_LANES_POWR]
#define KERNEL_RULE_TINY_RESULTS &KERNEL(rules)[LIBM_LANES_TINY_RESULTS]
#define KERNEL_RULE_TINY_RESULTS_OVERFLOW &KERNEL(rules)[LIBM_LANES_TINY_RESULTS_OVERFLOW]

KERNEL_JOIN(KERNEL_VARIANTS, P)(KERNEL_VARIANT_CODE)
KERNEL_VARIANT_CODE(one, GENERIC, GENERIC)
KERNEL_VARIANT_CODE(two, GENERIC, GENERIC)
KERNEL_VARIANT_CODE(pair, GENERIC, GENERIC)

/* The variant serving a shape, kind of libm lanes and reduction, else the
 * generic one of the shape: code, not a table of addresses, which the
 * loader would relocate at every start. */
#define KERNEL_VARIANT_MATCH(SHAPE, kind, reduction)                                                           \
    if (shape == VM_SHAPE_##SHAPE && lanes == LIBM_LANES_##kind && reduction_wanted == REDUCTION_##reduction) { \
        variant->entry = (void*)KERNEL(entry_##SHAPE##_##kind##_##reduction);                                  \
        variant->kernel = KERNEL_VARIANT_NAME(SHAPE, kind, reduction);                                         \
        return;                                                                                                \
    }
#define VM_SHAPE_one VM_SHAPE_ONE
#define VM_SHAPE_two VM_SHAPE_TWO
#define VM_SHAPE_pair VM_SHAPE_PAIR
static void KERNEL(find_variant)(int shape, int lanes, int reduction_wanted, struct kernel_variant* variant) {
    KERNEL_JOIN(KERNEL_VARIANTS, P)(KERNEL_VARIANT_MATCH)
    if (shape == VM_SHAPE_ONE) {
        variant->entry = (void*)KERNEL(entry_one_GENERIC_GENERIC), variant->kernel = KERNEL(one_GENERIC_GENERIC);
    } else if (shape == VM_SHAPE_TWO) {
        variant->entry = (void*)KERNEL(entry_two_GENERIC_GENERIC), variant->kernel = KERNEL(two_GENERIC_GENERIC);
    } else {
        variant->entry = (void*)KERNEL(entry_pair_GENERIC_GENERIC), variant->kernel = KERNEL(pair_GENERIC_GENERIC);
    }
}

#undef VM_SHAPE_one
#undef VM_SHAPE_two
#undef VM_SHAPE_pair
#undef KERNEL_VARIANT_MATCH
#undef KERNEL_VARIANT_CODE
#undef KERNEL_VARIANT_NAME
#undef KERNEL_VARIANT_ENTRY_one
#undef KERNEL_VARIANT_ENTRY_two
#undef KERNEL_VARIANT_ENTRY_pair
#undef KERNEL_RULE
#undef KERNEL_RULE_GENERIC
#undef KERNEL_RULE_NONE
#undef KERNEL_RULE_OVERFLOW
#undef KERNEL_RULE_TINY
#undef KERNEL_RULE_TINY_OVERFLOW
#undef KERNEL_RULE_ERF
#undef KERNEL_RULE_TGAMMA
#undef KERNEL_RULE_LGAMMA
#undef KERNEL_RULE_PI
#undef KERNEL_RULE_POWR
#undef KERNEL_RULE_TINY_RESULTS
#undef KERNEL_RULE_TINY_RESULTS_OVERFLOW
#undef KERNEL_TINY_RESULT_BELOW
#undef WITHOUT_FMA
#undef KERNEL_REDUCTION
#undef KERNEL_REDUCTION_GENERIC
#undef KERNEL_REDUCTION_NONE
#undef KERNEL_REDUCTION_BY_RANGE
#undef ALL_LANES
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
#undef MULTIPLY_ADD
#undef TAIL_MASK
#undef PADDED_LOAD
#undef PARTIAL_STORE
#undef PADDED_VECTOR
#undef KERNEL
#undef P
#undef T
#undef V
#undef L
