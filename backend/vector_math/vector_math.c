/* The back end's vector-math routines, compiled into its interface
 * libraries: the real functions SLEEF has at 1 ulp or better compute with
 * its vector code (sleef_routines.h), the lanes where SLEEF's value is not
 * the C library's with libm; the others, and all where SLEEF cannot be
 * loaded, with the C library's libm and <complex.h>. They take their
 * counts, increments, masks and indices at the width of the interface
 * library that serves them (32-bit in the LP64 libraries, 64-bit with
 * WOX_VM_ILP64). The mode, the error status and the error callback are
 * kept per thread. The mode is recorded, not acted on: every routine
 * computes at its one accuracy. A real routine that gives a NaN for
 * arguments that are no NaN (a domain error: the logarithm of a negative
 * number, acos(2), inf - inf) sets the error status. The callback is kept
 * and handed back, never called. The special functions libm has no
 * function for (the inverse error functions, the exponential integral, the
 * scaled complementary error function, the modified Bessel functions) come
 * from special_functions.cpp; those whose C library function is above 1 ulp
 * where the routines use it (sinpi, sinh near overflow, tgamma, lgamma and
 * kin) from scalar_functions.c. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* clog10, fmaxmag and fminmag */
#endif
#include <complex.h>
#include <math.h>
#include <stdint.h>

#include "scalar_functions.h"
#include "sleef_routines.h"
#include "special_functions.h"
#include "wox_vm_types.h"

/* Marks the exported routines with default visibility, so they stay visible when the library is
   built with hidden visibility; the static helpers and the hidden special functions stay out of
   the exported set. */
#define WOX_EXPORT __attribute__((visibility("default")))

/* Every count, increment, mask and index below has this type, so products such as i * inca are
   computed at the interface library's width. */
typedef wox_vm_int vm_int;

/* ------------------------------------------------------------ service state */
typedef wox_vm_error_callback vm_error_callback;

/* Each thread starts with the default mode, and a mode set on one thread is not seen by another;
   only vmlSetMode and vmlGetMode touch it here. */
static _Thread_local wox_vm_mode current_mode = WOX_VM_MODE_DEFAULT;
/* Each thread starts at OK. The routines here only ever store WOX_VM_STATUS_DOMAIN_ERROR into it
   and never reset it, so a domain error from any earlier call stays visible until vmlSetErrStatus
   or vmlClearErrStatus changes it. */
static _Thread_local int error_status = WOX_VM_STATUS_OK;
/* As a thread-local object with static duration it starts as a null pointer on every thread; it is
   stored and returned only. */
static _Thread_local vm_error_callback error_callback;

/* The test build leaves the mode setter out, for a back end that lacks it. */
#ifndef WOX_VM_TEST_WITHOUT_MODE_SETTER
WOX_EXPORT wox_vm_mode vmlSetMode(wox_vm_mode mode) {
    /* Returns the mode held before the call, so a caller can restore it: old = vmlSetMode(m); ...;
       vmlSetMode(old). Only the calling thread's mode changes. */
    wox_vm_mode previous = current_mode;
    current_mode = mode;
    return previous;
}
#endif
/* Reads the calling thread's mode; a thread that never set one gets WOX_VM_MODE_DEFAULT. */
WOX_EXPORT wox_vm_mode vmlGetMode(void) { return current_mode; }
/* Stores any int as given, with no check that it is a known status, and returns the one it
   replaces. */
WOX_EXPORT int vmlSetErrStatus(int status) {
    int previous = error_status;
    error_status = status;
    return previous;
}
/* Reading the status leaves it as it is, so repeated reads after one failing call each see the
   domain error. */
WOX_EXPORT int vmlGetErrStatus(void) { return error_status; }
/* Reads and resets in one call: after vdLn over an array holding -1, this returns
   WOX_VM_STATUS_DOMAIN_ERROR and leaves OK for the next check. */
WOX_EXPORT int vmlClearErrStatus(void) {
    int previous = error_status;
    error_status = WOX_VM_STATUS_OK;
    return previous;
}
/* Swaps in the new callback for this thread only and returns the old one, which is null if none
   was set before. */
WOX_EXPORT vm_error_callback vmlSetErrorCallBack(vm_error_callback callback) {
    vm_error_callback previous = error_callback;
    error_callback = callback;
    return previous;
}
/* Returns this thread's callback, or null if none was set here. */
WOX_EXPORT vm_error_callback vmlGetErrorCallBack(void) { return error_callback; }
/* Resets this thread's callback to a null pointer and returns the one it held. */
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
/* Without the test hooks this does nothing; the cast only uses n so that the parameter draws no
   unused warning. Each exported routine calls it with its count before any work. */
static void entered(vm_int n) { (void)n; }
#endif

/* The result of a real routine of two arguments, reporting a domain error
 * when it is a NaN and its arguments are not (a NaN argument gives a NaN
 * quietly). */
static double checked2(double r, double a, double b) {
    /* A NaN result with both arguments not NaN sets the status: checked2(NaN, -1, 2) reports,
       checked2(NaN, NaN, 2) does not. A result that is not a NaN never touches the status, and r
       is returned unchanged. Float callers pass through here widened to double, and a NaN stays a
       NaN both ways. */
    if (isnan(r) && !isnan(a) && !isnan(b)) error_status = WOX_VM_STATUS_DOMAIN_ERROR;
    return r;
}

/* ------------------------------------------------------------ SLEEF or libm */
/* A routine's SLEEF function (sleef_routines.h) is given in the tables
 * below as SLEEF(name, accuracy, lanes), the kind of lanes left to libm
 * that of LIBM_LANES_<lanes>; SLEEF_THROUGH_DOUBLE for a single precision
 * computed by the double function and rounded once (where SLEEF's single
 * function is not within 1 ulp); NO_SLEEF for a routine computed with libm
 * alone. */
#define SLEEF(name, accuracy, lanes) #name, #accuracy, 'f', LIBM_LANES_##lanes
/* Same four values as SLEEF except that the single-precision record's precision is 'd'. For
   example, SLEEF_THROUGH_DOUBLE(tgamma, u10, TGAMMA) gives "tgamma", "u10", 'd',
   LIBM_LANES_TGAMMA, while SLEEF(sqrt, u05, NONE) gives "sqrt", "u05", 'f', LIBM_LANES_NONE. */
#define SLEEF_THROUGH_DOUBLE(name, accuracy, lanes) #name, #accuracy, 'd', LIBM_LANES_##lanes
/* Fills the same four fields as the other forms (name, accuracy, single precision and lanes), with
   no name or accuracy given, precision 0 and LIBM_LANES_NONE. */
#define NO_SLEEF "", "", 0, LIBM_LANES_NONE
/* SLEEF's double function for the double routine, libm alone for the
 * single one. */
#define SLEEF_DOUBLE_ONLY(name, accuracy, lanes) #name, #accuracy, 0, LIBM_LANES_##lanes
/* The SLEEF functions of a routine in double and single precision (the
 * libm functions of its shape). */
#define SLEEF_FUNCTIONS(routine, sleef_name, sleef_accuracy, single, kind, ...)                                 \
    static struct sleef_function sleef_vd##routine = {                                                         \
        .name = sleef_name, .accuracy = sleef_accuracy, .precision = 'd', .lanes = kind, .libm = {__VA_ARGS__}}; \
    static struct sleef_function sleef_vs##routine = {                                                         \
        .name = sleef_name, .accuracy = sleef_accuracy, .precision = single, .lanes = kind, .libm = {__VA_ARGS__}};

/* The entry of a routine's record: chosen at the first call (first_entry),
 * then loaded and called, a domain error it reports set here, on the
 * calling thread. */
static __attribute__((noinline)) void* first_entry(struct sleef_function* f, enum vm_shape shape, int single) {
    /* Asks the engine for the entry that matches this record, shape and precision. It then
       publishes the entry with release order, so a thread that later loads it with acquire in
       ENTRY also sees everything the engine wrote before the store. Nothing here serializes the
       first call, so threads that find the entry null at the same time each call the engine and
       store what it returns. The noinline attribute keeps this rare path out of the inlined
       callers. */
    void* entry = wox_backend_vm_engine(f, shape, single);
    atomic_store_explicit(&f->entry, entry, memory_order_release);
    return entry;
}
/* Declares a local named entry of the given function-pointer type and loads the cached entry with
   acquire order. It is null only before the first call, which is predicted unlikely, and in that
   case first_entry fills it. Because it declares a name, it can appear only once per scope. */
#define ENTRY(f, shape, single, type)                                                                          \
    type* entry = atomic_load_explicit(&(f)->entry, memory_order_acquire);                                     \
    if (__builtin_expect(!entry, 0)) entry = first_entry(f, shape, single)

/* Builds three always-inlined paths for one precision: one argument, two arguments, and one
   argument with two results. Each passes the record itself with the arrays and increments to the
   chosen entry. A nonzero return from the entry means some lane gave a domain error, and the path
   then sets the calling thread's status; a zero return leaves any earlier status in place. */
#define DEFINE_PATHS(p, type, single)                                                                          \
    static inline __attribute__((always_inline)) void one_arg_##p(struct sleef_function* f, vm_int n,          \
                                                                  const type* a, vm_int inca, type* r,         \
                                                                  vm_int incr) {                               \
        ENTRY(f, VM_SHAPE_ONE, single, vm_one_entry);                                                          \
        if (entry(f, n, a, inca, r, incr)) error_status = WOX_VM_STATUS_DOMAIN_ERROR;                          \
    }                                                                                                          \
    static inline __attribute__((always_inline)) void two_arg_##p(struct sleef_function* f, vm_int n,          \
                                                                  const type* a, vm_int inca, const type* b,   \
                                                                  vm_int incb, type* r, vm_int incr) {         \
        ENTRY(f, VM_SHAPE_TWO, single, vm_two_entry);                                                          \
        if (entry(f, n, a, inca, b, incb, r, incr)) error_status = WOX_VM_STATUS_DOMAIN_ERROR;                 \
    }                                                                                                          \
    static inline __attribute__((always_inline)) void two_results_##p(struct sleef_function* f, vm_int n,      \
                                                                      const type* a, vm_int inca, type* r1,    \
                                                                      vm_int incr1, type* r2, vm_int incr2) {  \
        ENTRY(f, VM_SHAPE_PAIR, single, vm_pair_entry);                                                        \
        if (entry(f, n, a, inca, r1, incr1, r2, incr2)) error_status = WOX_VM_STATUS_DOMAIN_ERROR;             \
    }
/* The double paths pass 0 as the single flag and the float paths pass 1. That flag reaches
   first_entry and the engine, which select the record's precision. */
DEFINE_PATHS(d, double, 0)
DEFINE_PATHS(f, float, 1)

/* ------------------------------------------------------------ real functions */
static double inv(double x) { return 1 / x; }
/* 1 / 0 gives +inf and 1 / -0 gives -inf, poles rather than NaNs; only a NaN argument yields a
   NaN. */
static float invf(float x) { return 1 / x; }
/* The square of a large value overflows to +inf; a negative x gives a positive result. */
static double sqr(double x) { return x * x; }
static float sqrf(float x) { return x * x; }
/* Keeps the sign of x: frac(-2.75) = -2.75 - (-2) = -0.75. For an infinite x the result is inf -
   inf, a NaN from an argument that is not a NaN. */
static double frac(double x) { return x - trunc(x); }
static float fracf(float x) { return x - truncf(x); }
/* invsqrt(0) = +inf and invsqrt(-0) = 1 / -0 = -inf, since sqrt(-0) is -0; a negative x gives
   sqrt's NaN. */
static double invsqrt(double x) { return 1 / sqrt(x); }
static float invsqrtf(float x) { return 1 / sqrtf(x); }
/* cbrt accepts negative values, so invcbrt(-8) = 1 / -2 = -0.5 rather than a NaN. */
static double invcbrt(double x) { return 1 / cbrt(x); }
static float invcbrtf(float x) { return 1 / cbrtf(x); }
/* Squares before taking the cube root, so negative x is allowed: pow2o3(-8) = cbrt(64) = 4, where
   pow(-8, 2.0 / 3) would be a NaN. */
static double pow2o3(double x) { return cbrt(x * x); }
static float pow2o3f(float x) { return cbrtf(x * x); }
/* Computes 10^x with pow: exp10_(2) = 100 and exp10_(-1) = 0.1. The trailing underscore makes the
   float twin exp10_f, the name that fn##f forms in the tables. */
static double exp10_(double x) { return pow(10, x); }
static float exp10_f(float x) { return powf(10, x); }

/* tan(pi x), and the functions of degrees (reduced exactly to [-180, 180],
 * then as multiples of pi), over sin(pi x) and cos(pi x). */
static double tanpi_(double x) { return wox_vm_sinpi(x) / wox_vm_cospi(x); }
/* Radians over pi: acospi_(-1) = pi / pi = 1 and acospi_(0) = 0.5. An x outside [-1, 1] gives
   acos's NaN. */
static double acospi_(double x) { return acos(x) / M_PI; }
/* asinpi_(1) = (pi / 2) / pi = 0.5, so the results lie in [-0.5, 0.5]. */
static double asinpi_(double x) { return asin(x) / M_PI; }
/* atanpi_(+inf) = 0.5 and atanpi_(-inf) = -0.5. */
static double atanpi_(double x) { return atan(x) / M_PI; }
/* remainder subtracts the nearest multiple of 360 exactly: sind_(390) takes remainder 390 - 360 =
   30, then wox_vm_sinpi(30 / 180) = sinpi(1/6). An infinite x gives remainder's NaN. */
static double sind_(double x) { return wox_vm_sinpi(remainder(x, 360) / 180); }
/* cosd_(270): remainder(270, 360) = 270 - 360 * round(0.75) = -90, so the value is
   wox_vm_cospi(-0.5). */
static double cosd_(double x) { return wox_vm_cospi(remainder(x, 360) / 180); }
/* Divides the two reduced values, so each is reduced separately; a zero cosine gives an infinite
   quotient or a NaN, depending on the sine. */
static double tand_(double x) { return sind_(x) / cosd_(x); }
/* The standard normal distribution function. */
static double cdfnorm_(double x) { return 0.5 * erfc(-x * M_SQRT1_2); }
/* Single precision through the double functions, rounded once. */
#define SINGLE_THROUGH_DOUBLE(fn)                                                                              \
    static float fn##f(float x) { return (float)fn(x); }
/* Defines tanpi_f and its like. The float argument is widened to double, the double function
   computes, and the cast rounds the result to float once. The names carry an f after the
   underscore so that fn##f in the tables finds them. */
SINGLE_THROUGH_DOUBLE(tanpi_)
SINGLE_THROUGH_DOUBLE(acospi_)
SINGLE_THROUGH_DOUBLE(asinpi_)
SINGLE_THROUGH_DOUBLE(atanpi_)
SINGLE_THROUGH_DOUBLE(sind_)
SINGLE_THROUGH_DOUBLE(cosd_)
SINGLE_THROUGH_DOUBLE(tand_)
SINGLE_THROUGH_DOUBLE(cdfnorm_)

/* Base name, double function (the float one is its name with f), SLEEF
 * function. */
#define REAL_ONE_ARG(X)                                                                                        \
    X(Ceil, ceil, NO_SLEEF) X(Floor, floor, NO_SLEEF) X(Frac, frac, NO_SLEEF)                                  \
    X(NearbyInt, nearbyint, NO_SLEEF) X(Rint, rint, NO_SLEEF) X(Round, round, NO_SLEEF)                        \
    X(Trunc, trunc, NO_SLEEF) X(Abs, fabs, NO_SLEEF) X(Inv, inv, NO_SLEEF)                                     \
    X(Sqrt, sqrt, SLEEF(sqrt, u05, NONE)) X(InvSqrt, invsqrt, NO_SLEEF)                                        \
    X(Cbrt, cbrt, SLEEF(cbrt, u10, NONE)) X(InvCbrt, invcbrt, NO_SLEEF)                                        \
    X(Exp, exp, SLEEF(exp, u10, OVERFLOW)) X(Ln, log, SLEEF(log, u10, NONE))                                   \
    X(Log10, log10, SLEEF(log10, u10, NONE)) X(Cos, cos, SLEEF(cos, u10, NONE))                                \
    X(Sin, sin, SLEEF(sin, u10, NONE)) X(Tan, tan, SLEEF(tan, u10, TINY))                                      \
    X(Acos, acos, SLEEF(acos, u10, NONE))                                                                      \
    X(Acosh, acosh, SLEEF(acosh, u10, OVERFLOW))                                                               \
    X(Asin, asin, SLEEF(asin, u10, NONE))                                                                      \
    X(Asinh, wox_vm_asinh, SLEEF(asinh, u10, TINY_OVERFLOW))                                                   \
    X(Atan, atan, SLEEF(atan, u10, NONE)) X(Atanh, wox_vm_atanh, SLEEF(atanh, u10, TINY))                      \
    X(Cosh, wox_vm_cosh, SLEEF(cosh, u10, OVERFLOW))                                                           \
    X(Sinh, wox_vm_sinh, SLEEF(sinh, u10, OVERFLOW))                                                           \
    X(Tanh, wox_vm_tanh, SLEEF(tanh, u10, TINY))                                                               \
    X(Erf, erf, SLEEF(erf, u10, ERF)) X(Erfc, erfc, NO_SLEEF) X(Sqr, sqr, NO_SLEEF)                            \
    X(Expm1, expm1, SLEEF(expm1, u10, OVERFLOW)) X(Log1p, log1p, SLEEF(log1p, u10, TINY_OVERFLOW))             \
    X(Pow2o3, pow2o3, NO_SLEEF) X(CdfNorm, cdfnorm_, NO_SLEEF)                                                 \
    X(LGamma, wox_vm_lgamma, SLEEF_DOUBLE_ONLY(lgamma, u10, LGAMMA))                                           \
    X(TGamma, wox_vm_tgamma, SLEEF_THROUGH_DOUBLE(tgamma, u10, TGAMMA))                                        \
    X(Sinpi, wox_vm_sinpi, SLEEF(sinpi, u05, PI))                                                              \
    X(Cospi, wox_vm_cospi, SLEEF(cospi, u05, PI)) X(Tanpi, tanpi_, NO_SLEEF) X(Acospi, acospi_, NO_SLEEF)      \
    X(Asinpi, asinpi_, NO_SLEEF) X(Atanpi, atanpi_, NO_SLEEF) X(Exp2, exp2, SLEEF(exp2, u10, OVERFLOW))        \
    X(Exp10, exp10_, SLEEF(exp10, u10, OVERFLOW)) X(Log2, log2, SLEEF(log2, u10, NONE))                        \
    X(Sind, sind_, NO_SLEEF) X(Cosd, cosd_, NO_SLEEF) X(Tand, tand_, NO_SLEEF) X(Logb, logb, NO_SLEEF)         \
    X(J0, j0, NO_SLEEF) X(J1, j1, NO_SLEEF) X(Y0, y0, NO_SLEEF) X(Y1, y1, NO_SLEEF)                            \
    X(ErfInv, wox_vm_erfinv, NO_SLEEF) X(ErfcInv, wox_vm_erfcinv, NO_SLEEF)                                    \
    X(CdfNormInv, wox_vm_cdfnorminv, NO_SLEEF) X(ExpInt1, wox_vm_expint1, NO_SLEEF)                            \
    X(Erfcx, wox_vm_erfcx, NO_SLEEF) X(I0, wox_vm_i0, NO_SLEEF) X(I1, wox_vm_i1, NO_SLEEF)

/* Each routine of a real function checks every result (see checked): a
 * unit-stride and a strided routine in single and double precision. */
#define DEFINE_REAL_ONE_ARG(base, fn, sleef) DEFINE_REAL_ONE_ARG_(base, fn, sleef)
#define DEFINE_REAL_ONE_ARG_(base, fn, ...)                                                                    \
    SLEEF_FUNCTIONS(base, __VA_ARGS__, .one_d = fn, .one_f = fn##f)                                            \
    WOX_EXPORT void vs##base(vm_int n, const float* a, float* r) {                                             \
        entered(n);                                                                                            \
        one_arg_f(&sleef_vs##base, n, a, 1, r, 1);                                                      \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, double* r) {                                           \
        entered(n);                                                                                            \
        one_arg_d(&sleef_vd##base, n, a, 1, r, 1);                                                         \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, float* r, vm_int incr) {                \
        entered(n);                                                                                            \
        one_arg_f(&sleef_vs##base, n, a, inca, r, incr);                                                \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, double* r, vm_int incr) {              \
        entered(n);                                                                                            \
        one_arg_d(&sleef_vd##base, n, a, inca, r, incr);                                                   \
    }
REAL_ONE_ARG(DEFINE_REAL_ONE_ARG)

/* ------------------------------------------------------------ two arguments */
static double add(double x, double y) { return x + y; }
/* These arithmetic helpers give the tables a function for each routine; an inf - inf or 0 / 0 lane
   is a NaN from arguments that are not NaNs. */
static float addf(float x, float y) { return x + y; }
/* sub(inf, inf) gives a NaN from two arguments that are not NaNs. */
static double sub(double x, double y) { return x - y; }
static float subf(float x, float y) { return x - y; }
/* mul(0, inf) gives a NaN from arguments that are not NaNs. */
static double mul(double x, double y) { return x * y; }
static float mulf(float x, float y) { return x * y; }
/* div_(0, 0) and div_(inf, inf) give NaNs, while div_(1, 0) gives +inf. The float twin is named
   div_f so that fn##f finds it. */
static double div_(double x, double y) { return x / y; }
static float div_f(float x, float y) { return x / y; }
/* The C library's atan2f is up to 1.3 ulp off; its atan2 is within 1. */
static double atan2_(double y, double x) { return atan2(y, x); }
/* Widens both floats, computes with the double atan2 and rounds once to float. */
static float atan2_f(float y, float x) { return (float)atan2(y, x); }
/* Radians over pi: atan2pi_(1, -1) = (3 pi / 4) / pi = 0.75 and atan2pi_(0, -1) = 1. */
static double atan2pi_(double y, double x) { return atan2(y, x) / M_PI; }
static float atan2pi_f(float y, float x) { return (float)atan2pi_(y, x); }
/* pow for x >= 0, with the special cases of IEEE 754 powr: a negative x,
 * 0^0, inf^0 and 1^inf are invalid, and a NaN argument gives a NaN. */
static double powr_(double x, double y) {
    /* Returns a NaN, formed as x + y, before any other case applies, so powr_(NaN, 0) is a NaN
       where pow(NaN, 0) is 1. */
    if (isnan(x) || isnan(y)) return x + y;
    /* These cases give a NaN where pow gives a number: powr_(-2, 2) is a NaN where pow(-2, 2) = 4,
       and 0^0, inf^0 and 1^inf are NaNs where pow gives 1. The test x < 0 is false for -0, so -0
       with y != 0 falls through. */
    if (x < 0 || (x == 0 && y == 0) || (isinf(x) && y == 0) || (x == 1 && isinf(y))) return NAN;
    /* fabs matters only for -0: powr_(-0.0, 3) = pow(+0, 3) = +0, where pow(-0.0, 3) would be -0. */
    return pow(fabs(x), y);
}
/* Through the double powr_, so the float routine keeps the same special cases and rounds once. */
static float powr_f(float x, float y) { return (float)powr_(x, y); }

/* DEFINE_POWER refers to the records sleef_vsPow and sleef_vdPow that the Pow entry here creates,
   so that entry must stay in this table. Pow and Powr each get their own records, although both
   name SLEEF's pow and differ in the lanes left to libm. MaxMag and MinMag use the GNU fmaxmag and
   fminmag enabled above. */
#define REAL_TWO_ARG(X)                                                                                        \
    X(Add, add, NO_SLEEF) X(Sub, sub, NO_SLEEF) X(Mul, mul, NO_SLEEF) X(Div, div_, NO_SLEEF)                   \
    X(Pow, pow, SLEEF(pow, u10, OVERFLOW)) X(Powr, powr_, SLEEF(pow, u10, POWR))                               \
    X(Atan2, atan2_, SLEEF(atan2, u10, TINY_RESULTS)) X(Atan2pi, atan2pi_, NO_SLEEF)                           \
    X(Hypot, hypot, SLEEF(hypot, u05, TINY_RESULTS_OVERFLOW)) X(CopySign, copysign, NO_SLEEF)                  \
    X(NextAfter, nextafter, NO_SLEEF) X(Fdim, fdim, NO_SLEEF) X(Fmax, fmax, NO_SLEEF) X(Fmin, fmin, NO_SLEEF)  \
    X(MaxMag, fmaxmag, NO_SLEEF) X(MinMag, fminmag, NO_SLEEF) X(Fmod, fmod, NO_SLEEF)                          \
    X(Remainder, remainder, NO_SLEEF)

/* The extra macro level expands an argument such as SLEEF(pow, u10, OVERFLOW) into its four
   comma-separated values before DEFINE_REAL_TWO_ARG_ takes them as variadic arguments.
   SLEEF_FUNCTIONS then reads them as name, accuracy, single and kind, and the .two_d and .two_f
   designators follow as the libm initializers. */
#define DEFINE_REAL_TWO_ARG(base, fn, sleef) DEFINE_REAL_TWO_ARG_(base, fn, sleef)
#define DEFINE_REAL_TWO_ARG_(base, fn, ...)                                                                    \
    SLEEF_FUNCTIONS(base, __VA_ARGS__, .two_d = fn, .two_f = fn##f)                                            \
    WOX_EXPORT void vs##base(vm_int n, const float* a, const float* b, float* r) {                             \
        entered(n);                                                                                            \
        two_arg_f(&sleef_vs##base, n, a, 1, b, 1, r, 1);                                                \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, const double* b, double* r) {                          \
        entered(n);                                                                                            \
        two_arg_d(&sleef_vd##base, n, a, 1, b, 1, r, 1);                                                   \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, const float* b, vm_int incb, float* r,  \
                                vm_int incr) {                                                                 \
        entered(n);                                                                                            \
        two_arg_f(&sleef_vs##base, n, a, inca, b, incb, r, incr);                                       \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, const double* b, vm_int incb,          \
                                double* r, vm_int incr) {                                                      \
        entered(n);                                                                                            \
        two_arg_d(&sleef_vd##base, n, a, inca, b, incb, r, incr);                                          \
    }
/* Expands the table, giving, for example, vdPow, vdPowI, vsPow and vsPowI over the records
   sleef_vdPow and sleef_vsPow. */
REAL_TWO_ARG(DEFINE_REAL_TWO_ARG)

/* Powers with one exponent for the whole vector: that of the call (Powx),
 * or 3/2 (Pow3o2); pow's SLEEF function, the exponent repeated. */
#define DEFINE_POWER(base, parameter, exponent_d, exponent_f)                                                  \
    WOX_EXPORT void vs##base(vm_int n, const float* a parameter(float), float* r) {                            \
        const float exponent = exponent_f;                                                                     \
        entered(n);                                                                                            \
        two_arg_f(&sleef_vsPow, n, a, 1, &exponent, 0, r, 1);                                            \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a parameter(double), double* r) {                         \
        const double exponent = exponent_d;                                                                    \
        entered(n);                                                                                            \
        two_arg_d(&sleef_vdPow, n, a, 1, &exponent, 0, r, 1);                                             \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca parameter(float), float* r, vm_int incr) { \
        const float exponent = exponent_f;                                                                     \
        entered(n);                                                                                            \
        two_arg_f(&sleef_vsPow, n, a, inca, &exponent, 0, r, incr);                                      \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca parameter(double), double* r,           \
                                vm_int incr) {                                                                 \
        const double exponent = exponent_d;                                                                    \
        entered(n);                                                                                            \
        two_arg_d(&sleef_vdPow, n, a, inca, &exponent, 0, r, incr);                                       \
    }
#define SCALAR_EXPONENT(type) , type b
#define NO_PARAMETER(type)
DEFINE_POWER(Powx, SCALAR_EXPONENT, b, b)
DEFINE_POWER(Pow3o2, NO_PARAMETER, 1.5, 1.5f)

/* ------------------------------------------------------------ scalar parameters */
/* A scalar parameter b: r[i] = element(a[i], b), checked by check(value, a[i],
 * b) (unchecked for the complex ones). */
#define DEFINE_SCALAR_PARAM(name, type, element, check)                                                        \
    WOX_EXPORT void name(vm_int n, const type* a, type b, type* r) {                                           \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = check(element(a[i], b), a[i], b);                                \
    }                                                                                                          \
    WOX_EXPORT void name##I(vm_int n, const type* a, vm_int inca, type b, type* r, vm_int incr) {              \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = check(element(a[i * inca], b), a[i * inca], b);           \
    }
#define unchecked(value, a, b) (value)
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
/* The single-precision sine and cosine come from the C library's float functions, each result
   rounded on its own. */
static void sincos_f(float x, float* s, float* c) { *s = sinf(x), *c = cosf(x); }
/* Both results come from the shared wox_vm_sinpi and wox_vm_cospi, which Sinpi and Cospi also use. */
static void sincospi_(double x, double* s, double* c) { *s = wox_vm_sinpi(x), *c = wox_vm_cospi(x); }
static void sincospi_f(float x, float* s, float* c) { *s = wox_vm_sinpif(x), *c = wox_vm_cospif(x); }
/* modf returns the fractional part and stores the integral part through its pointer; the order is
   swapped so that the integral part comes first. For example, modf_(-3.5) gives whole = -3 and
   part = -0.5. */
static void modf_(double x, double* whole, double* part) { *part = modf(x, whole); }
static void modf_f(float x, float* whole, float* part) { *part = modff(x, whole); }

/* fn(x, &first, &second), both results checked. */
#define DEFINE_TWO_RESULT(base, fn, sleef) DEFINE_TWO_RESULT_(base, fn, sleef)
/* Each entry gives two records and four exported routines. The two result arrays take separate
   increments, so sines and cosines can be interleaved into one buffer, for example with increments
   2 and offsets 0 and 1. */
#define DEFINE_TWO_RESULT_(base, fn, ...)                                                                      \
    SLEEF_FUNCTIONS(base, __VA_ARGS__, .pair_d = fn, .pair_f = fn##f)                                          \
    WOX_EXPORT void vs##base(vm_int n, const float* a, float* r1, float* r2) {                                 \
        entered(n);                                                                                            \
        two_results_f(&sleef_vs##base, n, a, 1, r1, 1, r2, 1);                                          \
    }                                                                                                          \
    WOX_EXPORT void vd##base(vm_int n, const double* a, double* r1, double* r2) {                              \
        entered(n);                                                                                            \
        two_results_d(&sleef_vd##base, n, a, 1, r1, 1, r2, 1);                                             \
    }                                                                                                          \
    WOX_EXPORT void vs##base##I(vm_int n, const float* a, vm_int inca, float* r1, vm_int incr1, float* r2,     \
                                vm_int incr2) {                                                                \
        entered(n);                                                                                            \
        two_results_f(&sleef_vs##base, n, a, inca, r1, incr1, r2, incr2);                               \
    }                                                                                                          \
    WOX_EXPORT void vd##base##I(vm_int n, const double* a, vm_int inca, double* r1, vm_int incr1, double* r2,  \
                                vm_int incr2) {                                                                \
        entered(n);                                                                                            \
        two_results_d(&sleef_vd##base, n, a, inca, r1, incr1, r2, incr2);                                  \
    }
/* SinCos writes sines to r1 and cosines to r2; SinCospi does the same for pi x, and Modf writes
   the integral part, then the fraction. */
DEFINE_TWO_RESULT(SinCos, sincos_, SLEEF(sincos, u10, NONE))
DEFINE_TWO_RESULT(SinCospi, sincospi_, SLEEF(sincospi, u05, PI))
DEFINE_TWO_RESULT(Modf, modf_, NO_SLEEF)

/* ------------------------------------------------------------ complex */
/* One input array, one result array; each of the types complex or REAL. */
#define DEFINE_ONE_INPUT(base, fn, in, out)                                                                    \
    WOX_EXPORT void vc##base(vm_int n, const in float* a, out float* r) {                                      \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn##f(a[i]);                                                     \
    }                                                                                                          \
    WOX_EXPORT void vz##base(vm_int n, const in double* a, out double* r) {                                    \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn(a[i]);                                                        \
    }                                                                                                          \
    WOX_EXPORT void vc##base##I(vm_int n, const in float* a, vm_int inca, out float* r, vm_int incr) {         \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn##f(a[i * inca]);                                       \
    }                                                                                                          \
    WOX_EXPORT void vz##base##I(vm_int n, const in double* a, vm_int inca, out double* r, vm_int incr) {       \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn(a[i * inca]);                                          \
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
/* Forms cos(x) + i sin(x): cisf(0) = 1 + 0i. The real argument leaves the status untouched, as do
   all the complex loops. */
static float complex cisf(float x) { return cosf(x) + I * sinf(x); }
/* REAL expands to nothing, so vcAbs takes const complex float* and writes float*, and vcCIS takes
   float* and writes complex float*. The macro appends f, as in cabsf, for the single-precision
   forms. */
DEFINE_ONE_INPUT(Abs, cabs, complex, REAL)
DEFINE_ONE_INPUT(Arg, carg, complex, REAL)
DEFINE_ONE_INPUT(CIS, cis, REAL, complex)

static double complex mulbyconj(double complex x, double complex y) { return x * conj(y); }
/* Multiplies x by the conjugate of y: (1 + 2i)(3 - 4i) = 3 + 8 + (6 - 4)i = 11 + 2i. */
static float complex mulbyconjf(float complex x, float complex y) { return x * conjf(y); }
/* Names the complex operators so that COMPLEX_TWO_ARG can pass them as functions and form the
   float twin with an appended f. */
static double complex cadd(double complex x, double complex y) { return x + y; }
static float complex caddf(float complex x, float complex y) { return x + y; }
static double complex csub(double complex x, double complex y) { return x - y; }
static float complex csubf(float complex x, float complex y) { return x - y; }
static double complex cmul(double complex x, double complex y) { return x * y; }
static float complex cmulf(float complex x, float complex y) { return x * y; }
/* Uses C's complex division, so the result for a zero or infinite divisor is whatever the
   compiler's complex division gives; no status is set. */
static double complex cdiv(double complex x, double complex y) { return x / y; }
static float complex cdivf(float complex x, float complex y) { return x / y; }

/* Pow uses the C library's cpow and cpowf directly; the other entries use the wrappers above. */
#define COMPLEX_TWO_ARG(X)                                                                                     \
    X(Add, cadd) X(Sub, csub) X(Mul, cmul) X(Div, cdiv) X(MulByConj, mulbyconj) X(Pow, cpow)

/* The complex loops set no status. Their increments count complex elements, not real parts: with
   inca = 2, the loop reads a[0], a[2], a[4] and so on, each a full real and imaginary pair. */
#define DEFINE_COMPLEX_TWO_ARG(base, fn)                                                                       \
    WOX_EXPORT void vc##base(vm_int n, const float complex* a, const float complex* b, float complex* r) {     \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn##f(a[i], b[i]);                                               \
    }                                                                                                          \
    WOX_EXPORT void vz##base(vm_int n, const double complex* a, const double complex* b, double complex* r) {  \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i] = fn(a[i], b[i]);                                                  \
    }                                                                                                          \
    WOX_EXPORT void vc##base##I(vm_int n, const float complex* a, vm_int inca, const float complex* b,         \
                                vm_int incb, float complex* r, vm_int incr) {                                  \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn##f(a[i * inca], b[i * incb]);                          \
    }                                                                                                          \
    WOX_EXPORT void vz##base##I(vm_int n, const double complex* a, vm_int inca, const double complex* b,       \
                                vm_int incb, double complex* r, vm_int incr) {                                 \
        entered(n);                                                                                            \
        for (vm_int i = 0; i < n; ++i) r[i * incr] = fn(a[i * inca], b[i * incb]);                             \
    }
/* Expands to vcAdd, vzAdd, vcAddI, vzAddI and so on through vzPowI. */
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
