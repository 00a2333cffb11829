/* The back end's vector-math routines, compiled into its interface
 * libraries: they compute with the C library's libm and <complex.h>, and
 * take their counts, increments, masks and indices at the width of the
 * interface library that serves them (32-bit in the LP64 libraries, 64-bit
 * with WOX_VM_ILP64). The mode, the error status and the error callback are
 * kept per thread. The mode is recorded, not acted on: libm has one
 * accuracy. A domain error (the logarithm or square root of a negative
 * number) sets the error status. */
#include <complex.h>
#include <math.h>
#include <stdint.h>

#define WOX_EXPORT __attribute__((visibility("default")))

#ifdef WOX_VM_ILP64
typedef int64_t vm_int;
#else
typedef int32_t vm_int;
#endif

/* ------------------------------------------------------------ service state */
typedef int (*vm_error_callback)(void*);

static _Thread_local unsigned current_mode;
static _Thread_local int error_status;
static _Thread_local vm_error_callback error_callback;

enum { VM_STATUS_OK = 0, VM_STATUS_ERRDOM = 1 };

/* The test build leaves the mode setter out, for a back end that lacks it. */
#ifndef WOX_VM_TEST_WITHOUT_MODE_SETTER
WOX_EXPORT unsigned vmlSetMode(unsigned mode) {
    unsigned previous = current_mode;
    current_mode = mode;
    return previous;
}
#endif
WOX_EXPORT unsigned vmlGetMode(void) { return current_mode; }
WOX_EXPORT int vmlSetErrStatus(int status) {
    int previous = error_status;
    error_status = status;
    return previous;
}
WOX_EXPORT int vmlGetErrStatus(void) { return error_status; }
WOX_EXPORT int vmlClearErrStatus(void) {
    int previous = error_status;
    error_status = VM_STATUS_OK;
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

static void domain_error(void) { error_status = VM_STATUS_ERRDOM; }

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
static double checked_log(double x) {
    if (x < 0) domain_error();
    return log(x);
}
static float checked_logf(float x) {
    if (x < 0) domain_error();
    return logf(x);
}
static double checked_sqrt(double x) {
    if (x < 0) domain_error();
    return sqrt(x);
}
static float checked_sqrtf(float x) {
    if (x < 0) domain_error();
    return sqrtf(x);
}

/* Base name, double function (the float one is its name with f). */
#define REAL_ONE_ARG(X)                                                                                        \
    X(Ceil, ceil) X(Floor, floor) X(Frac, frac) X(NearbyInt, nearbyint) X(Rint, rint) X(Round, round)          \
    X(Trunc, trunc) X(Abs, fabs) X(Inv, inv) X(Sqrt, checked_sqrt) X(InvSqrt, invsqrt) X(Cbrt, cbrt)           \
    X(InvCbrt, invcbrt) X(Exp, exp) X(Ln, checked_log) X(Log10, log10) X(Cos, cos) X(Sin, sin) X(Tan, tan)     \
    X(Acos, acos) X(Acosh, acosh) X(Asin, asin) X(Asinh, asinh) X(Atan, atan) X(Atanh, atanh) X(Cosh, cosh)    \
    X(Sinh, sinh) X(Tanh, tanh) X(Erf, erf) X(Erfc, erfc) X(Sqr, sqr) X(Expm1, expm1) X(Log1p, log1p)          \
    X(Pow3o2, pow3o2) X(Pow2o3, pow2o3) X(LGamma, lgamma) X(TGamma, tgamma) X(Exp2, exp2) X(Exp10, exp10_)    \
    X(Log2, log2) X(Logb, logb) X(J0, j0) X(J1, j1) X(Y0, y0) X(Y1, y1)

#define DEFINE_REAL_ONE_ARG(base, fn)                                                                           \
    WOX_EXPORT void vs##base(vm_int n, const float* a, float* r) {                                             \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn##f(a[i]);                                                      \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, double* r) {                                           \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn(a[i]);                                                         \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, float* r, vm_int incr) {                \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn##f(a[i * inca]);                                        \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, double* r, vm_int incr) {              \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn(a[i * inca]);                                           \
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

#define REAL_TWO_ARG(X)                                                                                        \
    X(Add, add) X(Sub, sub) X(Mul, mul) X(Div, div_) X(Pow, pow) X(Atan2, atan2) X(Hypot, hypot)               \
    X(CopySign, copysign) X(NextAfter, nextafter) X(Fdim, fdim) X(Fmax, fmax) X(Fmin, fmin) X(Fmod, fmod)      \
    X(Remainder, remainder)

#define DEFINE_REAL_TWO_ARG(base, fn)                                                                           \
    WOX_EXPORT void vs##base(vm_int n, const float* a, const float* b, float* r) {                             \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn##f(a[i], b[i]);                                                \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, const double* b, double* r) {                          \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn(a[i], b[i]);                                                   \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, const float* b, vm_int incb, float* r,  \
                                vm_int incr) {                                                                 \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn##f(a[i * inca], b[i * incb]);                           \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, const double* b, vm_int incb,          \
                                double* r, vm_int incr) {                                                      \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn(a[i * inca], b[i * incb]);                              \
    }
REAL_TWO_ARG(DEFINE_REAL_TWO_ARG)

/* ------------------------------------------------------------ scalar parameters */
#define DEFINE_POWX(p, type, power)                                                                            \
    WOX_EXPORT void v##p##Powx(vm_int n, const type* a, type b, type* r) {                                     \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = power(a[i], b);                                                  \
    }                                                                                                          \
    WOX_EXPORT void v##p##PowxI(vm_int n, const type* a, vm_int inca, type b, type* r, vm_int incr) {          \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = power(a[i * inca], b);                                    \
    }
DEFINE_POWX(s, float, powf)
DEFINE_POWX(d, double, pow)
DEFINE_POWX(c, float complex, cpowf)
DEFINE_POWX(z, double complex, cpow)

/* Bessel functions of integer order b: r[i] = J_b(a[i]), Y_b(a[i]). */
#define DEFINE_BESSEL(base, fn)                                                                                 \
    WOX_EXPORT void vs##base(vm_int n, const float* a, float b, float* r) {                                    \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn##f((int)b, a[i]);                                              \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, double b, double* r) {                                 \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn((int)b, a[i]);                                                 \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, float b, float* r, vm_int incr) {       \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn##f((int)b, a[i * inca]);                                \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, double b, double* r, vm_int incr) {    \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn((int)b, a[i * inca]);                                   \
    }
DEFINE_BESSEL(Jn, jn)
DEFINE_BESSEL(Yn, yn)

/* r = (scalea * a + shifta) / (scaleb * b + shiftb) */
#define DEFINE_LINEAR_FRAC(p, type)                                                                            \
    WOX_EXPORT void v##p##LinearFrac(vm_int n, const type* a, const type* b, type scalea, type shifta,         \
                                     type scaleb, type shiftb, type* r) {                                      \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = (scalea * a[i] + shifta) / (scaleb * b[i] + shiftb);             \
    }                                                                                                          \
    WOX_EXPORT void v##p##LinearFracI(vm_int n, const type* a, vm_int inca, const type* b, vm_int incb,        \
                                      type scalea, type shifta, type scaleb, type shiftb, type* r,             \
                                      vm_int incr) {                                                           \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i)                                                                         \
            r[i * incr] = (scalea * a[i * inca] + shifta) / (scaleb * b[i * incb] + shiftb);                   \
    }
DEFINE_LINEAR_FRAC(s, float)
DEFINE_LINEAR_FRAC(d, double)

/* ------------------------------------------------------------ two results */
static void sincos_(double x, double* s, double* c) { *s = sin(x), *c = cos(x); }
static void sincos_f(float x, float* s, float* c) { *s = sinf(x), *c = cosf(x); }
static void modf_(double x, double* whole, double* part) { *part = modf(x, whole); }
static void modf_f(float x, float* whole, float* part) { *part = modff(x, whole); }

#define DEFINE_TWO_RESULT(base, fn)                                                                             \
    WOX_EXPORT void vs##base(vm_int n, const float* a, float* r1, float* r2) {                                 \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) fn##f(a[i], &r1[i], &r2[i]);                                             \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, double* r1, double* r2) {                              \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) fn(a[i], &r1[i], &r2[i]);                                                \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, float* r1, vm_int incr1, float* r2,     \
                                vm_int incr2) {                                                                \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) fn##f(a[i * inca], &r1[i * incr1], &r2[i * incr2]);                     \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, double* r1, vm_int incr1, double* r2,  \
                                vm_int incr2) {                                                                \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) fn(a[i * inca], &r1[i * incr1], &r2[i * incr2]);                        \
    }
DEFINE_TWO_RESULT(SinCos, sincos_)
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
    X(Exp, cexp) X(Ln, clog) X(Sqrt, csqrt) X(Sin, csin) X(Cos, ccos) X(Tan, ctan) X(Sinh, csinh)              \
    X(Cosh, ccosh) X(Tanh, ctanh) X(Conj, conj)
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
static double complex cmul(double complex x, double complex y) { return x * y; }
static float complex cmulf(float complex x, float complex y) { return x * y; }
static double complex cdiv(double complex x, double complex y) { return x / y; }
static float complex cdivf(float complex x, float complex y) { return x / y; }

#define COMPLEX_TWO_ARG(X) X(Add, cadd) X(Mul, cmul) X(Div, cdiv) X(MulByConj, mulbyconj) X(Pow, cpow)

#define DEFINE_COMPLEX_TWO_ARG(base, fn)                                                                        \
    WOX_EXPORT void vc##base(vm_int n, const float complex* a, const float complex* b, float complex* r) {     \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn##f(a[i], b[i]);                                                \
    }                                                                                                          \
    WOX_EXPORT void vz##base(vm_int n, const double complex* a, const double complex* b, double complex* r) {  \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn(a[i], b[i]);                                                   \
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
