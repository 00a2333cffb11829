/* Vector math's engine, in the core: the entry a routine gets at its first
 * call (wox_backend_vm_engine), and the general path its entry takes for
 * anything but the unit-stride arrays of a short vector: the arrays cut
 * into parts that threads share when the vector is long, a part's strided
 * or converted arrays gathered into buffers of kChunk elements, the kernel
 * of the chosen vector code run over unit-stride arrays; libm's kernels,
 * element by element, for a routine SLEEF cannot serve. */
#include <math.h>
#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

#include "engine.h"
#include "kernels.h"
#include "sleef_routines.h"
#include "vector_services.h"

#define WOX_EXPORT __attribute__((visibility("default")))

/* Elements gathered at a time for strided and converted arrays. */
enum { kChunk = 256 };

/* A long vector shares out over threads in parts of at least this many
 * elements (kShareFrom is two of them). Measured on an 8-core machine with
 * AVX-512 (vdExp, vdSin, vdSqrt, the cheapest): two threads compute 32,768
 * elements 1.4 to 1.5 times as fast as one, 16,384 1.1 to 1.2 times, 8,192
 * more slowly; a part of 16,384 keeps a gain where the machine is busy.
 * Parts begin at multiples of kPartAlignment elements: whole vectors of
 * every code, whole cache lines. */
enum { kMinimumPart = kShareFrom / 2, kPartAlignment = 64 };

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
    sleef_kernel* kernel;
    struct array in[2], out[2];
    int single; /* the routine's arrays hold floats */
    int wide;   /* ... and its kernel computes in double */
    int64_t n, part_size, parts;
    atomic_long next_part;
    atomic_int domain_error;
};

/* A scalar b of unit-stride arrays is broadcast by the kernel itself. */
static int unit_stride(const struct call* call) {
    if (call->wide) return 0;
    for (int i = 0; i < 2; ++i)
        if ((call->out[i].base && call->out[i].increment != 1) ||
            (call->in[i].base && call->in[i].increment != 1 && !(i == 1 && call->in[i].increment == 0)))
            return 0;
    return 1;
}

static size_t element_size(const struct call* call) { return call->single ? sizeof(float) : sizeof(double); }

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
static int run_unit_stride(const struct call* call, int64_t begin, int64_t end) {
    const size_t size = element_size(call);
    const int scalar_b = call->in[1].base && call->in[1].increment == 0;
    const void* in[2];
    void* out[2];
    for (int i = 0; i < 2; ++i) {
        const int64_t at = i == 1 && scalar_b ? 0 : begin;
        in[i] = call->in[i].base ? (const char*)call->in[i].base + at * size : 0;
        out[i] = call->out[i].base ? (char*)call->out[i].base + begin * size : 0;
    }
    double scratch[kKernelScratch];
    return call->kernel(call->f, end - begin, in[0], in[1], scalar_b, out[0], out[1], scratch);
}

/* The same for strided or converted arrays, through buffers (a scalar b
 * converted once). */
static int run_gathered(const struct call* call, int64_t begin, int64_t end) {
    double buffers[4][kChunk], scratch[kKernelScratch];
    const int scalar_b = call->in[1].base && call->in[1].increment == 0;
    if (scalar_b) gather(call, &call->in[1], 0, 1, buffers[1]);
    int nan = 0;
    for (int64_t at = begin; at < end; at += kChunk) {
        const int count = end - at < kChunk ? (int)(end - at) : kChunk;
        const void* in[2];
        void* out[2];
        for (int i = 0; i < 2; ++i) {
            in[i] = call->in[i].base ? buffers[i] : 0;
            out[i] = call->out[i].base ? buffers[2 + i] : 0;
            if (call->in[i].base && !(i == 1 && scalar_b)) gather(call, &call->in[i], at, count, buffers[i]);
        }
        nan |= call->kernel(call->f, count, in[0], in[1], scalar_b, out[0], out[1], scratch);
        for (int i = 0; i < 2; ++i)
            if (call->out[i].base) scatter(call, buffers[2 + i], at, count, &call->out[i]);
    }
    return nan;
}

static int run_range(const struct call* call, int64_t begin, int64_t end) {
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
static int run_shared(struct call* call) {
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

/* Runs the call: over threads where it shares out, else here. 1 when a
 * result is a NaN from arguments that are not. */
static int run(struct call* call) {
    if (call->n <= 0) return 0;
    if (call->n >= kShareFrom && run_shared(call))
        return atomic_load_explicit(&call->domain_error, memory_order_relaxed);
    return run_range(call, 0, call->n);
}

static void set_call(struct call* call, const struct sleef_function* f, int64_t n, const void* a, int64_t inca,
                     const void* b, int64_t incb, void* r1, int64_t incr1, void* r2, int64_t incr2) {
    call->f = f;
    call->kernel = (sleef_kernel*)atomic_load_explicit(&f->kernel, memory_order_relaxed);
    call->single = atomic_load_explicit(&f->single, memory_order_relaxed);
    call->wide = atomic_load_explicit(&f->wide, memory_order_relaxed);
    call->n = n;
    call->in[0] = (struct array){(void*)a, inca};
    call->in[1] = (struct array){(void*)b, incb};
    call->out[0] = (struct array){r1, incr1};
    call->out[1] = (struct array){r2, incr2};
}

int vm_engine_one(struct sleef_function* f, int64_t n, const void* a, int64_t inca, void* r, int64_t incr) {
    struct call call;
    set_call(&call, f, n, a, inca, 0, 0, r, incr, 0, 0);
    return run(&call);
}
int vm_engine_two(struct sleef_function* f, int64_t n, const void* a, int64_t inca, const void* b, int64_t incb,
                  void* r, int64_t incr) {
    struct call call;
    set_call(&call, f, n, a, inca, b, incb, r, incr, 0, 0);
    return run(&call);
}
int vm_engine_pair(struct sleef_function* f, int64_t n, const void* a, int64_t inca, void* r1, int64_t incr1,
                   void* r2, int64_t incr2) {
    struct call call;
    set_call(&call, f, n, a, inca, 0, 0, r1, incr1, r2, incr2);
    return run(&call);
}

/* ------------------------------------------------------------ libm */
/* Routines SLEEF cannot serve: the routine's own libm functions, element by
 * element (the loops); their entries share a long vector out over threads
 * (each part a kernel running the loop), and run any other straight over
 * its arrays. */
#define LIBM_PATHS(p, T)                                                                                       \
    static int libm_loop_one_##p(const struct sleef_function* f, int64_t n, const T* a, int64_t inca, T* r,   \
                                 int64_t incr) {                                                               \
        int nan = 0;                                                                                           \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const T x = a[i * inca], y = f->libm.one_##p(x);                                                   \
            r[i * incr] = y;                                                                                   \
            nan |= isnan(y) && !isnan(x);                                                                      \
        }                                                                                                      \
        return nan;                                                                                            \
    }                                                                                                          \
    static int libm_loop_two_##p(const struct sleef_function* f, int64_t n, const T* a, int64_t inca,         \
                                 const T* b, int64_t incb, T* r, int64_t incr) {                               \
        int nan = 0;                                                                                           \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const T x = a[i * inca], z = b[i * incb], y = f->libm.two_##p(x, z);                               \
            r[i * incr] = y;                                                                                   \
            nan |= isnan(y) && !isnan(x) && !isnan(z);                                                         \
        }                                                                                                      \
        return nan;                                                                                            \
    }                                                                                                          \
    static int libm_loop_pair_##p(const struct sleef_function* f, int64_t n, const T* a, int64_t inca, T* r1, \
                                  int64_t incr1, T* r2, int64_t incr2) {                                       \
        int nan = 0;                                                                                           \
        for (int64_t i = 0; i < n; ++i) {                                                                      \
            const T x = a[i * inca];                                                                           \
            T first, second;                                                                                   \
            f->libm.pair_##p(x, &first, &second);                                                              \
            r1[i * incr1] = first, r2[i * incr2] = second;                                                     \
            nan |= (isnan(first) || isnan(second)) && !isnan(x);                                               \
        }                                                                                                      \
        return nan;                                                                                            \
    }                                                                                                          \
    static int libm_one_##p(const struct sleef_function* f, int64_t n, const void* a, const void* b,          \
                            int scalar_b, void* r1, void* r2, double* scratch) {                               \
        (void)b, (void)scalar_b, (void)r2, (void)scratch;                                                      \
        return libm_loop_one_##p(f, n, a, 1, r1, 1);                                                           \
    }                                                                                                          \
    static int libm_two_##p(const struct sleef_function* f, int64_t n, const void* a, const void* b,          \
                            int scalar_b, void* r1, void* r2, double* scratch) {                               \
        (void)r2, (void)scratch;                                                                               \
        return libm_loop_two_##p(f, n, a, 1, b, !scalar_b, r1, 1);                                             \
    }                                                                                                          \
    static int libm_pair_##p(const struct sleef_function* f, int64_t n, const void* a, const void* b,         \
                             int scalar_b, void* r1, void* r2, double* scratch) {                              \
        (void)b, (void)scalar_b, (void)scratch;                                                                \
        return libm_loop_pair_##p(f, n, a, 1, r1, 1, r2, 1);                                                   \
    }                                                                                                          \
    static int libm_entry_one_##p(struct sleef_function* f, int64_t n, const void* a, int64_t inca, void* r,  \
                                  int64_t incr) {                                                              \
        struct call call;                                                                                      \
        set_call(&call, f, n, a, inca, 0, 0, r, incr, 0, 0);                                                   \
        if (n >= kShareFrom && run_shared(&call))                                                              \
            return atomic_load_explicit(&call.domain_error, memory_order_relaxed);                             \
        return libm_loop_one_##p(f, n, a, inca, r, incr);                                                      \
    }                                                                                                          \
    static int libm_entry_two_##p(struct sleef_function* f, int64_t n, const void* a, int64_t inca,           \
                                  const void* b, int64_t incb, void* r, int64_t incr) {                        \
        struct call call;                                                                                      \
        set_call(&call, f, n, a, inca, b, incb, r, incr, 0, 0);                                                \
        if (n >= kShareFrom && run_shared(&call))                                                              \
            return atomic_load_explicit(&call.domain_error, memory_order_relaxed);                             \
        return libm_loop_two_##p(f, n, a, inca, b, incb, r, incr);                                             \
    }                                                                                                          \
    static int libm_entry_pair_##p(struct sleef_function* f, int64_t n, const void* a, int64_t inca, void* r1, \
                                   int64_t incr1, void* r2, int64_t incr2) {                                   \
        struct call call;                                                                                      \
        set_call(&call, f, n, a, inca, 0, 0, r1, incr1, r2, incr2);                                            \
        if (n >= kShareFrom && run_shared(&call))                                                              \
            return atomic_load_explicit(&call.domain_error, memory_order_relaxed);                             \
        return libm_loop_pair_##p(f, n, a, inca, r1, incr1, r2, incr2);                                        \
    }
LIBM_PATHS(d, double)
LIBM_PATHS(f, float)

/* ------------------------------------------------------------ the choice */
/* The SLEEF functions whose reduction a vector's other lanes may change
 * (kernels.h). */
static int reduction_of(const char* name) {
    static const char kByRange[][8] = {"sin", "cos", "tan", "sincos"};
    for (size_t i = 0; i < sizeof kByRange / sizeof kByRange[0]; ++i)
        if (strcmp(name, kByRange[i]) == 0) return REDUCTION_BY_RANGE;
    return REDUCTION_NONE;
}

/* The libm path of a shape and precision (code, not tables of addresses,
 * which the loader would relocate at every start). */
static void libm_variant(int shape, int single, struct kernel_variant* variant) {
    switch (shape * 2 + single) {
        case VM_SHAPE_ONE * 2: *variant = (struct kernel_variant){(void*)libm_entry_one_d, libm_one_d}; break;
        case VM_SHAPE_ONE * 2 + 1: *variant = (struct kernel_variant){(void*)libm_entry_one_f, libm_one_f}; break;
        case VM_SHAPE_TWO * 2: *variant = (struct kernel_variant){(void*)libm_entry_two_d, libm_two_d}; break;
        case VM_SHAPE_TWO * 2 + 1: *variant = (struct kernel_variant){(void*)libm_entry_two_f, libm_two_f}; break;
        case VM_SHAPE_PAIR * 2: *variant = (struct kernel_variant){(void*)libm_entry_pair_d, libm_pair_d}; break;
        default: *variant = (struct kernel_variant){(void*)libm_entry_pair_f, libm_pair_f}; break;
    }
}

/* Whether a call of one element computes with SLEEF's scalar form of the
 * function, with FMA: in the codes with FMA (AVX2 and AVX-512), where that
 * form gives the vector's bits for every argument of every function the
 * routines use (the test SleefForms.TheScalarFormGivesTheVectorCodesBits
 * holds it to that), and costs less on one element than a padded vector:
 * all but the functions below, measured where the vector is the faster
 * (AVX-512's logarithms take their exponent and mantissa with one
 * instruction each). SSE2 has no FMA, and its scalar form costs more than
 * its vector. */
static int scalar_form_pays(const char* name, char precision, int double_lanes) {
    static const struct {
        char name[8], precision, avx512_only;
    } kVectorFaster[] = {{"log", 'd', 1}, {"log", 'f', 1},  {"log10", 'd', 1}, {"log10", 'f', 1},
                         {"log2", 'd', 1}, {"log2", 'f', 1}, {"sinpi", 'd', 0}, {"cos", 'f', 0}};
    if (double_lanes < 4) return 0;
    for (size_t i = 0; i < sizeof kVectorFaster / sizeof kVectorFaster[0]; ++i)
        if (strcmp(name, kVectorFaster[i].name) == 0 && precision == kVectorFaster[i].precision &&
            (!kVectorFaster[i].avx512_only || double_lanes == 8))
            return 0;
    return 1;
}

static void* general_entry(int shape) {
    return shape == VM_SHAPE_ONE ? (void*)vm_engine_one : shape == VM_SHAPE_TWO ? (void*)vm_engine_two : (void*)vm_engine_pair;
}

WOX_EXPORT void* wox_backend_vm_engine(struct sleef_function* f, enum vm_shape shape, int single) {
    int double_lanes = 0;
    /* A routine without SLEEF has no name; one whose single form computes
     * with libm alone has no precision there. */
    const void* sleef = f->name[0] && f->precision
                            ? wox_backend_vm_function(f->name, f->precision, f->accuracy, &double_lanes)
                            : 0;
    atomic_store_explicit(&f->single, (unsigned char)single, memory_order_relaxed);
    struct kernel_variant variant;
    void* entry;
    if (!sleef) {
        libm_variant(shape, single, &variant);
        atomic_store_explicit(&f->wide, 0, memory_order_relaxed);
        entry = variant.entry;
    } else {
        const int reduction = reduction_of(f->name), wide = single && f->precision == 'd';
        if (double_lanes == 8) kernels_avx512(f->precision, shape, f->lanes, reduction, &variant);
        else if (double_lanes == 4) kernels_avx2(f->precision, shape, f->lanes, reduction, &variant);
        else kernels_sse2(f->precision, shape, f->lanes, reduction, &variant);
        atomic_store_explicit(&f->sleef, sleef, memory_order_relaxed);
        atomic_store_explicit(&f->reduction, (unsigned char)reduction, memory_order_relaxed);
        atomic_store_explicit(&f->wide, (unsigned char)wide, memory_order_relaxed);
        if (!wide && scalar_form_pays(f->name, f->precision, double_lanes))
            atomic_store_explicit(&f->scalar, wox_backend_vm_scalar_function(f->name, f->precision, f->accuracy),
                                  memory_order_relaxed);
        /* Converted arrays always go through buffers. */
        entry = wide ? general_entry(shape) : variant.entry;
    }
    atomic_store_explicit(&f->kernel, (const void*)variant.kernel, memory_order_relaxed);
    atomic_store_explicit(&f->entry, entry, memory_order_release);
    return entry;
}
