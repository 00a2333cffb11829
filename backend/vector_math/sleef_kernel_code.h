/* The kernels of one vector code and precision (sleef_kernels.h), included
 * by sleef_kernels.c once for each with these macros defined: KERNEL(name),
 * the kernel's name for this code and precision; P, the precision's letter
 * (d or f); T, the scalar type; V, the vector type of L lanes; OP(name),
 * the intrinsic `name` of V; ABS(v); MULTIPLY_ADD(a, b, c), a * b + c;
 * CMP(a, b, predicate), the mask of lanes (bit i for lane i) where the
 * comparison holds, or MASK(comparison) of a vector comparison's lanes;
 * and where the code has masked loads and stores, TAIL_MASK(count), the
 * mask of the first count lanes, PADDED_LOAD(p, mask, fill), the lanes of
 * the mask from p and the others from fill, and PARTIAL_STORE(p, mask, v);
 * WITHOUT_FMA for a code without fused multiply-add.
 * All are undefined at the end. */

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

KERNEL_INLINE KERNEL(started) KERNEL(start_one)(const struct lanes_rule* lanes, const void* sleef, const T* a,
                                                const T* b) {
    (void)b;
    const V x = LOAD(a);
    KERNEL(started) started = {.before = KERNEL(argument_lanes)(lanes, x)};
    started.y = ((V(*)(V))sleef)(x);
    return started;
}
KERNEL_INLINE KERNEL(started) KERNEL(start_two)(const struct lanes_rule* lanes, const void* sleef, const T* a,
                                                const T* b) {
    const V x = LOAD(a), z = LOAD(b);
    KERNEL(started) started = {
        .before = KERNEL(argument_lanes)(lanes, x) | (lanes->powr ? KERNEL(powr_lanes)(x, z) : 0)};
    started.y = ((V(*)(V, V))sleef)(x, z);
    return started;
}
KERNEL_INLINE KERNEL(started) KERNEL(start_pair)(const struct lanes_rule* lanes, const void* sleef, const T* a,
                                                 const T* b) {
    (void)b;
    const V x = LOAD(a);
    KERNEL(started) started = {.before = KERNEL(argument_lanes)(lanes, x)};
    const KERNEL(two_vectors) y = ((KERNEL(two_vectors)(*)(V))sleef)(x);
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
                                       const T* b, T* r1, T* r2) {
    (void)b, (void)r2;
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
                                       const T* b, T* r1, T* r2) {
    (void)r2;
    const V x = LOAD(a), z = LOAD(b), y = LOAD(r1);
    const unsigned libm = KERNEL(argument_lanes)(lanes, x) | (lanes->powr ? KERNEL(powr_lanes)(x, z) : 0) |
                          KERNEL(result_lanes)(lanes, y);
    unsigned nan = UNORDERED(y) & ~UNORDERED(x) & ~UNORDERED(z) & ~libm;
    for (int lane = 0; lane < L; ++lane)
        if (libm >> lane & 1) {
            r1[lane] = LIBM(f, two)(a[lane], b[lane]);
            nan |= (unsigned)(isnan(r1[lane]) && !isnan(a[lane]) && !isnan(b[lane])) << lane;
        }
    return nan;
}

KERNEL_INLINE unsigned KERNEL(fix_pair)(const struct sleef_function* f, const struct lanes_rule* lanes, const T* a,
                                        const T* b, T* r1, T* r2) {
    (void)b;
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

/* The tail of `count` elements (0 < count < L) from p into the vector at
 * `padded`, its other lanes the last element's, which give no lane a
 * result of its own; and the first `count` lanes of v to p. Nothing past
 * the tail is read or written: masked loads and stores where the code has
 * them, else element by element. */
KERNEL_INLINE void KERNEL(pad)(T* padded, const T* p, int count) {
#ifdef TAIL_MASK
    STORE(padded, PADDED_LOAD(p, TAIL_MASK(count), SET1(p[count - 1])));
#else
    for (int lane = 0; lane < L; ++lane) padded[lane] = p[lane < count ? lane : count - 1];
#endif
}
KERNEL_INLINE void KERNEL(store_part)(T* p, V v, int count) {
#ifdef TAIL_MASK
    PARTIAL_STORE(p, TAIL_MASK(count), v);
#else
    T lanes[L];
    STORE(lanes, v);
    for (int lane = 0; lane < count; ++lane) p[lane] = lanes[lane];
#endif
}

/* Whether an output overlaps an input of n elements: the arguments of a
 * block are then kept for its fix. */
KERNEL_INLINE int KERNEL(overlapping)(int64_t n, const T* a, const T* b, const T* r1, const T* r2) {
    const uintptr_t bytes = (uintptr_t)n * sizeof(T);
    const T* inputs[2] = {a, b};
    const T* outputs[2] = {r1, r2};
    for (int i = 0; i < 2; ++i)
        for (int o = 0; o < 2; ++o)
            if (inputs[i] && outputs[o] && (uintptr_t)inputs[i] < (uintptr_t)outputs[o] + bytes &&
                (uintptr_t)outputs[o] < (uintptr_t)inputs[i] + bytes)
                return 1;
    return 0;
}

/* Whole vectors in place, a block of KERNEL_BLOCK at a time, each block
 * fixed where it flagged a lane; then the tail through a padded vector
 * (pad). The scratch space holds a block's arguments, then the tail's
 * vectors. SHAPE
 * is one, two or pair, of `inputs` and `outputs` arrays in in[] and out[].
 * Each kind of lanes gets a loop compiled for its tests. */
#define KERNEL_RUN(SHAPE, inputs, outputs)                                                                     \
    /* `vectors` whole vectors from a (and b), their arguments kept first   \
     * where `keep` says; the lanes they flagged. */                                                          \
    KERNEL_INLINE unsigned KERNEL(block_##SHAPE)(const struct lanes_rule* lanes, const void* sleef, int vectors,  \
                                                 const T* a, const T* b, T* r1, T* r2, T* kept_a, T* kept_b,   \
                                                 int keep) {                                                   \
        unsigned flagged = 0;                                                                                  \
        T *results1 = r1, *results2 = r2;                                                                      \
        for (int v = 0; v < vectors; ++v, a += L, b += inputs > 1 ? L : 0, r1 += L, r2 += outputs > 1 ? L : 0) { \
            if (keep) {                                                                                        \
                STORE(kept_a + v * L, LOAD(a));                                                                \
                if (inputs > 1) STORE(kept_b + v * L, LOAD(b));                                                \
            }                                                                                                  \
            const KERNEL(started) started = KERNEL(start_##SHAPE)(lanes, sleef, a, b);                         \
            flagged |= KERNEL(flags)(lanes, &started, outputs);                                                \
            KERNEL(store)(&started, r1, r2, outputs);                                                          \
        }                                                                                                      \
        V sum = SET1(0);                                                                                       \
        _Pragma("GCC unroll 16") for (int v = 0; v < vectors; ++v) {                                         \
            sum = KERNEL(sum_special)(sum, LOAD(results1 + v * L));                                            \
            if (outputs > 1) sum = KERNEL(sum_special)(sum, LOAD(results2 + v * L));                           \
        }                                                                                                      \
        return flagged | UNORDERED(sum);                                                                       \
    }                                                                                                          \
    KERNEL_INLINE int KERNEL(run_##SHAPE)(const struct sleef_function* f, const struct lanes_rule* lanes,     \
                                          const void* sleef, int64_t n, const void* const in[2],               \
                                          void* const out[2], T* scratch) {                                    \
        const T* a = (const T*)in[0];                                                                          \
        const T* b = (const T*)in[1];                                                                          \
        T* r1 = (T*)out[0];                                                                                    \
        T* r2 = (T*)out[1];                                                                                    \
        T *kept_a = scratch, *kept_b = kept_a + KERNEL_BLOCK * L;                                              \
        const int keeping = KERNEL(overlapping)(n, a, b, r1, r2);                                              \
        unsigned nan = 0;                                                                                      \
        int64_t i = 0;                                                                                         \
        while (i + L <= n) {                                                                                   \
            const int64_t begin = i, whole = (n - i) / L;                                                      \
            const int vectors = whole < KERNEL_BLOCK ? (int)whole : KERNEL_BLOCK;                              \
            const unsigned flagged =                                                                           \
                keeping ? KERNEL(block_##SHAPE)(lanes, sleef, vectors, a + i, b ? b + i : b, r1 + i,           \
                                                r2 ? r2 + i : r2, kept_a, kept_b, 1)                           \
                        : KERNEL(block_##SHAPE)(lanes, sleef, vectors, a + i, b ? b + i : b, r1 + i,           \
                                                r2 ? r2 + i : r2, kept_a, kept_b, 0);                          \
            i += (int64_t)vectors * L;                                                                         \
            if (__builtin_expect(flagged != 0, 0))                                                             \
                for (int v = 0; v < vectors; ++v) {                                                            \
                    const int64_t at = begin + v * L;                                                          \
                    nan |= KERNEL(fix_##SHAPE)(f, lanes, keeping ? kept_a + v * L : a + at,                    \
                                               inputs > 1 ? (keeping ? kept_b + v * L : b + at) : b, r1 + at,  \
                                               outputs > 1 ? r2 + at : r2);                                    \
                }                                                                                              \
        }                                                                                                      \
        if (i < n) {                                                                                           \
            const int rest = (int)(n - i);                                                                     \
            T *tail_a = kept_b + KERNEL_BLOCK * L, *tail_b = tail_a + L, *tail_r1 = tail_b + L,                \
              *tail_r2 = tail_r1 + L;                                                                          \
            KERNEL(pad)(tail_a, a + i, rest);                                                                  \
            if (inputs > 1) KERNEL(pad)(tail_b, b + i, rest);                                                  \
            const KERNEL(started) started = KERNEL(start_##SHAPE)(lanes, sleef, tail_a, tail_b);               \
            if (!(KERNEL(flags)(lanes, &started, outputs) |                                                    \
                  UNORDERED(KERNEL(sum)(SET1(0), &started, outputs)))) {                                        \
                KERNEL(store_part)(r1 + i, started.y, rest);                                                   \
                if (outputs > 1) KERNEL(store_part)(r2 + i, started.y2, rest);                                 \
            } else {                                                                                           \
                KERNEL(store)(&started, tail_r1, tail_r2, outputs);                                            \
                nan |= KERNEL(fix_##SHAPE)(f, lanes, tail_a, tail_b, tail_r1, tail_r2);                        \
                KERNEL(store_part)(r1 + i, LOAD(tail_r1), rest);                                               \
                if (outputs > 1) KERNEL(store_part)(r2 + i, LOAD(tail_r2), rest);                              \
            }                                                                                                  \
        }                                                                                                      \
        return nan != 0;                                                                                       \
    }                                                                                                          \
    static int KERNEL(SHAPE)(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2], \
                             void* const out[2], double* scratch) {                                            \
        switch (f->lanes) {                                                                                    \
            LIBM_LANES_KINDS(KERNEL_CASE_##SHAPE)                                                              \
        }                                                                                                      \
        return KERNEL(run_##SHAPE)(f, &KERNEL(rules)[LIBM_LANES_NONE], sleef, n, in, out, (T*)scratch);        \
    }
/* A loop for each kind of lanes, its tests known to the compiler. */
#define KERNEL_CASE_one(kind) KERNEL_CASE(one, kind)
#define KERNEL_CASE_two(kind) KERNEL_CASE(two, kind)
#define KERNEL_CASE_pair(kind) KERNEL_CASE(pair, kind)
#define KERNEL_CASE(SHAPE, kind)                                                                               \
    case LIBM_LANES_##kind:                                                                                    \
        return KERNEL(run_##SHAPE)(f, &KERNEL(rules)[LIBM_LANES_##kind], sleef, n, in, out, (T*)scratch);
KERNEL_RUN(one, 1, 1)
KERNEL_RUN(two, 2, 1)
KERNEL_RUN(pair, 1, 2)

#undef LIBM
#undef KERNEL_TINY_RESULT_BELOW
#undef WITHOUT_FMA
#undef KERNEL_INLINE
#undef KERNEL_RUN
#undef KERNEL_CASE
#undef KERNEL_CASE_one
#undef KERNEL_CASE_two
#undef KERNEL_CASE_pair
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
#undef KERNEL
#undef P
#undef T
#undef V
#undef L
