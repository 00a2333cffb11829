/* The back end's vector-math routines, compiled into its interface
 * libraries: they compute with the C library's libm and <complex.h>, and
 * take their counts, increments, masks and indices at the width of the
 * interface library that serves them (32-bit in the LP64 libraries, 64-bit
 * with WOX_VM_ILP64). The mode, the error status and the error callback are
 * kept per thread. The mode is recorded, not acted on: libm has one
 * accuracy. A real routine that gives a NaN for arguments that are no NaN
 * (a domain error: the logarithm of a negative number, acos(2), inf - inf)
 * sets the error status. The callback is kept and handed back, never
 * called. The special functions libm has no function for (the inverse
 * error functions, the exponential integral, the scaled complementary error
 * function, the modified Bessel functions) come from special_functions.cpp. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* clog10, fmaxmag and fminmag */
#endif
#include <complex.h>
#include <math.h>
#include <stdint.h>

#include "special_functions.h"
#include "wox_vm_types.h"

#define WOX_EXPORT __attribute__((visibility("default")))

typedef wox_vm_int vm_int;

/* ------------------------------------------------------------ service state */
typedef wox_vm_error_callback vm_error_callback;

static _Thread_local wox_vm_mode current_mode = WOX_VM_MODE_DEFAULT;
static _Thread_local int error_status = WOX_VM_STATUS_OK;
static _Thread_local vm_error_callback error_callback;

/* The test build leaves the mode setter out, for a back end that lacks it. */
#ifndef WOX_VM_TEST_WITHOUT_MODE_SETTER
WOX_EXPORT wox_vm_mode vmlSetMode(wox_vm_mode mode) {
    wox_vm_mode previous = current_mode;
    current_mode = mode;
    return previous;
}
#endif
WOX_EXPORT wox_vm_mode vmlGetMode(void) { return current_mode; }
WOX_EXPORT int vmlSetErrStatus(int status) {
    int previous = error_status;
    error_status = status;
    return previous;
}
WOX_EXPORT int vmlGetErrStatus(void) { return error_status; }
WOX_EXPORT int vmlClearErrStatus(void) {
    int previous = error_status;
    error_status = WOX_VM_STATUS_OK;
    return previous;
}
WOX_EXPORT vm_error_callback vmlSetErrorCallBack(vm_error_callback callback) {
    vm_error_callback previous = error_callback;
    error_callback = callback;
    return previous;
}
WOX_EXPORT vm_error_callback vmlGetErrorCallBack(void) { return error_callback; }
WOX_EXPORT vm_error_callback vmlClearErrorCallBack(void) {
    vm_error_callback previous = error_callback;
    error_callback = 0;
    return previous;
}

/* Every routine calls entered(n) first; the test build lets programs see
 * what a routine saw (tests/e2e/vm/vm_test_hooks.h). */
#ifdef WOX_VM_TEST_HOOKS
#include "vm_test_hooks.h"
#else
static void entered(vm_int n) { (void)n; }
#endif

/* The result of a real routine, reporting a domain error when it is a NaN
 * and its arguments are not (a NaN argument gives a NaN quietly). */
static double checked(double r, double a) {
    if (isnan(r) && !isnan(a)) error_status = WOX_VM_STATUS_DOMAIN_ERROR;
    return r;
}
static double checked2(double r, double a, double b) {
    if (isnan(r) && !isnan(a) && !isnan(b)) error_status = WOX_VM_STATUS_DOMAIN_ERROR;
    return r;
}

/* ------------------------------------------------------------ real functions */
static double inv(double x) { return 1 / x; }
static float invf(float x) { return 1 / x; }
static double sqr(double x) { return x * x; }
static float sqrf(float x) { return x * x; }
static double frac(double x) { return x - trunc(x); }
static float fracf(float x) { return x - truncf(x); }
static double invsqrt(double x) { return 1 / sqrt(x); }
static float invsqrtf(float x) { return 1 / sqrtf(x); }
static double invcbrt(double x) { return 1 / cbrt(x); }
static float invcbrtf(float x) { return 1 / cbrtf(x); }
static double pow3o2(double x) { return pow(x, 1.5); }
static float pow3o2f(float x) { return powf(x, 1.5f); }
static double pow2o3(double x) { return cbrt(x * x); }
static float pow2o3f(float x) { return cbrtf(x * x); }
static double exp10_(double x) { return pow(10, x); }
static float exp10_f(float x) { return powf(10, x); }

/* sin, cos and tan of pi x: x is reduced exactly to [-1, 1] first, so whole
 * and half integers of any size give exact zeros and ones. sin(pi x) is odd,
 * and sin(pi r) = sin(pi (1 - r)) with 1 - r exact for r in [0.5, 1]. */
static double sinpi_(double x) {
    double r = remainder(fabs(x), 2);
    if (r > 0.5) r = 1 - r;
    else if (r < -0.5) r = -1 - r;
    double s = sin(M_PI * r);
    return signbit(x) ? -s : s;
}
/* cos(pi r) = sin(pi (0.5 - r)), with 0.5 - r exact for r in [0.25, 1]. */
static double cospi_(double x) {
    double r = fabs(remainder(x, 2));
    return r < 0.25 ? cos(M_PI * r) : sin(M_PI * (0.5 - r));
}
static double tanpi_(double x) { return sinpi_(x) / cospi_(x); }
static double acospi_(double x) { return acos(x) / M_PI; }
static double asinpi_(double x) { return asin(x) / M_PI; }
static double atanpi_(double x) { return atan(x) / M_PI; }
/* Degrees: reduced exactly to [-180, 180], then as multiples of pi. */
static double sind_(double x) { return sinpi_(remainder(x, 360) / 180); }
static double cosd_(double x) { return cospi_(remainder(x, 360) / 180); }
static double tand_(double x) { return sind_(x) / cosd_(x); }
/* The standard normal distribution function. */
static double cdfnorm_(double x) { return 0.5 * erfc(-x * M_SQRT1_2); }
/* Single precision through the double functions, rounded once. */
#define SINGLE_THROUGH_DOUBLE(fn) \
    static float fn##f(float x) { return (float)fn(x); }
SINGLE_THROUGH_DOUBLE(sinpi_)
SINGLE_THROUGH_DOUBLE(cospi_)
SINGLE_THROUGH_DOUBLE(tanpi_)
SINGLE_THROUGH_DOUBLE(acospi_)
SINGLE_THROUGH_DOUBLE(asinpi_)
SINGLE_THROUGH_DOUBLE(atanpi_)
SINGLE_THROUGH_DOUBLE(sind_)
SINGLE_THROUGH_DOUBLE(cosd_)
SINGLE_THROUGH_DOUBLE(tand_)
SINGLE_THROUGH_DOUBLE(cdfnorm_)

/* Base name, double function (the float one is its name with f). */
#define REAL_ONE_ARG(X)                                                                                        \
    X(Ceil, ceil) X(Floor, floor) X(Frac, frac) X(NearbyInt, nearbyint) X(Rint, rint) X(Round, round)          \
    X(Trunc, trunc) X(Abs, fabs) X(Inv, inv) X(Sqrt, sqrt) X(InvSqrt, invsqrt) X(Cbrt, cbrt)                   \
    X(InvCbrt, invcbrt) X(Exp, exp) X(Ln, log) X(Log10, log10) X(Cos, cos) X(Sin, sin) X(Tan, tan)             \
    X(Acos, acos) X(Acosh, acosh) X(Asin, asin) X(Asinh, asinh) X(Atan, atan) X(Atanh, atanh) X(Cosh, cosh)    \
    X(Sinh, sinh) X(Tanh, tanh) X(Erf, erf) X(Erfc, erfc) X(Sqr, sqr) X(Expm1, expm1) X(Log1p, log1p)          \
    X(Pow3o2, pow3o2) X(Pow2o3, pow2o3) X(CdfNorm, cdfnorm_) X(LGamma, lgamma) X(TGamma, tgamma)              \
    X(Sinpi, sinpi_) X(Cospi, cospi_) X(Tanpi, tanpi_) X(Acospi, acospi_) X(Asinpi, asinpi_)                  \
    X(Atanpi, atanpi_) X(Exp2, exp2) X(Exp10, exp10_) X(Log2, log2) X(Sind, sind_) X(Cosd, cosd_)              \
    X(Tand, tand_) X(Logb, logb) X(J0, j0) X(J1, j1) X(Y0, y0) X(Y1, y1)                                      \
    X(ErfInv, wox_vm_erfinv) X(ErfcInv, wox_vm_erfcinv) X(CdfNormInv, wox_vm_cdfnorminv)                       \
    X(ExpInt1, wox_vm_expint1) X(Erfcx, wox_vm_erfcx) X(I0, wox_vm_i0) X(I1, wox_vm_i1)

/* Each routine of a real function checks every result (see checked): a
 * unit-stride and a strided routine in single and double precision. */
#define DEFINE_REAL_ONE_ARG(base, fn)                                                                           \
    WOX_EXPORT void vs##base(vm_int n, const float* a, float* r) {                                             \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = checked(fn##f(a[i]), a[i]);                                      \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, double* r) {                                           \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = checked(fn(a[i]), a[i]);                                         \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, float* r, vm_int incr) {                \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = checked(fn##f(a[i * inca]), a[i * inca]);                 \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, double* r, vm_int incr) {              \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = checked(fn(a[i * inca]), a[i * inca]);                    \
    }
REAL_ONE_ARG(DEFINE_REAL_ONE_ARG)

/* ------------------------------------------------------------ two arguments */
static double add(double x, double y) { return x + y; }
static float addf(float x, float y) { return x + y; }
static double sub(double x, double y) { return x - y; }
static float subf(float x, float y) { return x - y; }
static double mul(double x, double y) { return x * y; }
static float mulf(float x, float y) { return x * y; }
static double div_(double x, double y) { return x / y; }
static float div_f(float x, float y) { return x / y; }
static double atan2pi_(double y, double x) { return atan2(y, x) / M_PI; }
static float atan2pi_f(float y, float x) { return (float)atan2pi_(y, x); }
/* pow for x >= 0, with the special cases of IEEE 754 powr: a negative x,
 * 0^0, inf^0 and 1^inf are invalid, and a NaN argument gives a NaN. */
static double powr_(double x, double y) {
    if (isnan(x) || isnan(y)) return x + y;
    if (x < 0 || (x == 0 && y == 0) || (isinf(x) && y == 0) || (x == 1 && isinf(y))) return NAN;
    return pow(fabs(x), y);
}
static float powr_f(float x, float y) { return (float)powr_(x, y); }

#define REAL_TWO_ARG(X)                                                                                        \
    X(Add, add) X(Sub, sub) X(Mul, mul) X(Div, div_) X(Pow, pow) X(Powr, powr_) X(Atan2, atan2)                \
    X(Atan2pi, atan2pi_) X(Hypot, hypot) X(CopySign, copysign) X(NextAfter, nextafter) X(Fdim, fdim)           \
    X(Fmax, fmax) X(Fmin, fmin) X(MaxMag, fmaxmag) X(MinMag, fminmag) X(Fmod, fmod) X(Remainder, remainder)

#define DEFINE_REAL_TWO_ARG(base, fn)                                                                           \
    WOX_EXPORT void vs##base(vm_int n, const float* a, const float* b, float* r) {                             \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = checked2(fn##f(a[i], b[i]), a[i], b[i]);                         \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, const double* b, double* r) {                          \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = checked2(fn(a[i], b[i]), a[i], b[i]);                            \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, const float* b, vm_int incb, float* r,  \
                                vm_int incr) {                                                                 \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i)                                                                         \
            r[i * incr] = checked2(fn##f(a[i * inca], b[i * incb]), a[i * inca], b[i * incb]);                 \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, const double* b, vm_int incb,          \
                                double* r, vm_int incr) {                                                      \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i)                                                                         \
            r[i * incr] = checked2(fn(a[i * inca], b[i * incb]), a[i * inca], b[i * incb]);                    \
    }
REAL_TWO_ARG(DEFINE_REAL_TWO_ARG)

/* ------------------------------------------------------------ scalar parameters */
/* A scalar parameter b: r[i] = element(a[i], b), checked by check(value, a[i],
 * b) (unchecked for the complex ones). */
#define DEFINE_SCALAR_PARAM(name, type, element, check)                                                         \
    WOX_EXPORT void name(vm_int n, const type* a, type b, type* r) {                                           \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = check(element(a[i], b), a[i], b);                                \
    }                                                                                                          \
    WOX_EXPORT void name##I(vm_int n, const type* a, vm_int inca, type b, type* r, vm_int incr) {              \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = check(element(a[i * inca], b), a[i * inca], b);          \
    }
#define unchecked(value, a, b) (value)
DEFINE_SCALAR_PARAM(vsPowx, float, powf, checked2)
DEFINE_SCALAR_PARAM(vdPowx, double, pow, checked2)
DEFINE_SCALAR_PARAM(vcPowx, float complex, cpowf, unchecked)
DEFINE_SCALAR_PARAM(vzPowx, double complex, cpow, unchecked)
/* Bessel functions of integer order b: r[i] = J_b(a[i]), Y_b(a[i]). */
#define jn_of(x, order) jn((int)(order), x)
#define jnf_of(x, order) jnf((int)(order), x)
#define yn_of(x, order) yn((int)(order), x)
#define ynf_of(x, order) ynf((int)(order), x)
DEFINE_SCALAR_PARAM(vsJn, float, jnf_of, checked2)
DEFINE_SCALAR_PARAM(vdJn, double, jn_of, checked2)
DEFINE_SCALAR_PARAM(vsYn, float, ynf_of, checked2)
DEFINE_SCALAR_PARAM(vdYn, double, yn_of, checked2)

/* r = (scalea * a + shifta) / (scaleb * b + shiftb); with a NaN among the
 * scalars every result is a NaN, quietly. */
#define LINEAR_FRAC(type, x, y, result)                                                                        \
    do {                                                                                                       \
        type value = (scalea * (x) + shifta) / (scaleb * (y) + shiftb);                                        \
        result = quiet ? value : checked2(value, x, y);                                                        \
    } while (0)
#define DEFINE_LINEAR_FRAC(p, type)                                                                            \
    WOX_EXPORT void v##p##LinearFrac(vm_int n, const type* a, const type* b, type scalea, type shifta,         \
                                     type scaleb, type shiftb, type* r) {                                      \
        entered(n);                                                                                            \
        int quiet = isnan(scalea) || isnan(shifta) || isnan(scaleb) || isnan(shiftb);                          \
        for (vm_int i = 0; i < n; ++i) LINEAR_FRAC(type, a[i], b[i], r[i]);                                    \
    }                                                                                                          \
    WOX_EXPORT void v##p##LinearFracI(vm_int n, const type* a, vm_int inca, const type* b, vm_int incb,        \
                                      type scalea, type shifta, type scaleb, type shiftb, type* r,             \
                                      vm_int incr) {                                                           \
        entered(n);                                                                                            \
        int quiet = isnan(scalea) || isnan(shifta) || isnan(scaleb) || isnan(shiftb);                          \
        for (vm_int i = 0; i < n; ++i) LINEAR_FRAC(type, a[i * inca], b[i * incb], r[i * incr]);               \
    }
DEFINE_LINEAR_FRAC(s, float)
DEFINE_LINEAR_FRAC(d, double)

/* ------------------------------------------------------------ two results */
static void sincos_(double x, double* s, double* c) { *s = sin(x), *c = cos(x); }
static void sincos_f(float x, float* s, float* c) { *s = sinf(x), *c = cosf(x); }
static void sincospi_(double x, double* s, double* c) { *s = sinpi_(x), *c = cospi_(x); }
static void sincospi_f(float x, float* s, float* c) { *s = sinpi_f(x), *c = cospi_f(x); }
static void modf_(double x, double* whole, double* part) { *part = modf(x, whole); }
static void modf_f(float x, float* whole, float* part) { *part = modff(x, whole); }

/* fn(x, &first, &second), both results checked. */
#define TWO_RESULTS(fn, type, x, first, second)                                                                \
    do {                                                                                                       \
        type value = x, one, two;                                                                              \
        fn(value, &one, &two);                                                                                 \
        first = checked(one, value), second = checked(two, value);                                             \
    } while (0)
#define DEFINE_TWO_RESULT(base, fn)                                                                             \
    WOX_EXPORT void vs##base(vm_int n, const float* a, float* r1, float* r2) {                                 \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) TWO_RESULTS(fn##f, float, a[i], r1[i], r2[i]);                          \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, double* r1, double* r2) {                              \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) TWO_RESULTS(fn, double, a[i], r1[i], r2[i]);                            \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, float* r1, vm_int incr1, float* r2,     \
                                vm_int incr2) {                                                                \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) TWO_RESULTS(fn##f, float, a[i * inca], r1[i * incr1], r2[i * incr2]);   \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, double* r1, vm_int incr1, double* r2,  \
                                vm_int incr2) {                                                                \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) TWO_RESULTS(fn, double, a[i * inca], r1[i * incr1], r2[i * incr2]);     \
    }
DEFINE_TWO_RESULT(SinCos, sincos_)
DEFINE_TWO_RESULT(SinCospi, sincospi_)
DEFINE_TWO_RESULT(Modf, modf_)

/* ------------------------------------------------------------ complex */
/* One input array, one result array; each of the types complex or REAL. */
#define DEFINE_ONE_INPUT(base, fn, in, out)                                                                  \
    WOX_EXPORT void vc##base(vm_int n, const in float* a, out float* r) {                                      \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn##f(a[i]);                                                      \
    }                                                                                                          \
    WOX_EXPORT void vz##base(vm_int n, const in double* a, out double* r) {                                    \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn(a[i]);                                                         \
    }                                                                                                          \
    WOX_EXPORT void vc##base##I(vm_int n, const in float* a, vm_int inca, out float* r, vm_int incr) {         \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn##f(a[i * inca]);                                        \
    }                                                                                                          \
    WOX_EXPORT void vz##base##I(vm_int n, const in double* a, vm_int inca, out double* r, vm_int incr) {       \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn(a[i * inca]);                                           \
    }
#define COMPLEX_ONE_ARG(X)                                                                                     \
    X(Exp, cexp) X(Ln, clog) X(Log10, clog10) X(Sqrt, csqrt) X(Sin, csin) X(Cos, ccos) X(Tan, ctan)            \
    X(Asin, casin) X(Acos, cacos) X(Atan, catan) X(Sinh, csinh) X(Cosh, ccosh) X(Tanh, ctanh)                  \
    X(Asinh, casinh) X(Acosh, cacosh) X(Atanh, catanh) X(Conj, conj)
#define REAL
#define DEFINE_COMPLEX_ONE_ARG(base, fn) DEFINE_ONE_INPUT(base, fn, complex, complex)
COMPLEX_ONE_ARG(DEFINE_COMPLEX_ONE_ARG)

/* Real from complex, complex from real. */
static double complex cis(double x) { return cos(x) + I * sin(x); }
static float complex cisf(float x) { return cosf(x) + I * sinf(x); }
DEFINE_ONE_INPUT(Abs, cabs, complex, REAL)
DEFINE_ONE_INPUT(Arg, carg, complex, REAL)
DEFINE_ONE_INPUT(CIS, cis, REAL, complex)

static double complex mulbyconj(double complex x, double complex y) { return x * conj(y); }
static float complex mulbyconjf(float complex x, float complex y) { return x * conjf(y); }
static double complex cadd(double complex x, double complex y) { return x + y; }
static float complex caddf(float complex x, float complex y) { return x + y; }
static double complex csub(double complex x, double complex y) { return x - y; }
static float complex csubf(float complex x, float complex y) { return x - y; }
static double complex cmul(double complex x, double complex y) { return x * y; }
static float complex cmulf(float complex x, float complex y) { return x * y; }
static double complex cdiv(double complex x, double complex y) { return x / y; }
static float complex cdivf(float complex x, float complex y) { return x / y; }

#define COMPLEX_TWO_ARG(X)                                                                                     \
    X(Add, cadd) X(Sub, csub) X(Mul, cmul) X(Div, cdiv) X(MulByConj, mulbyconj) X(Pow, cpow)

#define DEFINE_COMPLEX_TWO_ARG(base, fn)                                                                        \
    WOX_EXPORT void vc##base(vm_int n, const float complex* a, const float complex* b, float complex* r) {     \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn##f(a[i], b[i]);                                                \
    }                                                                                                          \
    WOX_EXPORT void vz##base(vm_int n, const double complex* a, const double complex* b, double complex* r) {  \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn(a[i], b[i]);                                                   \
    }                                                                                                          \
    WOX_EXPORT void vc##base##I(vm_int n, const float complex* a, vm_int inca, const float complex* b,         \
                                vm_int incb, float complex* r, vm_int incr) {                                  \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn##f(a[i * inca], b[i * incb]);                           \
    }                                                                                                          \
    WOX_EXPORT void vz##base##I(vm_int n, const double complex* a, vm_int inca, const double complex* b,       \
                                vm_int incb, double complex* r, vm_int incr) {                                 \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn(a[i * inca], b[i * incb]);                              \
    }
COMPLEX_TWO_ARG(DEFINE_COMPLEX_TWO_ARG)

/* ------------------------------------------------------------ pack, unpack */
#define DEFINE_PACK(p, type)                                                                                   \
    WOX_EXPORT void v##p##PackI(vm_int n, const type* a, vm_int inca, type* y) {                               \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) y[i] = a[i * inca];                                                     \
    }                                                                                                          \
    WOX_EXPORT void v##p##PackM(vm_int n, const type* a, const vm_int* ma, type* y) {                          \
        entered(n);                                                                                            \
        for (vm_int i = 0, j = 0; i < n; ++i)                                                                  \
            if (ma[i]) y[j++] = a[i];                                                                          \
    }                                                                                                          \
    WOX_EXPORT void v##p##PackV(vm_int n, const type* a, const vm_int* ia, type* y) {                          \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) y[i] = a[ia[i]];                                                        \
    }                                                                                                          \
    WOX_EXPORT void v##p##UnpackI(vm_int n, const type* a, type* y, vm_int incy) {                             \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) y[i * incy] = a[i];                                                     \
    }                                                                                                          \
    WOX_EXPORT void v##p##UnpackM(vm_int n, const type* a, type* y, const vm_int* my) {                        \
        entered(n);                                                                                            \
        for (vm_int i = 0, j = 0; i < n; ++i)                                                                  \
            if (my[i]) y[i] = a[j++];                                                                          \
    }                                                                                                          \
    WOX_EXPORT void v##p##UnpackV(vm_int n, const type* a, type* y, const vm_int* iy) {                        \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) y[iy[i]] = a[i];                                                        \
    }
DEFINE_PACK(s, float)
DEFINE_PACK(d, double)
DEFINE_PACK(c, float complex)
DEFINE_PACK(z, double complex)
