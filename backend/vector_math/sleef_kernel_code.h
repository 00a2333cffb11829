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

/* A kernel's work on one vector: in a (and b) to r1 (and r2), which may be
 * a and b; the lanes whose result is a NaN from arguments that are not. */
typedef unsigned KERNEL(vector)(const struct sleef_function* f, const void* sleef, const T* a, const T* b, T* r1,
                                T* r2);

/* The lanes libm computes, by argument x and SLEEF's result y. */
static inline unsigned KERNEL(libm_lanes)(const struct libm_lanes* lanes, V x, V y) {
    unsigned mask = 0;
    if (lanes->above > 0) mask |= GT(ABS(x), SET1((T)lanes->above));
    if (lanes->below > 0) mask |= LT(ABS(x), SET1((T)lanes->below));
    if (lanes->zeros) mask |= EQ(y, SET1(0));
    if (lanes->not_positive) mask |= LE(x, SET1(0));
    return mask;
}

/* powr's lanes left to libm: all but 0 < x < inf, x != 1, |y| < inf. */
static inline unsigned KERNEL(powr_lanes)(V x, V y) {
    const V infinity = SET1((T)INFINITY);
    const unsigned ordinary = GT(x, SET1(0)) & LT(x, infinity) & ~EQ(x, SET1(1)) & LT(ABS(y), infinity);
    return ~ordinary & ((1u << L) - 1);
}

static unsigned KERNEL(vector_one)(const struct sleef_function* f, const void* sleef, const T* a, const T* b, T* r1,
                                   T* r2) {
    (void)b, (void)r2;
    const V x = LOAD(a);
    V y = ((V(*)(V))sleef)(x);
    const unsigned libm = KERNEL(libm_lanes)(f->lanes, x, y);
    unsigned nan = UNORDERED(y) & ~UNORDERED(x) & ~libm;
    if (__builtin_expect(libm != 0, 0)) {
        T args[L], results[L];
        STORE(args, x);
        STORE(results, y);
        for (int lane = 0; lane < L; ++lane)
            if (libm >> lane & 1) {
                results[lane] = LIBM(f, one)(args[lane]);
                nan |= (unsigned)(isnan(results[lane]) && !isnan(args[lane])) << lane;
            }
        y = LOAD(results);
    }
    STORE(r1, y);
    return nan;
}

static unsigned KERNEL(vector_two)(const struct sleef_function* f, const void* sleef, const T* a, const T* b, T* r1,
                                   T* r2) {
    (void)r2;
    const V x = LOAD(a), z = LOAD(b);
    V y = ((V(*)(V, V))sleef)(x, z);
    const unsigned libm = KERNEL(libm_lanes)(f->lanes, x, y) | (f->lanes->powr ? KERNEL(powr_lanes)(x, z) : 0);
    unsigned nan = UNORDERED(y) & ~UNORDERED(x) & ~UNORDERED(z) & ~libm;
    if (__builtin_expect(libm != 0, 0)) {
        T args[L], seconds[L], results[L];
        STORE(args, x);
        STORE(seconds, z);
        STORE(results, y);
        for (int lane = 0; lane < L; ++lane)
            if (libm >> lane & 1) {
                results[lane] = LIBM(f, two)(args[lane], seconds[lane]);
                nan |= (unsigned)(isnan(results[lane]) && !isnan(args[lane]) && !isnan(seconds[lane])) << lane;
            }
        y = LOAD(results);
    }
    STORE(r1, y);
    return nan;
}

static unsigned KERNEL(vector_pair)(const struct sleef_function* f, const void* sleef, const T* a, const T* b, T* r1,
                                    T* r2) {
    (void)b;
    const V x = LOAD(a);
    KERNEL(two_vectors) y = ((KERNEL(two_vectors)(*)(V))sleef)(x);
    const unsigned libm = KERNEL(libm_lanes)(f->lanes, x, y.x) | KERNEL(libm_lanes)(f->lanes, x, y.y);
    unsigned nan = (UNORDERED(y.x) | UNORDERED(y.y)) & ~UNORDERED(x) & ~libm;
    if (__builtin_expect(libm != 0, 0)) {
        T args[L], firsts[L], seconds[L];
        STORE(args, x);
        STORE(firsts, y.x);
        STORE(seconds, y.y);
        for (int lane = 0; lane < L; ++lane)
            if (libm >> lane & 1) {
                LIBM(f, pair)(args[lane], &firsts[lane], &seconds[lane]);
                nan |= (unsigned)((isnan(firsts[lane]) || isnan(seconds[lane])) && !isnan(args[lane])) << lane;
            }
        y.x = LOAD(firsts);
        y.y = LOAD(seconds);
    }
    STORE(r1, y.x);
    STORE(r2, y.y);
    return nan;
}

/* Whole vectors in place, then the tail through a vector padded with the
 * last arguments (which give no lane a result of their own); `inputs` and
 * `outputs` arrays of in[] and out[] (1 or 2). */
static inline __attribute__((always_inline)) int KERNEL(run)(KERNEL(vector) * vector, int inputs, int outputs,
                                                              const struct sleef_function* f, const void* sleef,
                                                              int64_t n, const void* const in[2], void* const out[2]) {
    const T* a = (const T*)in[0];
    const T* b = (const T*)in[1];
    T* r1 = (T*)out[0];
    T* r2 = (T*)out[1];
    unsigned nan = 0;
    int64_t i = 0;
    for (; i + L <= n; i += L) nan |= vector(f, sleef, a + i, inputs > 1 ? b + i : b, r1 + i, outputs > 1 ? r2 + i : r2);
    if (i < n) {
        const int rest = (int)(n - i);
        T tail_a[L], tail_b[L], tail_r1[L], tail_r2[L];
        for (int lane = 0; lane < L; ++lane) {
            const int64_t from = i + (lane < rest ? lane : rest - 1);
            tail_a[lane] = a[from];
            if (inputs > 1) tail_b[lane] = b[from];
        }
        nan |= vector(f, sleef, tail_a, tail_b, tail_r1, tail_r2);
        for (int lane = 0; lane < rest; ++lane) {
            r1[i + lane] = tail_r1[lane];
            if (outputs > 1) r2[i + lane] = tail_r2[lane];
        }
    }
    return nan != 0;
}

static int KERNEL(one)(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2],
                       void* const out[2]) {
    return KERNEL(run)(KERNEL(vector_one), 1, 1, f, sleef, n, in, out);
}
static int KERNEL(two)(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2],
                       void* const out[2]) {
    return KERNEL(run)(KERNEL(vector_two), 2, 1, f, sleef, n, in, out);
}
static int KERNEL(pair)(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2],
                        void* const out[2]) {
    return KERNEL(run)(KERNEL(vector_pair), 1, 2, f, sleef, n, in, out);
}

#undef LIBM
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
