/* The vector-math routines' path through SLEEF (sleef_routines.h): the
 * function looked up once, the arrays cut into parts that threads share
 * when the vector is long, a part's strided or converted arrays gathered
 * into buffers of kChunk elements, the kernels of the chosen vector code
 * run over unit-stride arrays; libm's kernels, element by element, for a
 * long vector of a routine SLEEF cannot serve. */
#include "sleef_routines.h"

#include <math.h>
#include <stdatomic.h>
#include <stddef.h>

#include "sleef_kernels.h"
#include "vector_services.h"

/* The address of a function SLEEF cannot serve. */
static const char kNoSleef;

/* The path of a short vector is inlined into one function up to the
 * kernel's call: its fixed cost counts against every call. */
#define INLINE static inline __attribute__((always_inline))

/* Elements gathered at a time for strided and converted arrays. */
enum { kChunk = 256 };

/* A long vector shares out over threads in parts of at least this many
 * elements. Measured on an 8-core machine with AVX-512 (vdExp, vdSin,
 * vdSqrt, the cheapest): two threads compute 32,768 elements 1.4 to 1.5
 * times as fast as one, 16,384 1.1 to 1.2 times, 8,192 more slowly; a part
 * of 16,384 keeps a gain where the machine is busy. Parts begin at
 * multiples of kPartAlignment elements: whole vectors of every code, whole
 * cache lines. */
enum { kMinimumPart = 16384, kPartAlignment = 64 };

/* The vector code's kernels, chosen with the first function looked up. */
static _Atomic(const struct sleef_kernels*) chosen_kernels;

/* The function's SLEEF address and the kernels, looking it up at the
 * first call; null where SLEEF cannot serve it. */
INLINE const void* sleef_address(struct sleef_function* f, const struct sleef_kernels** kernels) {
    const void* address = atomic_load_explicit(&f->address, memory_order_acquire);
    if (!address) {
        int double_lanes = 0;
        address = wox_backend_vm_function(f->name, f->precision, f->accuracy, &double_lanes);
        if (address) atomic_store_explicit(&chosen_kernels, sleef_kernels_for(double_lanes), memory_order_release);
        else address = &kNoSleef;
        atomic_store_explicit(&f->address, address, memory_order_release);
    }
    if (address == &kNoSleef) return 0;
    *kernels = atomic_load_explicit(&chosen_kernels, memory_order_acquire);
    return address;
}

/* An array of a routine: its first element and its increment (0 for a
 * scalar repeated). */
struct array {
    void* base;
    int64_t increment;
};

/* A routine's call: its arrays (inputs a and b, outputs r1 and r2; null
 * where the shape has none), their precision and the kernel's, and whether
 * a domain error was seen. Parts are claimed by the threads in turn. */
struct call {
    const struct sleef_function* f;
    const void* sleef;
    sleef_kernel* kernel;
    struct array in[2], out[2];
    int single;       /* the routine's arrays hold floats */
    int wide;         /* ... and its kernel computes in double */
    int64_t n, part_size, parts;
    atomic_long next_part;
    atomic_int domain_error;
};

INLINE int unit_stride(const struct call* call) {
    for (int i = 0; i < 2; ++i)
        if ((call->in[i].base && call->in[i].increment != 1) || (call->out[i].base && call->out[i].increment != 1))
            return 0;
    return !call->wide;
}

INLINE size_t element_size(const struct call* call) { return call->single ? sizeof(float) : sizeof(double); }

/* Elements begin .. begin + count of an input into a buffer of the kernel's
 * precision. */
static void gather(const struct call* call, const struct array* x, int64_t begin, int count, void* buffer) {
    const int64_t step = x->increment;
    if (!call->single) {
        const double* from = (const double*)x->base + begin * step;
        for (int j = 0; j < count; ++j) ((double*)buffer)[j] = from[j * step];
    } else if (call->wide) {
        const float* from = (const float*)x->base + begin * step;
        for (int j = 0; j < count; ++j) ((double*)buffer)[j] = from[j * step];
    } else {
        const float* from = (const float*)x->base + begin * step;
        for (int j = 0; j < count; ++j) ((float*)buffer)[j] = from[j * step];
    }
}

static void scatter(const struct call* call, const void* buffer, int64_t begin, int count, const struct array* x) {
    const int64_t step = x->increment;
    if (!call->single) {
        double* to = (double*)x->base + begin * step;
        for (int j = 0; j < count; ++j) to[j * step] = ((const double*)buffer)[j];
    } else if (call->wide) {
        float* to = (float*)x->base + begin * step;
        for (int j = 0; j < count; ++j) to[j * step] = (float)((const double*)buffer)[j];
    } else {
        float* to = (float*)x->base + begin * step;
        for (int j = 0; j < count; ++j) to[j * step] = ((const float*)buffer)[j];
    }
}

/* Elements begin .. end of the call, of unit stride: the kernel on the
 * arrays themselves. 1 when a result is a NaN from arguments that are
 * not. */
INLINE int run_unit_stride(const struct call* call, int64_t begin, int64_t end) {
    const size_t size = element_size(call);
    const void* in[2];
    void* out[2];
    for (int i = 0; i < 2; ++i) {
        in[i] = call->in[i].base ? (const char*)call->in[i].base + begin * size : 0;
        out[i] = call->out[i].base ? (char*)call->out[i].base + begin * size : 0;
    }
    double scratch[kKernelScratch];
    return call->kernel(call->f, call->sleef, end - begin, in, out, scratch);
}

/* The same for strided or converted arrays, through buffers. */
static __attribute__((noinline)) int run_gathered(const struct call* call, int64_t begin, int64_t end) {
    double buffers[4][kChunk], scratch[kKernelScratch];
    int nan = 0;
    for (int64_t at = begin; at < end; at += kChunk) {
        const int count = end - at < kChunk ? (int)(end - at) : kChunk;
        const void* in[2];
        void* out[2];
        for (int i = 0; i < 2; ++i) {
            in[i] = call->in[i].base ? buffers[i] : 0;
            out[i] = call->out[i].base ? buffers[2 + i] : 0;
            if (call->in[i].base) gather(call, &call->in[i], at, count, buffers[i]);
        }
        nan |= call->kernel(call->f, call->sleef, count, in, out, scratch);
        for (int i = 0; i < 2; ++i)
            if (call->out[i].base) scatter(call, buffers[2 + i], at, count, &call->out[i]);
    }
    return nan;
}

INLINE int run_range(const struct call* call, int64_t begin, int64_t end) {
    return unit_stride(call) ? run_unit_stride(call, begin, end) : run_gathered(call, begin, end);
}

/* A thread's share: the parts it claims, until none is left. */
static void run_parts(void* context) {
    struct call* call = context;
    for (;;) {
        const int64_t part = atomic_fetch_add_explicit(&call->next_part, 1, memory_order_relaxed);
        if (part >= call->parts) return;
        const int64_t begin = part * call->part_size, end = begin + call->part_size;
        if (run_range(call, begin, end < call->n ? end : call->n))
            atomic_store_explicit(&call->domain_error, 1, memory_order_relaxed);
    }
}

/* Whether threads may share the call: no output is one element written
 * again and again (an increment of 0), which they would race to write. */
static int shareable(const struct call* call) {
    for (int i = 0; i < 2; ++i)
        if (call->out[i].base && call->out[i].increment == 0) return 0;
    return 1;
}

/* Runs the call over threads where the vector is long enough for two parts
 * or more and the threading layer allows more than one; 1 when it did. */
static __attribute__((noinline)) int run_shared(struct call* call) {
    if (!shareable(call)) return 0;
    const int64_t threads = wox_backend_vm_threads(), most = call->n / kMinimumPart;
    const int64_t parts = threads < most ? threads : most;
    if (parts <= 1) return 0;
    const int64_t share = (call->n + parts - 1) / parts;
    call->part_size = (share + kPartAlignment - 1) / kPartAlignment * kPartAlignment;
    call->parts = (call->n + call->part_size - 1) / call->part_size;
    atomic_init(&call->next_part, 0);
    atomic_init(&call->domain_error, 0);
    return wox_backend_vm_parallel(run_parts, call, (unsigned)call->parts);
}

/* libm's kernels: the routine's own functions, element by element, for
 * the long vectors that threads share where SLEEF cannot serve them. */
#define LIBM_KERNELS(p, T)                                                                                     \
    static int libm_one_##p(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2], \
                            void* const out[2], double* scratch) {                                             \
        const T* a = (const T*)in[0];                                                                          \
        T* r = (T*)out[0];                                                                                     \
        int nan = 0;                                                                                           \
        (void)sleef, (void)scratch;                                                                            \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const T x = a[i];                                                                                  \
            r[i] = f->libm.one_##p(x);                                                                         \
            nan |= isnan(r[i]) && !isnan(x);                                                                   \
        }                                                                                                      \
        return nan;                                                                                            \
    }                                                                                                          \
    static int libm_two_##p(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2], \
                            void* const out[2], double* scratch) {                                             \
        const T* a = (const T*)in[0];                                                                          \
        const T* b = (const T*)in[1];                                                                          \
        T* r = (T*)out[0];                                                                                     \
        int nan = 0;                                                                                           \
        (void)sleef, (void)scratch;                                                                            \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const T x = a[i], y = b[i];                                                                        \
            r[i] = f->libm.two_##p(x, y);                                                                      \
            nan |= isnan(r[i]) && !isnan(x) && !isnan(y);                                                      \
        }                                                                                                      \
        return nan;                                                                                            \
    }                                                                                                          \
    static int libm_pair_##p(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2], \
                             void* const out[2], double* scratch) {                                            \
        const T* a = (const T*)in[0];                                                                          \
        T* r1 = (T*)out[0];                                                                                    \
        T* r2 = (T*)out[1];                                                                                    \
        int nan = 0;                                                                                           \
        (void)sleef, (void)scratch;                                                                            \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const T x = a[i];                                                                                  \
            T first, second;                                                                                   \
            f->libm.pair_##p(x, &first, &second);                                                              \
            r1[i] = first, r2[i] = second;                                                                     \
            nan |= (isnan(first) || isnan(second)) && !isnan(x);                                               \
        }                                                                                                      \
        return nan;                                                                                            \
    }
LIBM_KERNELS(d, double)
LIBM_KERNELS(f, float)
static const struct sleef_kernels kLibmKernels = {libm_one_d, libm_one_f, libm_two_d, libm_two_f, libm_pair_d,
                                                  libm_pair_f};

/* Runs the call; 1 when done: always with SLEEF, with libm only where
 * threads shared it (else the routine's own loop computes it). */
INLINE int run(struct call* call, int with_sleef, int* domain_error) {
    if (call->n <= 0) return with_sleef;
    if (call->n >= 2 * (int64_t)kMinimumPart && run_shared(call)) {
        if (atomic_load_explicit(&call->domain_error, memory_order_relaxed)) *domain_error = 1;
        return 1;
    }
    if (!with_sleef) return 0;
    if (run_range(call, 0, call->n)) *domain_error = 1;
    return 1;
}

/* Sets up a call of the function over the given arrays: with SLEEF (1)
 * where it serves the function, else with libm's kernels (0). */
INLINE int prepare(struct call* call, struct sleef_function* f, int single,
                   sleef_kernel* (*pick)(const struct sleef_kernels*, int single)) {
    const struct sleef_kernels* kernels = &kLibmKernels;
    call->sleef = f->name[0] ? sleef_address(f, &kernels) : 0;
    call->f = f;
    call->single = single;
    call->wide = call->sleef && single && f->precision == 'd';
    call->kernel = pick(kernels, single && !call->wide);
    return call->sleef != 0;
}

INLINE sleef_kernel* one_kernel(const struct sleef_kernels* k, int single) { return single ? k->one_f : k->one_d; }
INLINE sleef_kernel* two_kernel(const struct sleef_kernels* k, int single) { return single ? k->two_f : k->two_d; }
INLINE sleef_kernel* pair_kernel(const struct sleef_kernels* k, int single) { return single ? k->pair_f : k->pair_d; }

/* The call's arrays; those of the shape it lacks are null. (Set one by
 * one: the call's zero initialisation as a whole costs more than a short
 * vector's computation.) */
INLINE void set_arrays(struct call* call, int64_t n, const void* a, int64_t inca, const void* b, int64_t incb,
                       void* r1, int64_t incr1, void* r2, int64_t incr2) {
    call->n = n;
    call->in[0] = (struct array){(void*)a, inca};
    call->in[1] = (struct array){(void*)b, incb};
    call->out[0] = (struct array){r1, incr1};
    call->out[1] = (struct array){r2, incr2};
}

INLINE int one(struct sleef_function* f, int single, int64_t n, const void* a, int64_t inca, void* r, int64_t incr,
               int* domain_error) {
    struct call call;
    set_arrays(&call, n, a, inca, 0, 0, r, incr, 0, 0);
    const int with_sleef = prepare(&call, f, single, one_kernel);
    return run(&call, with_sleef, domain_error);
}

INLINE int two(struct sleef_function* f, int single, int64_t n, const void* a, int64_t inca, const void* b,
               int64_t incb, void* r, int64_t incr, int* domain_error) {
    struct call call;
    set_arrays(&call, n, a, inca, b, incb, r, incr, 0, 0);
    const int with_sleef = prepare(&call, f, single, two_kernel);
    return run(&call, with_sleef, domain_error);
}

INLINE int pair(struct sleef_function* f, int single, int64_t n, const void* a, int64_t inca, void* r1,
                int64_t incr1, void* r2, int64_t incr2, int* domain_error) {
    struct call call;
    set_arrays(&call, n, a, inca, 0, 0, r1, incr1, r2, incr2);
    const int with_sleef = prepare(&call, f, single, pair_kernel);
    return run(&call, with_sleef, domain_error);
}

int sleef_one_d(struct sleef_function* f, int64_t n, const double* a, int64_t inca, double* r, int64_t incr,
                int* domain_error) {
    return one(f, 0, n, a, inca, r, incr, domain_error);
}
int sleef_one_f(struct sleef_function* f, int64_t n, const float* a, int64_t inca, float* r, int64_t incr,
                int* domain_error) {
    return one(f, 1, n, a, inca, r, incr, domain_error);
}
int sleef_two_d(struct sleef_function* f, int64_t n, const double* a, int64_t inca, const double* b, int64_t incb,
                double* r, int64_t incr, int* domain_error) {
    return two(f, 0, n, a, inca, b, incb, r, incr, domain_error);
}
int sleef_two_f(struct sleef_function* f, int64_t n, const float* a, int64_t inca, const float* b, int64_t incb,
                float* r, int64_t incr, int* domain_error) {
    return two(f, 1, n, a, inca, b, incb, r, incr, domain_error);
}
int sleef_pair_d(struct sleef_function* f, int64_t n, const double* a, int64_t inca, double* r1, int64_t incr1,
                 double* r2, int64_t incr2, int* domain_error) {
    return pair(f, 0, n, a, inca, r1, incr1, r2, incr2, domain_error);
}
int sleef_pair_f(struct sleef_function* f, int64_t n, const float* a, int64_t inca, float* r1, int64_t incr1,
                 float* r2, int64_t incr2, int* domain_error) {
    return pair(f, 1, n, a, inca, r1, incr1, r2, incr2, domain_error);
}
