/* End to end: vector math declared by the installed wox_vm.h and called as a
 * program calls it, through libwox_rt.so.2 into the open back end
 * (build/backend). The routines served beyond the first set against
 * independent answers (exact values, or the C library's complex functions
 * called here): the functions of pi x and of degrees with exact zeros and
 * ones at any size, the inverse functions over pi, the normal distribution,
 * the special functions libm lacks (the inverse error functions, E1, erfcx,
 * I0, I1), powr, the magnitude maximum and minimum, complex subtraction, the
 * complex inverse functions and log10, the strided single-complex forms; then masks
 * and index arrays of the layer's integers, a mode form, the service
 * operations and the domain-error status. Built as each variant of
 * tests/e2e/README.md; layer64 declares the plain forms with 64-bit integers
 * (WOX_VM_ILP64), names64 calls the _64 forms. */
#define _GNU_SOURCE /* clog10 */
#if WOX_E2E_INT == 8 && !defined(WOX_E2E_NAMES64)
#define WOX_VM_ILP64
#endif
#include "wox_vm.h"

#include <complex.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "wox_rt_service.h"

#ifdef WOX_E2E_NAMES64
#define C_NAME(name) name##_64
typedef int64_t count_t;
#else
#define C_NAME(name) name
typedef wox_vm_int count_t;
#endif

static int failures;

/* got and want agree within `tolerance` times |want| (a zero exactly, with
 * its sign; a NaN by a NaN). */
static int agree(double got, double want, double tolerance) {
    if (isnan(want)) return isnan(got);
    if (want == 0 || isinf(want)) return got == want && signbit(got) == signbit(want);
    return fabs(got - want) <= tolerance * fabs(want);
}

static void report(const char* what, const double* got, const double* want, int count, double tolerance) {
    int ok = 1;
    for (int i = 0; i < count; ++i) ok &= agree(got[i], want[i], tolerance);
    failures += !ok;
    printf("%-44s %s\n", what, ok ? "agrees" : "DIFFERS");
    if (!ok)
        for (int i = 0; i < count; ++i) printf("    [%d] got %.17g, want %.17g\n", i, got[i], want[i]);
}

static void check(const char* what, int ok) {
    failures += !ok;
    printf("%-44s %s\n", what, ok ? "yes" : "NO");
}

/* ---------------------------------------------------------------- real */

enum { N = 6 };
typedef void real_one(count_t, const double*, double*);
typedef void real_one_s(count_t, const float*, float*);
typedef void real_two(count_t, const double*, const double*, double*);
typedef void real_two_s(count_t, const float*, const float*, float*);

/* Inputs that single precision holds exactly; want[] are the exact results
 * rounded. Whole and half integers far from zero give exact zeros and ones
 * only with an exact reduction (2^20 + 0.5: pi times it loses the half). */
static const double kHalfSqrt = 0.70710678118654752, kSinPi8 = 0.38268343236508977;
struct one_case {
    const char* name;
    real_one* d;
    real_one_s* s;
    double in[N], want[N];
    double tolerance; /* double precision; single gets 3e-7 */
};
static const struct one_case kOne[] = {
    {"Sinpi", C_NAME(vdSinpi), C_NAME(vsSinpi), {0.5, 1, -3, 0.25, 1048576.5, 0.125},
     {1, 0, -0.0, kHalfSqrt, 1, kSinPi8}, 4e-16},
    {"Cospi", C_NAME(vdCospi), C_NAME(vsCospi), {0.5, 1, -3, 0.25, 1048577, 0.375},
     {0, -1, -1, kHalfSqrt, -1, kSinPi8}, 4e-16},
    {"Tanpi", C_NAME(vdTanpi), C_NAME(vsTanpi), {0.25, -0.25, 1, 0.75, 1048576.25, 0},
     {1, -1, -0.0, -1, 1, 0}, 4e-16},
    {"Sind", C_NAME(vdSind), C_NAME(vsSind), {30, 90, 180, -270, 405, 1048710},
     {0.5, 1, 0, 1, kHalfSqrt, 0.5}, 4e-16},
    {"Cosd", C_NAME(vdCosd), C_NAME(vsCosd), {60, 90, 180, -45, 360, 1048740},
     {0.5, 0, -1, kHalfSqrt, 1, 0.5}, 4e-16},
    {"Tand", C_NAME(vdTand), C_NAME(vsTand), {45, -45, 135, 0, 225, 1048725},
     {1, -1, -1, 0, 1, 1}, 4e-16},
    {"Acospi", C_NAME(vdAcospi), C_NAME(vsAcospi), {1, -1, 0, 0.5, -0.5, 2},
     {0, 1, 0.5, 1.0 / 3, 2.0 / 3, NAN}, 4e-16},
    {"Asinpi", C_NAME(vdAsinpi), C_NAME(vsAsinpi), {1, -1, 0, 0.5, -0.5, -0.0},
     {0.5, -0.5, 0, 1.0 / 6, -1.0 / 6, -0.0}, 4e-16},
    {"Atanpi", C_NAME(vdAtanpi), C_NAME(vsAtanpi), {1, -1, 0, INFINITY, -INFINITY, -0.0},
     {0.25, -0.25, 0, 0.5, -0.5, -0.0}, 4e-16},
    /* Phi(x) to 50 digits by the continued fraction of the Mills ratio. */
    {"CdfNorm", C_NAME(vdCdfNorm), C_NAME(vsCdfNorm), {0, -1, 1.5, -10, 2, INFINITY},
     {0.5, 0.15865525393145706, 0.93319279873114193, 7.6198530241605261e-24, 0.97724986805182079, 1}, 1e-13},
    /* The special functions libm lacks, their values from mpmath. */
    {"ErfInv", C_NAME(vdErfInv), C_NAME(vsErfInv), {0.5, -0.25, 0.9375, 1, -1, -0.0},
     {0.47693627620446987, -0.2253120550121781, 1.3171503349861307, INFINITY, -INFINITY, -0.0}, 4e-16},
    {"ErfcInv", C_NAME(vdErfcInv), C_NAME(vsErfcInv), {0.5, 1.5, 0.0625, 1, 0, 2},
     {0.47693627620446987, -0.47693627620446987, 1.3171503349861307, 0, INFINITY, -INFINITY}, 4e-16},
    {"CdfNormInv", C_NAME(vdCdfNormInv), C_NAME(vsCdfNormInv), {0.75, 0.125, 0.9921875, 0.5, 0, 1},
     {0.67448975019608174, -1.1503493803760082, 2.4175590162365051, 0, -INFINITY, INFINITY}, 4e-16},
    {"ExpInt1", C_NAME(vdExpInt1), C_NAME(vsExpInt1), {1, 0.5, 2, 10, 0.25, 0},
     {0.21938393439552027, 0.55977359477616081, 0.04890051070806112, 4.1569689296853243e-6, 1.0442826344437382,
      INFINITY}, 4e-16},
    {"Erfcx", C_NAME(vdErfcx), C_NAME(vsErfcx), {1, -1, 10, 20, 0.5, 0},
     {0.427583576155807, 5.0089800807622835, 0.056140992743822586, 0.028174348741051319, 0.61569034419292587, 1},
     4e-16},
    {"I0", C_NAME(vdI0), C_NAME(vsI0), {1, -2, 10, 0.5, 50, 0},
     {1.2660658777520083, 2.2795853023360673, 2815.7166284662545, 1.0634833707413235, 2.9325537838493363e+20, 1},
     4e-16},
    {"I1", C_NAME(vdI1), C_NAME(vsI1), {1, -2, 10, 0.5, 50, -0.0},
     {0.56515910399248503, -1.5906368546373291, 2670.9883037012547, 0.25789430539089632, 2.9030785901035568e+20,
      -0.0}, 4e-16},
};

struct two_case {
    const char* name;
    real_two* d;
    real_two_s* s;
    double a[N], b[N], want[N];
};
static const struct two_case kTwo[] = {
    {"Atan2pi", C_NAME(vdAtan2pi), C_NAME(vsAtan2pi), {1, 1, -1, 0, -0.0, 1}, {1, -1, -1, -1, 1, 0},
     {0.25, 0.75, -0.75, 1, -0.0, 0.5}},
    {"Powr", C_NAME(vdPowr), C_NAME(vsPowr), {2, -1, 0, 4, 1, INFINITY}, {3, 2, 0, 0.5, INFINITY, 0},
     {8, NAN, NAN, 2, NAN, NAN}},
    {"MaxMag", C_NAME(vdMaxMag), C_NAME(vsMaxMag), {-3, 2, 1, NAN, -0.5, 4}, {2, -3, -1, 5, 0.25, -4},
     {-3, -3, 1, 5, -0.5, 4}},
    {"MinMag", C_NAME(vdMinMag), C_NAME(vsMinMag), {-3, 2, 1, NAN, -0.5, 4}, {2, -3, -1, 5, 0.25, -4},
     {2, 2, -1, 5, 0.25, -4}},
};

static void real_functions(void) {
    double r[N];
    float in_s[N], b_s[N], r_s[N];
    double got_s[N];
    char what[64];
    for (size_t c = 0; c < sizeof kOne / sizeof kOne[0]; ++c) {
        const struct one_case* t = &kOne[c];
        t->d(N, t->in, r);
        snprintf(what, sizeof what, "vd%s", t->name);
        report(what, r, t->want, N, t->tolerance);
        for (int i = 0; i < N; ++i) in_s[i] = (float)t->in[i];
        t->s(N, in_s, r_s);
        for (int i = 0; i < N; ++i) got_s[i] = r_s[i];
        snprintf(what, sizeof what, "vs%s", t->name);
        double want_s[N];
        for (int i = 0; i < N; ++i) want_s[i] = (float)t->want[i];
        report(what, got_s, want_s, N, 3e-7);
    }
    for (size_t c = 0; c < sizeof kTwo / sizeof kTwo[0]; ++c) {
        const struct two_case* t = &kTwo[c];
        t->d(N, t->a, t->b, r);
        snprintf(what, sizeof what, "vd%s", t->name);
        report(what, r, t->want, N, 4e-16);
        for (int i = 0; i < N; ++i) in_s[i] = (float)t->a[i], b_s[i] = (float)t->b[i];
        t->s(N, in_s, b_s, r_s);
        for (int i = 0; i < N; ++i) got_s[i] = r_s[i];
        snprintf(what, sizeof what, "vs%s", t->name);
        report(what, got_s, t->want, N, 3e-7);
    }

    /* Two results, strided: sin and cos of pi x into every other place. */
    const double x[3] = {0.5, 1, 0.25};
    double s[6] = {9, 9, 9, 9, 9, 9}, co[3];
    C_NAME(vdSinCospiI)(3, x, 1, s, 2, co, 1);
    const double want_s[6] = {1, 9, 0, 9, kHalfSqrt, 9}, want_c[3] = {0, -1, kHalfSqrt};
    report("vdSinCospiI (sines, increment 2)", s, want_s, 6, 4e-16);
    report("vdSinCospiI (cosines)", co, want_c, 3, 4e-16);
}

/* ---------------------------------------------------------------- complex */

typedef void complex_one(count_t, const wox_vm_complex16*, wox_vm_complex16*);
typedef double complex libm_one(double complex);

static void report_complex(const char* what, const double complex* got, const double complex* want, int count,
                           double tolerance) {
    double parts[2 * N], parts_want[2 * N];
    for (int i = 0; i < count; ++i) {
        parts[2 * i] = creal(got[i]), parts[2 * i + 1] = cimag(got[i]);
        parts_want[2 * i] = creal(want[i]), parts_want[2 * i + 1] = cimag(want[i]);
    }
    report(what, parts, parts_want, 2 * count, tolerance);
}

static void complex_functions(void) {
    const double complex a[4] = {1 + 2 * I, -0.5 + 0.25 * I, 3 - I, -2 - 3 * I};
    const double complex b[4] = {0.5 - I, 2 + 2 * I, -1 + 0.5 * I, 0.25};
    double complex r[4], want[4];

    C_NAME(vzSub)(4, a, b, r);
    for (int i = 0; i < 4; ++i) want[i] = (creal(a[i]) - creal(b[i])) + (cimag(a[i]) - cimag(b[i])) * I;
    report_complex("vzSub", r, want, 4, 0);

    struct {
        const char* name;
        complex_one* routine;
        libm_one* libm;
    } const inverse[] = {
        {"vzAcos", C_NAME(vzAcos), cacos},   {"vzAsin", C_NAME(vzAsin), casin},   {"vzAtan", C_NAME(vzAtan), catan},
        {"vzAcosh", C_NAME(vzAcosh), cacosh}, {"vzAsinh", C_NAME(vzAsinh), casinh}, {"vzAtanh", C_NAME(vzAtanh), catanh},
        {"vzLog10", C_NAME(vzLog10), clog10},
    };
    for (size_t f = 0; f < sizeof inverse / sizeof inverse[0]; ++f) {
        inverse[f].routine(4, a, r);
        for (int i = 0; i < 4; ++i) want[i] = inverse[f].libm(a[i]);
        report_complex(inverse[f].name, r, want, 4, 0);
    }
    /* log10(100 i) = 2 + i pi / (2 ln 10) */
    double complex hundred_i = 100 * I, log10_of_it;
    C_NAME(vzLog10)(1, &hundred_i, &log10_of_it);
    double complex log10_want = 2 + 0.68218817692092067 * I;
    report_complex("vzLog10(100 i)", &log10_of_it, &log10_want, 1, 4e-16);

    /* Single complex, strided: the second input read every other place,
     * the results written every third. */
    float complex ca[3] = {1 + I, 2 - 3 * I, -1.5f + 0.5f * I}, cb[6], cr[9];
    for (int i = 0; i < 6; ++i) cb[i] = (float)i - 0.5f * (float)i * I;
    memset(cr, 0, sizeof cr);
    C_NAME(vcSubI)(3, ca, 1, cb, 2, cr, 3);
    double complex got3[3], want3[3];
    for (int i = 0; i < 3; ++i) got3[i] = cr[3 * i], want3[i] = ca[i] - cb[2 * i];
    report_complex("vcSubI (incb 2, incr 3)", got3, want3, 3, 0);
    memset(cr, 0, sizeof cr);
    C_NAME(vcMulByConjI)(3, ca, 1, cb, 2, cr, 3);
    for (int i = 0; i < 3; ++i) got3[i] = cr[3 * i], want3[i] = ca[i] * conjf(cb[2 * i]);
    report_complex("vcMulByConjI (incb 2, incr 3)", got3, want3, 3, 1e-6);
    float complex clog[2];
    C_NAME(vcLog10)(2, ca, clog);
    for (int i = 0; i < 2; ++i) got3[i] = clog[i], want3[i] = clog10f(ca[i]);
    report_complex("vcLog10", got3, want3, 2, 0);
}

/* ---------------------------------------------------------------- the rest */

static int callback_calls;
static int callback(void* context) {
    (void)context;
    return ++callback_calls;
}

static void masks_modes_and_services(void) {
    /* Masks and index arrays hold the layer's integers (wox_vm_int). */
    const double a[5] = {10, 11, 12, 13, 14};
    const wox_vm_int index[3] = {4, 0, 2}, mask[5] = {1, 0, 0, 1, 1};
    double y[5] = {0}, want[5] = {14, 10, 12};
    C_NAME(vdPackV)(3, a, index, y);
    report("vdPackV (index array)", y, want, 3, 0);
    double complex packed[3] = {1 + I, 2 + 2 * I, 3 + 3 * I}, spread[5] = {0}, spread_want[5] = {1 + I, 0, 0, 2 + 2 * I, 3 + 3 * I};
    C_NAME(vzUnpackM)(5, packed, spread, mask);
    report_complex("vzUnpackM (mask array)", spread, spread_want, 5, 0);

    /* A mode form runs under its mode and puts back the one before. */
    check("a thread starts with the default mode", vmlGetMode() == WOX_VM_MODE_DEFAULT);
    wox_vm_mode before = vmlSetMode(0x5);
    check("vmlSetMode returns the mode before", before == WOX_VM_MODE_DEFAULT);
    const double complex za[2] = {1 + I, 2}, zb[2] = {I, 0.5};
    double complex zr[2], zwant[2] = {1, 1.5};
    C_NAME(vmzSub)(2, za, zb, zr, 0xabcd000000000011ull);
    report_complex("vmzSub", zr, zwant, 2, 0);
    check("vmzSub puts the mode back", vmlGetMode() == 0x5 && vmlGetMode_64() == 0x5);
    vmlSetMode(WOX_VM_MODE_DEFAULT);

    /* The callback is kept and handed back, never called. */
    check("no callback at first", vmlGetErrorCallBack() == NULL);
    check("vmlSetErrorCallBack returns the one before", vmlSetErrorCallBack(callback) == NULL);
    check("vmlGetErrorCallBack returns it", vmlGetErrorCallBack() == callback);

    /* The domain-error status: a NaN from arguments that are no NaN. */
    struct {
        const char* what;
        real_one* routine;
        double in;
        int status;
    } const statuses[] = {
        {"vdLog10(-1)", C_NAME(vdLog10), -1, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdLn(-1)", C_NAME(vdLn), -1, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdLog2(-0.5)", C_NAME(vdLog2), -0.5, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdLog1p(-2)", C_NAME(vdLog1p), -2, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdInvSqrt(-4)", C_NAME(vdInvSqrt), -4, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdAcos(2)", C_NAME(vdAcos), 2, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdSin(inf)", C_NAME(vdSin), INFINITY, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdErfInv(2)", C_NAME(vdErfInv), 2, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdExpInt1(-1)", C_NAME(vdExpInt1), -1, WOX_VM_STATUS_DOMAIN_ERROR},
        {"vdExpInt1(0), a pole", C_NAME(vdExpInt1), 0, WOX_VM_STATUS_OK},
        {"vdLn(NaN), a NaN argument", C_NAME(vdLn), NAN, WOX_VM_STATUS_OK},
        {"vdLn(-0), a pole", C_NAME(vdLn), -0.0, WOX_VM_STATUS_OK},
        {"vdSqrt(4)", C_NAME(vdSqrt), 4, WOX_VM_STATUS_OK},
    };
    for (size_t c = 0; c < sizeof statuses / sizeof statuses[0]; ++c) {
        vmlClearErrStatus();
        double r;
        statuses[c].routine(1, &statuses[c].in, &r);
        char what[64];
        snprintf(what, sizeof what, "%s: status %d", statuses[c].what, statuses[c].status);
        check(what, vmlGetErrStatus() == statuses[c].status);
    }
    vmlClearErrStatus();
    const float inf = INFINITY, minus_inf = -INFINITY;
    float sum;
    C_NAME(vsAdd)(1, &inf, &minus_inf, &sum);
    check("vsAdd(inf, -inf): status 1", vmlGetErrStatus() == WOX_VM_STATUS_DOMAIN_ERROR);
    vmlClearErrStatus();
    const double zero = 0, one = 1, two = 2;
    double fraction;
    C_NAME(vdLinearFrac)(1, &zero, &zero, 1, 0, 1, 0, &fraction);
    check("vdLinearFrac 0 / 0: status 1", vmlGetErrStatus() == WOX_VM_STATUS_DOMAIN_ERROR);
    vmlClearErrStatus();
    C_NAME(vdLinearFrac)(1, &one, &two, NAN, 0, 1, 0, &fraction);
    check("vdLinearFrac, a NaN scalar: status 0", vmlGetErrStatus() == WOX_VM_STATUS_OK && isnan(fraction));
    C_NAME(vdPowx)(1, &two, 0.5, &fraction);
    check("vdPowx(2, 0.5): status 0", vmlGetErrStatus() == WOX_VM_STATUS_OK);
    const double minus_two = -2;
    C_NAME(vdPowx)(1, &minus_two, 0.5, &fraction);
    check("vdPowx(-2, 0.5): status 1", vmlGetErrStatus() == WOX_VM_STATUS_DOMAIN_ERROR);
    check("vmlClearErrStatus returns the status before", vmlClearErrStatus() == WOX_VM_STATUS_DOMAIN_ERROR);
    check("the callback was never called", callback_calls == 0);
    check("vmlClearErrorCallBack returns it", vmlClearErrorCallBack() == callback);
    check("and leaves none", vmlGetErrorCallBack_64() == NULL);
}

int main(void) {
    printf("vector math through libwox_rt.so.2, declared by wox_vm.h (interface layer code %d, counts of %d "
           "bytes)\n\n",
           wox_determine_interface_layer(), (int)sizeof(count_t));
    real_functions();
    complex_functions();
    masks_modes_and_services();
    printf("\n%s\n", failures ? "SOME RESULTS DIFFER" : "all results agree with the answers");
    return failures ? 1 : 0;
}
