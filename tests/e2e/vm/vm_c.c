/* End to end: vector-math entries called from C through libwox_rt.so.2 into
 * the computing stand-in back end, every result compared with libm called
 * directly. Built as each variant of tests/e2e/README.md: lp64, names64
 * (WOX_E2E_NAMES64) and layer64; WOX_E2E_INT is the width of the counts.
 * The plain C forms, the Fortran spellings (every argument by address, the
 * integers placed at the end of a page followed by an inaccessible page, so
 * a read past them faults), the mode forms (the routine sees the mode, the
 * previous one is back afterwards, also when the routine changed it), the
 * strided forms with increments other than 1, and the service entries. */
#define _GNU_SOURCE
#include <complex.h>
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "wox_rt_service.h"

#if WOX_E2E_INT == 8
/* Counts, increments and Fortran integers take this width, 8 bytes when WOX_E2E_INT is 8 and 4
   otherwise, and the guarded page-end slots are sized by it too. */
typedef int64_t vm_int;
#else
typedef int32_t vm_int;
#endif
#ifdef WOX_E2E_NAMES64
/* In the names64 variant every entry gets a suffix, so vdSin is called as vdSin_64 and vdsin as
   vdsin_64_. */
#define C_NAME(name) name##_64
#define F_NAME(name) name##_64_
#else
#define C_NAME(name) name
#define F_NAME(name) name##_
#endif

/* The entries this program calls, in the spelling of its variant. */
void C_NAME(vdSin)(vm_int, const double*, double*);
void C_NAME(vsExp)(vm_int, const float*, float*);
void C_NAME(vdLn)(vm_int, const double*, double*);
void C_NAME(vsSqrt)(vm_int, const float*, float*);
void C_NAME(vdErf)(vm_int, const double*, double*);
void C_NAME(vsCeil)(vm_int, const float*, float*);
void C_NAME(vdLog10)(vm_int, const double*, double*);
void C_NAME(vdPow)(vm_int, const double*, const double*, double*);
void C_NAME(vsAtan2)(vm_int, const float*, const float*, float*);
void C_NAME(vdHypot)(vm_int, const double*, const double*, double*);
void C_NAME(vdPowx)(vm_int, const double*, double, double*);
void C_NAME(vzPowx)(vm_int, const double complex*, double complex, double complex*);
void C_NAME(vzExp)(vm_int, const double complex*, double complex*);
void C_NAME(vcAbs)(vm_int, const float complex*, float*);
void C_NAME(vdSinCos)(vm_int, const double*, double*, double*);
/* The index array is untyped because its element width follows the loaded layer, which is chosen
   at run time where vdUnpackV is called. */
void C_NAME(vdPackI)(vm_int, const double*, vm_int, double*);
void C_NAME(vdUnpackV)(vm_int, const double*, double*, const void*);
void C_NAME(vdSinI)(vm_int, const double*, vm_int, double*, vm_int);
void C_NAME(vdAtan2I)(vm_int, const double*, vm_int, const double*, vm_int, double*, vm_int);
/* The mode forms take the mode as a 64-bit argument after the usual ones, so high bits can be set
   to show that only the low 32 count. */
void C_NAME(vmdSin)(vm_int, const double*, double*, uint64_t);
void C_NAME(vmdExp)(vm_int, const double*, double*, uint64_t);
void C_NAME(vmdAtan2I)(vm_int, const double*, vm_int, const double*, vm_int, double*, vm_int, uint64_t);
void C_NAME(vmzPowx)(vm_int, const double complex*, double complex, double complex*, uint64_t);
/* Fortran spellings pass the count, increments, scalars and the 32-bit mode by address. */
void F_NAME(vdsin)(const vm_int*, const double*, double*);
void F_NAME(vmdcos)(const vm_int*, const double*, double*, const uint32_t*);
void F_NAME(vdatan2i)(const vm_int*, const double*, const vm_int*, const double*, const vm_int*, double*,
                      const vm_int*);
void F_NAME(vmdatan2i)(const vm_int*, const double*, const vm_int*, const double*, const vm_int*, double*,
                       const vm_int*, const uint32_t*);
void F_NAME(vdpowx)(const vm_int*, const double*, const double*, double*);
void F_NAME(vzpowx)(const vm_int*, const double complex*, const double complex*, double complex*);
void F_NAME(vslinearfraci)(const vm_int*, const float*, const vm_int*, const float*, const vm_int*, const float*,
                           const float*, const float*, const float*, float*, const vm_int*);
/* The service entries carry no variant suffix: their spelling is the same in every build, with _64
   and upper-case forms declared separately. */
unsigned vmlSetMode(unsigned);
unsigned vmlGetMode(void);
uint64_t vmlGetMode_64(void);
unsigned VMLSETMODE_(const unsigned*);
int vmlGetErrStatus(void);
int vmlClearErrStatus(void);
int64_t vmlgeterrstatus_64_(void);

enum { N = 6 };
/* Each failed report or check adds one, and main exits with 1 if any did. */
static int failures;

/* The error is relative to max(|want|, 1), so values near zero are judged by absolute error: want
   0.001 and got 0.0011 gives 0.0001, not 0.1. A tolerance of 0 demands exact equality. */
static void report(const char* what, const double* got, const double* want, int count, double tolerance) {
    double error = 0;
    for (int i = 0; i < count; ++i) {
        double scale = fabs(want[i]) > 1 ? fabs(want[i]) : 1;
        double e = fabs(got[i] - want[i]) / scale;
        if (!(e <= error)) error = e; /* a NaN counts as an error */
    }
    /* A NaN error compares false here and fails. */
    int ok = error <= tolerance;
    failures += !ok;
    printf("%-40s %s (largest relative error %.2g)\n", what, ok ? "agrees with libm" : "DIFFERS FROM LIBM", error);
}

static void check(const char* what, int ok) {
    failures += !ok;
    printf("%-40s %s\n", what, ok ? "yes" : "NO");
}

static void* hook(const char* name) {
    void* address = dlsym(RTLD_DEFAULT, name);
    if (!address) {
        printf("the back end lacks %s\n", name);
        ++failures;
    }
    return address;
}

/* An integer of the caller's width ending at the last readable byte of a
 * page: the next page is inaccessible. */
static void* guarded_end;
/* The value fills the last vm_int before the protected page, so a callee that reads the count
   wider than vm_int faults. Every call reuses the same slot, so each entry call passes at most one
   guarded value. */
static vm_int* guarded(vm_int value) {
    vm_int* place = (vm_int*)guarded_end - 1;
    *place = value;
    return place;
}
/* Same as guarded, for the 32-bit mode: reading it as 8 bytes crosses into the protected page. */
static uint32_t* guarded_mode(uint32_t value) {
    uint32_t* place = (uint32_t*)guarded_end - 1;
    *place = value;
    return place;
}

int main(void) {
    long page = sysconf(_SC_PAGESIZE);
    /* Two adjacent anonymous pages. The second is made inaccessible next, and the boundary between
       them is where the guarded integers end. */
    char* pages = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mprotect(pages + page, page, PROT_NONE);
    guarded_end = pages + page;

    /* x holds a negative value, so the logarithm and power tests use its absolute values instead. */
    const double x[N] = {0.25, -1.5, 2.0, 3.75, 0.5, 1.25};
    const double y[N] = {1.5, 2.0, -0.5, 3.0, 0.75, -2.25};
    const float xf[N] = {0.25f, 1.5f, 2.0f, 3.75f, 0.5f, 1.25f};
    const float yf[N] = {1.5f, -2.0f, -0.5f, 3.0f, 0.75f, -2.25f};
    /* Room for 3 * N elements, because strided results leave gaps, such as the nine places vdSinI
       spans. */
    double r[3 * N], want[3 * N], r2[N], want2[N];
    float rf[N];
    /* Single-precision results are widened to double so one report serves both; 1e-7 is near float
       epsilon. */
    double got_f[N], want_f[N];
    vm_int n = N;

    /* The layer code's low bit selects the 64-bit layer in the index-array choice and the
       integer-width check below. */
    printf("vector math through libwox_rt.so.2 (interface layer code %d, counts of %d bytes)\n\n",
           wox_determine_interface_layer(), (int)sizeof(vm_int));

    /* Plain C forms. */
    C_NAME(vdSin)(n, x, r);
    for (int i = 0; i < N; ++i) want[i] = sin(x[i]);
    report("vdSin", r, want, N, 1e-15);
    double positive[N];
    for (int i = 0; i < N; ++i) positive[i] = fabs(x[i]);
    C_NAME(vdLog10)(n, positive, r);
    for (int i = 0; i < N; ++i) want[i] = log10(positive[i]);
    report("vdLog10", r, want, N, 1e-15);
    C_NAME(vdErf)(n, x, r);
    for (int i = 0; i < N; ++i) want[i] = erf(x[i]);
    report("vdErf", r, want, N, 1e-15);
    C_NAME(vsExp)(n, xf, rf);
    for (int i = 0; i < N; ++i) got_f[i] = rf[i], want_f[i] = expf(xf[i]);
    report("vsExp", got_f, want_f, N, 1e-7);
    C_NAME(vsSqrt)(n, xf, rf);
    for (int i = 0; i < N; ++i) got_f[i] = rf[i], want_f[i] = sqrtf(xf[i]);
    report("vsSqrt", got_f, want_f, N, 1e-7);
    C_NAME(vsCeil)(n, yf, rf);
    for (int i = 0; i < N; ++i) got_f[i] = rf[i], want_f[i] = ceilf(yf[i]);
    /* Ceiling is exact, so any difference fails. */
    report("vsCeil", got_f, want_f, N, 0);

    /* Two arguments, a scalar parameter, complex, two results. */
    vm_int four = 4;
    /* Only four elements from index 2 are used, bases 2, 3.75, 0.5, 1.25 with exponents -0.5, 3,
       0.75, -2.25. */
    C_NAME(vdPow)(four, positive + 2, y + 2, r);
    for (int i = 0; i < 4; ++i) want[i] = pow(positive[i + 2], y[i + 2]);
    report("vdPow", r, want, 4, 1e-15);
    C_NAME(vsAtan2)(n, yf, xf, rf);
    for (int i = 0; i < N; ++i) got_f[i] = rf[i], want_f[i] = atan2f(yf[i], xf[i]);
    report("vsAtan2", got_f, want_f, N, 1e-7);
    C_NAME(vdHypot)(n, x, y, r);
    for (int i = 0; i < N; ++i) want[i] = hypot(x[i], y[i]);
    report("vdHypot", r, want, N, 1e-15);
    C_NAME(vdPowx)(four, positive + 2, 2.5, r);
    for (int i = 0; i < 4; ++i) want[i] = pow(positive[i + 2], 2.5);
    report("vdPowx (b = 2.5)", r, want, 4, 1e-15);

    double complex za[3] = {1 + 2 * I, -0.5 + 0.25 * I, 3 - I}, zr[3];
    double complex zb = 1.5 - 0.5 * I;
    C_NAME(vzPowx)(3, za, zb, zr);
    /* Complex results are compared as interleaved doubles, real then imaginary, matching the
       layout of double complex; cpow gets a looser 1e-14. */
    for (int i = 0; i < 3; ++i) want[2 * i] = creal(cpow(za[i], zb)), want[2 * i + 1] = cimag(cpow(za[i], zb));
    report("vzPowx (b = 1.5 - 0.5i)", (const double*)zr, want, 6, 1e-14);
    C_NAME(vzExp)(3, za, zr);
    for (int i = 0; i < 3; ++i) want[2 * i] = creal(cexp(za[i])), want[2 * i + 1] = cimag(cexp(za[i]));
    report("vzExp", (const double*)zr, want, 6, 1e-15);
    float complex ca[2] = {3 + 4 * I, -1 - I};
    float abs_got[2];
    C_NAME(vcAbs)(2, ca, abs_got);
    for (int i = 0; i < 2; ++i) got_f[i] = abs_got[i], want_f[i] = cabsf(ca[i]);
    report("vcAbs", got_f, want_f, 2, 1e-7);
    C_NAME(vdSinCos)(n, x, r, r2);
    for (int i = 0; i < N; ++i) want[i] = sin(x[i]), want2[i] = cos(x[i]);
    report("vdSinCos (sines)", r, want, N, 1e-15);
    report("vdSinCos (cosines)", r2, want2, N, 1e-15);

    /* Pack and unpack. */
    C_NAME(vdPackI)(3, x, 2, r);
    /* Increment 2 takes x[0], x[2], x[4]. */
    for (int i = 0; i < 3; ++i) want[i] = x[2 * i];
    report("vdPackI (increment 2)", r, want, 3, 0);
    /* Index arrays hold integers of the loaded layer's width. */
    int64_t index[3] = {4, 0, 2};
    int32_t index32[3] = {4, 0, 2};
    memset(r, 0, sizeof r);
    /* Odd layer codes are given the int64_t array and even ones the int32_t array, both holding 4,
       0, 2. */
    C_NAME(vdUnpackV)(3, y, r, (wox_determine_interface_layer() & 1) ? (const void*)index : (const void*)index32);
    memset(want, 0, sizeof want);
    /* y[0] lands at 4, y[1] at 0 and y[2] at 2; places 1 and 3 must stay zero from the memset. */
    for (int i = 0; i < 3; ++i) want[index[i]] = y[i];
    report("vdUnpackV", r, want, 5, 0);

    /* Strided forms: increments 2 and 3, the last increment of the
     * two-argument form on the stack. */
    memset(r, 0, sizeof r);
    /* Reads x[0], x[2], x[4] and writes r[0], r[3], r[6]. The nine compared places include the
       gaps, which must remain zero. */
    C_NAME(vdSinI)(3, x, 2, r, 3);
    memset(want, 0, sizeof want);
    for (int i = 0; i < 3; ++i) want[3 * i] = sin(x[2 * i]);
    report("vdSinI (inca 2, incr 3)", r, want, 9, 1e-15);
    memset(r, 0, sizeof r);
    /* Two results: atan2(y[0], x[0]) into r[0] and atan2(y[3], x[2]) into r[3]. */
    C_NAME(vdAtan2I)(2, y, 3, x, 2, r, 3);
    memset(want, 0, sizeof want);
    for (int i = 0; i < 2; ++i) want[3 * i] = atan2(y[3 * i], x[2 * i]);
    report("vdAtan2I (inca 3, incb 2, incr 3)", r, want, 6, 1e-15);

    /* Mode forms: the routine runs under the caller's mode, and the mode in
     * force before is back afterwards. */
    unsigned (*seen_mode)(void) = (unsigned (*)(void))hook("wox_vm_standin_seen_mode");
    void (*set_mode_during_next_call)(unsigned) = (void (*)(unsigned))hook("wox_vm_standin_set_mode_during_next_call");
    int64_t (*seen_count)(void) = (int64_t(*)(void))hook("wox_vm_standin_seen_count");
    int (*integer_bytes)(void) = (int (*)(void))hook("wox_vm_standin_integer_bytes");
    if (!seen_mode || !set_mode_during_next_call || !seen_count || !integer_bytes) return 1;
    check("the interface library counts at the layer's width",
          integer_bytes() == ((wox_determine_interface_layer() & 1) ? 8 : 4));
    /* 0x11 is the caller's mode that every mode form below must leave in force, and VMLSETMODE_
       later returns it. */
    vmlSetMode(0x11);
    C_NAME(vmdSin)(n, x, r, 0xabcd000000000022ull); /* only the low 32 bits are the mode */
    for (int i = 0; i < N; ++i) want[i] = sin(x[i]);
    report("vmdSin", r, want, N, 1e-15);
    check("vmdSin: the routine saw mode 0x22", seen_mode() == 0x22);
    check("vmdSin: mode 0x11 again afterwards", vmlGetMode() == 0x11);
    set_mode_during_next_call(0x99);
    C_NAME(vmdExp)(n, x, r, 0x33);
    for (int i = 0; i < N; ++i) want[i] = exp(x[i]);
    report("vmdExp", r, want, N, 1e-15);
    check("vmdExp: the routine's own mode change is undone", vmlGetMode() == 0x11);
    memset(r, 0, sizeof r);
    C_NAME(vmdAtan2I)(2, y, 3, x, 2, r, 3, 0x44);
    memset(want, 0, sizeof want);
    for (int i = 0; i < 2; ++i) want[3 * i] = atan2(y[3 * i], x[2 * i]);
    report("vmdAtan2I (incr on the stack)", r, want, 6, 1e-15);
    check("vmdAtan2I: the routine saw mode 0x44", seen_mode() == 0x44);
    /* The complex scalar is passed by value and followed by the mode; correct powers show the
       scalar survives the mode handling. */
    C_NAME(vmzPowx)(3, za, zb, zr, 0x55);
    for (int i = 0; i < 3; ++i) want[2 * i] = creal(cpow(za[i], zb)), want[2 * i + 1] = cimag(cpow(za[i], zb));
    report("vmzPowx (scalar kept across the mode call)", (const double*)zr, want, 6, 1e-14);

    /* Fortran spellings: every argument by address; the integers end at an
     * inaccessible page. */
    F_NAME(vdsin)(guarded(5), x, r);
    for (int i = 0; i < 5; ++i) want[i] = sin(x[i]);
    report("vdsin (count at a page end)", r, want, 5, 1e-15);
    check("vdsin: the routine got the count 5", seen_count() == 5);
    F_NAME(vmdcos)(&n, x, r, guarded_mode(0x66));
    for (int i = 0; i < N; ++i) want[i] = cos(x[i]);
    report("vmdcos (mode at a page end)", r, want, N, 1e-15);
    check("vmdcos: the routine saw mode 0x66, 0x11 afterwards", seen_mode() == 0x66 && vmlGetMode() == 0x11);
    vm_int two = 2, three = 3;
    memset(r, 0, sizeof r);
    /* The last increment sits at the page end, and the other integers are ordinary locals. */
    F_NAME(vdatan2i)(&two, y, &three, x, &two, r, guarded(3));
    memset(want, 0, sizeof want);
    for (int i = 0; i < 2; ++i) want[3 * i] = atan2(y[3 * i], x[2 * i]);
    report("vdatan2i (incr at a page end)", r, want, 6, 1e-15);
    memset(r, 0, sizeof r);
    uint32_t mode77 = 0x77;
    /* The same inputs as vdatan2i, so want from the previous step is reused. */
    F_NAME(vmdatan2i)(&two, y, &three, x, &two, r, guarded(3), &mode77);
    report("vmdatan2i (incr at a page end)", r, want, 6, 1e-15);
    check("vmdatan2i: the routine saw mode 0x77", seen_mode() == 0x77);
    double b = 1.75;
    /* The scalar exponent is passed by address; the bases x[2..5] are all positive. */
    F_NAME(vdpowx)(&four, x + 2, &b, r);
    for (int i = 0; i < 4; ++i) want[i] = pow(x[i + 2], 1.75);
    report("vdpowx", r, want, 4, 1e-15);
    vm_int three_count = 3;
    F_NAME(vzpowx)(&three_count, za, &zb, zr);
    for (int i = 0; i < 3; ++i) want[2 * i] = creal(cpow(za[i], zb)), want[2 * i + 1] = cimag(cpow(za[i], zb));
    report("vzpowx", (const double*)zr, want, 6, 1e-14);
    /* Each result is (scalea * a + shifta) / (scaleb * b + shiftb). For i = 0: (2 * 0.25 + 1) /
       (-1 * 1.5 + 4) = 1.5 / 2.5 = 0.6. With a increment 2, b increment 1 and result increment 2,
       the results land in lf[0], lf[2], lf[4]. */
    float scalea = 2, shifta = 1, scaleb = -1, shiftb = 4, lf[6] = {0};
    vm_int one = 1;
    F_NAME(vslinearfraci)(&three_count, xf, &two, yf, &one, &scalea, &shifta, &scaleb, &shiftb, lf, guarded(2));
    for (int i = 0; i < 3; ++i) {
        got_f[i] = lf[2 * i];
        want_f[i] = (scalea * xf[2 * i] + shifta) / (scaleb * yf[i] + shiftb);
    }
    report("vslinearfraci (incr at a page end)", got_f, want_f, 3, 1e-6);

    /* Service entries: the mode and the error status, kept by the back end. */
    unsigned previous = VMLSETMODE_(guarded_mode(0x123));
    check("VMLSETMODE_ returns the mode before", previous == 0x11);
    check("vmlGetMode_64 reads it back, zero-extended", vmlGetMode_64() == 0x123);
    /* The top bit tests zero extension: 0x80000001 must read back as 0x0000000080000001, not with
       the upper 32 bits set. */
    vmlSetMode(0x80000001u);
    check("vmlGetMode_64 of a mode with the top bit set", vmlGetMode_64() == 0x80000001ull);
    /* The status is cleared first so the value read afterwards comes from vdLn(-1) alone. */
    vmlClearErrStatus();
    double minus_one = -1, ln;
    C_NAME(vdLn)(1, &minus_one, &ln);
    /* The 32-bit and 64-bit status getters must agree. */
    check("vdLn(-1) sets the error status", vmlGetErrStatus() == 1 && vmlgeterrstatus_64_() == 1);
    vmlClearErrStatus();
    check("vmlClearErrStatus clears it", vmlGetErrStatus() == 0);

    printf("\n%s\n", failures ? "SOME RESULTS DIFFER" : "all results agree with libm");
    /* The exit status is 1 if any report or check failed. */
    return failures ? 1 : 0;
}
