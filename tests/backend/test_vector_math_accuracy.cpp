// Vector math's accuracy through the entry library into the open back end,
// against MPFR at 128 bits: every routine SLEEF computes, in both
// precisions, in the vector code of the run (its CTest name: widest, avx2
// or sse2, through WOX_BACKEND_TEST_VECTOR_CODE), at most 1 ulp, strictly.
// Each routine is checked over random arguments of ranges that span its
// domain and its awkward parts, and at corners: arguments where SLEEF's
// vector code, or the function that computes the lanes SLEEF leaves to
// libm, was found above 1 ulp.
#include <mpfr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "argument_ranges.h"
#include "mpfr_ulps.h"
#include "wox_vm.h"

namespace {

// ---------------------------------------------------------------- setting

std::string narrowed_code() {
    // Returns the vector code named for the run, or an empty string when
    // WOX_BACKEND_TEST_VECTOR_CODE is unset, so callers compare against plain names without a null
    // check.
    const char* code = std::getenv("WOX_BACKEND_TEST_VECTOR_CODE");
    return code ? code : "";
}

// Only a run narrowed to avx2 asks anything of the processor: every other name, the empty one
// included, is taken as runnable.
bool processor_runs_narrowed_code() {
    // The CPU feature data must be initialised before __builtin_cpu_supports is asked, so this
    // call comes first.
    __builtin_cpu_init();
    // avx2 is only reported runnable when the processor has both AVX2 and FMA.
    if (narrowed_code() == "avx2") return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return true;
}

// SLEEF counts as installed when the versioned shared library under the provider's library
// directory is readable by this process.
bool sleef_installed() { return access(WOX_PROVIDER_LIBDIR "/libsleef.so.3", R_OK) == 0; }

// Used as the first statement of a test body: GTEST_SKIP returns from the test, so a missing SLEEF
// is reported before an unsupported processor, and nothing after the macro runs in either case.
#define REQUIRE_SLEEF()                                                                                     \
    if (!sleef_installed()) GTEST_SKIP() << "SLEEF (libsleef3) is not installed: vector math computes with libm"; \
    if (!processor_runs_narrowed_code()) GTEST_SKIP() << "the processor does not run " << narrowed_code()

// ---------------------------------------------------------------- the reference

using wox_test::arguments;
using wox_test::both_signs;
using wox_test::integers;
using wox_test::kDoubleTiny;
using wox_test::kSingleTiny;
using wox_test::log_range;
using wox_test::Mpfr;
using wox_test::Range;
using wox_test::ulp_error;

// A reference function of one or two arguments (the second ignored by the
// first kind), rounding to nearest at the precision of its result.
using Reference = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// Adapts a one-argument MPFR function to the Reference signature by dropping the second operand,
// so every row of a table holds the same pointer type.
template <int (*F)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)>
int one(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr, mpfr_rnd_t rounding) {
    return F(r, a, rounding);
}
template <int (*F)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t)>
int two(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b, mpfr_rnd_t rounding) {
    return F(r, a, b, rounding);
}
// MPFR's lgamma stores the sign of gamma separately, so the reference is log|gamma(a)|.
int log_gamma(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr, mpfr_rnd_t rounding) {
    int sign;
    // The sign is discarded, so negative arguments are judged only on the logarithm of the
    // magnitude.
    return mpfr_lgamma(r, &sign, a, rounding);
}
int sinpi(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr, mpfr_rnd_t rounding) { return mpfr_sinpi(r, a, rounding); }
int cospi(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr, mpfr_rnd_t rounding) { return mpfr_cospi(r, a, rounding); }
// The reference for Pow3o2 is a raised to 1.5 through mpfr_pow, returning MPFR's ternary inexact
// flag like the other references.
int power_3_2(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr, mpfr_rnd_t rounding) {
    mpfr_t exponent;
    // Two bits of precision hold 1.5 exactly (binary 1.1), so the exponent adds no rounding of its
    // own.
    mpfr_init2(exponent, 2);
    mpfr_set_d(exponent, 1.5, MPFR_RNDN);
    const int inexact = mpfr_pow(r, a, exponent, rounding);
    mpfr_clear(exponent);
    return inexact;
}

// ---------------------------------------------------------------- routines

// A routine's computation over arrays a and b (b unused by routines of one
// argument) into r, in precision T.
template <typename T>
using Routine = std::function<void(wox_vm_int, const T*, const T*, T*)>;

// Wraps a one-argument vector routine so that it ignores the b array.
template <typename T>
Routine<T> unary(void (*f)(wox_vm_int, const T*, T*)) {
    return [f](wox_vm_int n, const T* a, const T*, T* r) { f(n, a, r); };
}
// For a routine that writes two result arrays, keeps the first as the result and sends the second
// to a scratch buffer.
template <typename T>
Routine<T> first_of(void (*f)(wox_vm_int, const T*, T*, T*)) {
    return [f](wox_vm_int n, const T* a, const T*, T* r) {
        // The scratch buffer must hold n elements, since the routine writes all n lanes of both
        // outputs.
        std::vector<T> other(static_cast<size_t>(n));
        f(n, a, r, other.data());
    };
}
// Same as first_of, but the second output is the one judged; this lets a sine-and-cosine routine
// be checked twice against two references.
template <typename T>
Routine<T> second_of(void (*f)(wox_vm_int, const T*, T*, T*)) {
    return [f](wox_vm_int n, const T* a, const T*, T* r) {
        std::vector<T> other(static_cast<size_t>(n));
        f(n, a, other.data(), r);
    };
}
// Powx: the exponent of the call is b[0] (the test gives every b alike).
template <typename T>
Routine<T> repeated_exponent(void (*f)(wox_vm_int, const T*, T, T*)) {
    // Reads b[0] only, so b must hold at least one element; judge passes b arrays the same length
    // as a, and corners pass one.
    return [f](wox_vm_int n, const T* a, const T* b, T* r) { f(n, a, b[0], r); };
}

// A range of each argument (the second unused by routines of one argument,
// a single value for a repeated exponent).
struct Ranges {
    // A b of {0, 0} is what marks a row as taking one argument when results are described.
    Range a, b = {0, 0};
};
struct Corner {
    // b defaults to 0, so corners of one-argument routines give only a.
    double a, b = 0;
};

// A row: a routine of both precisions, its reference, the ranges and
// corners of each precision.
struct Row {
    std::string name;
    Routine<double> d;
    Routine<float> s;
    Reference reference;
    std::vector<Ranges> double_ranges, single_ranges;
    // Corners default to empty, so a row may stop after its ranges, or give double corners and
    // leave the single ones empty, as Cospi does.
    std::vector<Corner> double_corners = {}, single_corners = {};
};

// The number of arguments drawn for each range, per argument, in each precision.
constexpr size_t kSamples = 2000;

// The worst error over a set of arguments, and how many were above 1 ulp.
struct Verdict {
    // worst is in ulps; at_a, at_b and got record the arguments and the result where it occurred.
    double worst = 0;
    double at_a = 0, at_b = 0, got = 0;
    // Counts every argument above 1 ulp, not only the worst one.
    size_t above = 0;
};

template <typename T>
Verdict judge(const Routine<T>& routine, Reference reference, const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<T> r(a.size());
    // The whole array goes through the routine in one call, so the results come from the vector
    // code as it runs over n elements.
    routine(static_cast<wox_vm_int>(a.size()), a.data(), b.data(), r.data());
    Mpfr x, y, want;
    Verdict verdict;
    for (size_t i = 0; i < a.size(); ++i) {
        // Each argument is converted with round to nearest; the reference then rounds its result
        // to nearest as well.
        mpfr_set_d(x.get(), a[i], MPFR_RNDN);
        mpfr_set_d(y.get(), b[i], MPFR_RNDN);
        reference(want.get(), x.get(), y.get(), MPFR_RNDN);
        const double error = ulp_error<T>(r[i], want.get());
        // Counted before the worst is replaced, so the copy of above carried into the new verdict
        // already includes this element.
        verdict.above += error > 1;
        // The strict comparison keeps the first argument that reaches the worst error when later
        // ones equal it.
        if (error > verdict.worst) verdict = {error, a[i], b[i], r[i], verdict.above};
    }
    return verdict;
}

// Formats a verdict as a call and its error, for example "vdExp(0x1.8p+3) = ... : 1.25 ulp; 3 of
// the arguments above 1 ulp".
template <typename T>
std::string describe(const std::string& name, const Verdict& verdict, bool two_arguments) {
    std::ostringstream text;
    // The prefix comes from the size of T, vd for double and vs for float; arguments and result
    // are written in hexfloat so they can be copied back exactly as corners.
    text << (sizeof(T) == sizeof(double) ? "vd" : "vs") << name << std::hexfloat << "(" << verdict.at_a;
    if (two_arguments) text << ", " << verdict.at_b;
    // The error is switched back to decimal at 17 significant digits, enough to tell an error just
    // above 1 from exactly 1.
    text << ") = " << verdict.got << std::defaultfloat << std::setprecision(17) << ": " << verdict.worst << " ulp; "
         << verdict.above << " of the arguments above 1 ulp";
    return text.str();
}

// Checks one precision of a row: each range is sampled and judged as a whole, then each corner
// alone, and every failure is reported without stopping the rest.
template <typename T>
void expect_within_one_ulp(const Row& row, const Routine<T>& routine, const std::vector<Ranges>& ranges,
                           const std::vector<Corner>& corners) {
    // A row takes two arguments when its first range's b is not {0, 0}; Powx counts as two because
    // none of its exponents is 0.
    const bool two_arguments = !ranges.empty() && (ranges[0].b.low != 0 || ranges[0].b.high != 0);
    // Seeded from the row name plus the size of T, so the double and float runs draw different
    // streams, and reruns of the same build draw the same arguments.
    std::mt19937_64 engine(std::hash<std::string>{}(row.name) + sizeof(T));
    for (const Ranges& range : ranges) {
        // a and b come from one engine in turn, so reordering or adding ranges changes the
        // arguments every later range draws.
        const std::vector<T> a = arguments<T>(range.a, kSamples, engine), b = arguments<T>(range.b, kSamples, engine);
        const Verdict verdict = judge(routine, row.reference, a, b);
        // The message gives the range, its negation when both_signs is set, and the worst call, so
        // a failure names an argument to add as a corner.
        EXPECT_EQ(verdict.above, 0u) << "over a in [" << range.a.low << ", " << range.a.high << "]"
                                     << (range.a.both_signs ? " and its negation" : "") << ", b in [" << range.b.low
                                     << ", " << range.b.high << "], the worst: "
                                     << describe<T>(row.name, verdict, two_arguments);
    }
    for (const Corner& corner : corners) {
        // A corner given as a double is cast to T; float corners are written as literals with
        // float precision.
        const std::vector<T> a{static_cast<T>(corner.a)}, b{static_cast<T>(corner.b)};
        const Verdict verdict = judge(routine, row.reference, a, b);
        // Each corner is a call on a one-element array, judged and reported on its own.
        EXPECT_EQ(verdict.above, 0u) << "a corner: " << describe<T>(row.name, verdict, two_arguments);
    }
}

// For each row, the double routine is checked before the float one, each with its own ranges and
// corners.
void expect_rows_within_one_ulp(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        expect_within_one_ulp<double>(row, row.d, row.double_ranges, row.double_corners);
        expect_within_one_ulp<float>(row, row.s, row.single_ranges, row.single_corners);
    }
}

// ---------------------------------------------------------------- the tables

// The exponentials and logarithms: over their whole domain, near overflow
// and underflow (subnormal results), near 0 and 1.
TEST(Accuracy, ExponentialsAndLogarithmsAreWithinOneUlp) {
    REQUIRE_SLEEF();
    // Rows are aggregates in field order: name, double routine, float routine, reference, double
    // ranges, single ranges, then the optional double and single corners.
    const std::vector<Row> rows = {
        {"Exp", unary(vdExp), unary(vsExp), one<mpfr_exp>,
         {{{-745.2, 709.8}}, {both_signs(1e-300, 700)}, {{-745.2, -708}}, {{700, 709.8}}},
         {{{-104, 88.8}}, {both_signs(1e-40, 88)}, {{-104, -87}}}},
        {"Exp2", unary(vdExp2), unary(vsExp2), one<mpfr_exp2>,
         {{{-1075, 1024}}, {both_signs(1e-300, 1000)}, {{-1075, -1020}}},
         {{{-150, 128}}, {both_signs(1e-40, 128)}, {{-150, -125}}}},
        {"Exp10", unary(vdExp10), unary(vsExp10), one<mpfr_exp10>,
         {{{-324, 308.3}}, {both_signs(1e-300, 308)}, {{-324, -307}}},
         {{{-46, 38.6}}, {both_signs(1e-40, 38)}, {{-46, -37}}}},
        {"Expm1", unary(vdExpm1), unary(vsExpm1), one<mpfr_expm1>,
         {{{-40, 709.8}}, {both_signs(kDoubleTiny, 709)}, {{-1e-8, 1e-8}}},
         {{{-20, 88.8}}, {both_signs(kSingleTiny, 88)}, {{-1e-4, 1e-4}}}},
        {"Ln", unary(vdLn), unary(vsLn), one<mpfr_log>, {{log_range(kDoubleTiny, DBL_MAX)}, {{0.5, 2}}},
         {{log_range(kSingleTiny, FLT_MAX)}, {{0.5, 2}}}},
        {"Log2", unary(vdLog2), unary(vsLog2), one<mpfr_log2>, {{log_range(kDoubleTiny, DBL_MAX)}, {{0.5, 2}}},
         {{log_range(kSingleTiny, FLT_MAX)}, {{0.5, 2}}}},
        {"Log10", unary(vdLog10), unary(vsLog10), one<mpfr_log10>, {{log_range(kDoubleTiny, DBL_MAX)}, {{0.5, 2}}},
         {{log_range(kSingleTiny, FLT_MAX)}, {{0.5, 2}}}},
        // Near 0, log1p(x) < x: the neighbour of x above it is too far.
        {"Log1p", unary(vdLog1p), unary(vsLog1p), one<mpfr_log1p>,
         {{{-1, 1}}, {log_range(kDoubleTiny, DBL_MAX)}, {log_range(-1, -kDoubleTiny)}, {{-1, -0.99}},
          {both_signs(0x1p-1022, 0x1p-1018)}},
         {{{-1, 1}}, {log_range(kSingleTiny, FLT_MAX)}, {log_range(-1, -kSingleTiny)},
          {both_signs(0x1p-126, 0x1p-122)}},
         {},
         {{-0x1.fffffap-126}, {0x1.fffffep-126}, {-0x1.000002p-126}}},
    };
    // The whole table is checked before the test ends; EXPECT_EQ lets a failing row leave the
    // later rows still running.
    expect_rows_within_one_ulp(rows);
}

// sin, cos, tan and their inverses; sinpi and cospi, exact at their large
// arguments (from 2^26, single 2^21, the lanes the C library computes) and
// at subnormal ones.
TEST(Accuracy, TrigonometricFunctionsAreWithinOneUlp) {
    REQUIRE_SLEEF();
    // Arguments where the double or float sinpi was found above 1 ulp; the float set is all
    // subnormal.
    const std::vector<Corner> sinpi_d = {{0x1.2bd7f965d5b69p+32}, {0x1.32f273fd7302fp+28}, {0x0.9da6596ac9a3fp-1022}};
    const std::vector<Corner> sinpi_s = {{0x1.2c9bbcp-127}, {-0x1.10c864p-127}, {-0x1.0c326ap-126}, {0x1.dd71e8p-128}};
    const std::vector<Corner> cospi_d = {{0x1.144c8b881ea9dp+38}, {0x1.30a446a52a3fbp+34}, {0x1.3a8fd198353bbp+35}};
    // The ranges stop at 2^53 (single 2^24), past which every value is an integer, and include the
    // range from 2^26 that reaches the lanes the C library computes.
    const std::vector<Ranges> pi_d = {{{-4, 4}}, {both_signs(kDoubleTiny, 1)}, {log_range(1, 0x1p53)},
                                      {log_range(0x1p26, 0x1p53)}, {both_signs(kDoubleTiny, 0x1p-1020)}};
    const std::vector<Ranges> pi_s = {{{-4, 4}}, {both_signs(kSingleTiny, 1)}, {log_range(1, 0x1p24)},
                                      {both_signs(kSingleTiny, 0x1p-124)}};
    // The whole finite range in both signs, besides [-10, 10], so that large arguments are covered
    // too.
    const std::vector<Ranges> periodic_d = {{{-10, 10}}, {both_signs(kDoubleTiny, DBL_MAX)}};
    const std::vector<Ranges> periodic_s = {{{-10, 10}}, {both_signs(kSingleTiny, FLT_MAX)}};
    // Sinpi's row gives both corner sets; Cospi gives only double corners, so its single corners
    // stay empty.
    const std::vector<Row> rows = {
        {"Sin", unary(vdSin), unary(vsSin), one<mpfr_sin>, periodic_d, periodic_s},
        {"Cos", unary(vdCos), unary(vsCos), one<mpfr_cos>, periodic_d, periodic_s},
        {"Tan", unary(vdTan), unary(vsTan), one<mpfr_tan>,
         {{{-10, 10}}, {both_signs(kDoubleTiny, DBL_MAX)}, {{1.5707963, 1.5707964}},
          {both_signs(0x1p-1022, 0x1p-1018)}},
         {{{-10, 10}}, {both_signs(kSingleTiny, FLT_MAX)}, {{1.5707, 1.5709}}}},
        {"SinCos (sine)", first_of(vdSinCos), first_of(vsSinCos), one<mpfr_sin>, periodic_d, periodic_s},
        {"SinCos (cosine)", second_of(vdSinCos), second_of(vsSinCos), one<mpfr_cos>, periodic_d, periodic_s},
        {"Asin", unary(vdAsin), unary(vsAsin), one<mpfr_asin>, {{{-1, 1}}, {both_signs(kDoubleTiny, 1)}, {{0.99, 1}}},
         {{{-1, 1}}, {both_signs(kSingleTiny, 1)}, {{0.99, 1}}}},
        {"Acos", unary(vdAcos), unary(vsAcos), one<mpfr_acos>,
         {{{-1, 1}}, {both_signs(kDoubleTiny, 1)}, {{0.99, 1}}, {{-1, -0.99}}},
         {{{-1, 1}}, {both_signs(kSingleTiny, 1)}, {{0.99, 1}}, {{-1, -0.99}}}},
        {"Atan", unary(vdAtan), unary(vsAtan), one<mpfr_atan>, {{{-10, 10}}, {both_signs(kDoubleTiny, DBL_MAX)}},
         {{{-10, 10}}, {both_signs(kSingleTiny, FLT_MAX)}}},
        {"Sinpi", unary(vdSinpi), unary(vsSinpi), sinpi, pi_d, pi_s, sinpi_d, sinpi_s},
        {"Cospi", unary(vdCospi), unary(vsCospi), cospi, pi_d, pi_s, cospi_d},
        {"SinCospi (sine)", first_of(vdSinCospi), first_of(vsSinCospi), sinpi, pi_d, pi_s,
         {{0x1.ef1c34baa546bp+35}, {0x1.42b6e31f8e1abp+28}, {0x0.9da6596ac9a3fp-1022}}, sinpi_s},
        {"SinCospi (cosine)", second_of(vdSinCospi), second_of(vsSinCospi), cospi, pi_d, pi_s, cospi_d},
    };
    expect_rows_within_one_ulp(rows);
}

// The hyperbolic functions and their inverses: sinh and cosh up to their
// overflow (past exp's), the tiny arguments where f(x) rounds to x or its
// neighbour on one side.
TEST(Accuracy, HyperbolicFunctionsAreWithinOneUlp) {
    REQUIRE_SLEEF();
    // Arguments near the overflow of sinh and cosh, one of them negated; the same corners serve
    // both rows.
    const std::vector<Corner> overflow_d = {{0x1.633b992337f5ap+9}, {0x1.6330ae63589c8p+9}, {-0x1.633b992337f5ap+9}};
    const std::vector<Corner> overflow_s = {{0x1.65a0cp+6}, {0x1.64d298p+6}, {-0x1.65a0cp+6}};
    // The ranges reach 710.5 in double and 89.5 in single, past the point where exp overflows, as
    // the test's comment says.
    const std::vector<Ranges> sinh_d = {{{-710.5, 710.5}}, {both_signs(kDoubleTiny, 710.5)}, {{709, 710.5}},
                                        {{-710.5, -709.7}}};
    const std::vector<Ranges> sinh_s = {{{-89.5, 89.5}}, {both_signs(kSingleTiny, 89.5)}, {{88, 89.5}},
                                        {{-89.5, -88.7}}};
    const std::vector<Row> rows = {
        {"Sinh", unary(vdSinh), unary(vsSinh), one<mpfr_sinh>, sinh_d, sinh_s, overflow_d, overflow_s},
        {"Cosh", unary(vdCosh), unary(vsCosh), one<mpfr_cosh>, sinh_d, sinh_s, overflow_d, overflow_s},
        {"Tanh", unary(vdTanh), unary(vsTanh), one<mpfr_tanh>,
         {{{-20, 20}}, {both_signs(kDoubleTiny, 30)}, {both_signs(0x1p-56, 0x1p-50)}},
         {{{-10, 10}}, {both_signs(kSingleTiny, 30)}, {both_signs(0x1p-26, 0x1p-22)}},
         {{0x1.0000000000001p-53}, {-0x1.0000000000003p-53}},
         {{0x1.000002p-24}, {0x1.3f0abap-24}, {-0x1.3ffb82p-24}}},
        {"Asinh", unary(vdAsinh), unary(vsAsinh), one<mpfr_asinh>,
         {{{-10, 10}}, {both_signs(kDoubleTiny, DBL_MAX)}, {both_signs(0x1p-56, 0x1p-50)}},
         {{{-10, 10}}, {both_signs(kSingleTiny, FLT_MAX)}, {both_signs(0x1p-27, 0x1p-22)}},
         {{-0x1.0000000000001p-54}, {0x1.0000000000003p-54}},
         {{-0x1.000006p-25}, {-0x1.69f59ap-25}}},
        {"Acosh", unary(vdAcosh), unary(vsAcosh), one<mpfr_acosh>, {{{1, 1.001}}, {log_range(1, DBL_MAX)}},
         {{{1, 1.001}}, {log_range(1, FLT_MAX)}}},
        {"Atanh", unary(vdAtanh), unary(vsAtanh), one<mpfr_atanh>,
         {{{-1, 1}}, {both_signs(kDoubleTiny, 1)}, {{0.999, 1}}, {both_signs(0x1p-56, 0x1p-50)}},
         {{{-1, 1}}, {both_signs(kSingleTiny, 1)}, {{0.999, 1}}, {both_signs(0x1p-27, 0x1p-22)}},
         {{0x1.ffffffffffffdp-54}, {-0x1.0000000000001p-54}},
         {{0x1.fffffep-25}, {0x1.fad736p-25}, {-0x1.4ff2bep-24}}},
    };
    expect_rows_within_one_ulp(rows);
}

// The powers, roots, hypot and atan2: wide ranges, subnormal arguments and
// results near the subnormal range.
TEST(Accuracy, PowersRootsHypotAndAtan2AreWithinOneUlp) {
    REQUIRE_SLEEF();
    // wide spans every finite magnitude, subnormal stops at the smallest normal, and tiny covers
    // the normal numbers just above it.
    const Range wide_d = both_signs(kDoubleTiny, DBL_MAX), wide_s = both_signs(kSingleTiny, FLT_MAX);
    const Range subnormal_d = both_signs(kDoubleTiny, 0x1p-1022), subnormal_s = both_signs(kSingleTiny, 0x1p-126);
    const Range tiny_d = both_signs(0x1p-1022, 0x1p-1000), tiny_s = both_signs(0x1p-126, 0x1p-100);
    // In Pow's ranges the second element is the exponent's; negative bases are only paired with
    // integers, since MPFR's pow of a negative base is NaN for any other finite exponent.
    const std::vector<Row> rows = {
        {"Sqrt", unary(vdSqrt), unary(vsSqrt), one<mpfr_sqrt>, {{log_range(kDoubleTiny, DBL_MAX)}},
         {{log_range(kSingleTiny, FLT_MAX)}}},
        {"Cbrt", unary(vdCbrt), unary(vsCbrt), one<mpfr_cbrt>, {{wide_d}}, {{wide_s}}},
        {"Pow3o2", unary(vdPow3o2), unary(vsPow3o2), power_3_2, {{log_range(kDoubleTiny, DBL_MAX)}},
         {{log_range(kSingleTiny, FLT_MAX)}}},
        {"Pow", vdPow, vsPow, two<mpfr_pow>,
         {{log_range(1e-3, 1e3), {-100, 100}}, {{0.5, 2}, {-1000, 1000}}, {log_range(kDoubleTiny, DBL_MAX), {-2, 2}},
          {{0.9, 1.1}, {-1e5, 1e5}}, {{0.5, 1}, {-1e-3, 1e-3}}, {log_range(kDoubleTiny, 0x1p-1022), {0.5, 1.5}},
          {log_range(-1e3, -1e-3), integers(-60, 60)}},
         {{log_range(1e-3, 1e3), {-10, 10}}, {{0.5, 2}, {-100, 100}}, {log_range(kSingleTiny, FLT_MAX), {-2, 2}},
          {log_range(kSingleTiny, 0x1p-126), {0.5, 1.5}}, {log_range(-1e3, -1e-3), integers(-12, 12)}}},
        {"Powr", vdPowr, vsPowr, two<mpfr_powr>,
         {{log_range(1e-3, 1e3), {-100, 100}}, {log_range(kDoubleTiny, DBL_MAX), {-2, 2}}},
         {{log_range(1e-3, 1e3), {-10, 10}}, {log_range(kSingleTiny, FLT_MAX), {-2, 2}}}},
        {"Hypot", vdHypot, vsHypot, two<mpfr_hypot>,
         {{wide_d, wide_d}, {{-10, 10}, {-10, 10}}, {subnormal_d, subnormal_d}, {subnormal_d, tiny_d},
          {both_signs(0x1p-1022, 0x1p-1018), both_signs(0x1p-1022, 0x1p-1018)}},
         {{wide_s, wide_s}, {{-10, 10}, {-10, 10}}, {subnormal_s, subnormal_s}, {subnormal_s, tiny_s},
          {both_signs(0x1p-126, 0x1p-122), both_signs(0x1p-126, 0x1p-122)}},
         {{0x0.626138f06afbdp-1022, 0x0.0e4b4923e8e08p-1022}, {0x0.c2bf3f55c8644p-1022, 0x0.001131ecb4113p-1022}},
         {{0x1.1fa51p-129, 0x1.b71ecp-126}, {-0x1.3fdp-127, -0x1.50b05p-129}}},
        {"Atan2", vdAtan2, vsAtan2, two<mpfr_atan2>,
         {{{-10, 10}, {-10, 10}}, {wide_d, wide_d}, {subnormal_d, subnormal_d}, {subnormal_d, both_signs(1, 10)},
          {tiny_d, both_signs(1, 0x1p30)}},
         {{{-10, 10}, {-10, 10}}, {wide_s, wide_s}, {subnormal_s, subnormal_s}, {subnormal_s, both_signs(1, 10)},
          {tiny_s, both_signs(1, 0x1p30)}},
         {{0x0.000006cba855dp-1022, 0x1.a303cf87c2f2p+2}, {-0x1.675e0c3aba565p-1011, 0x1.b9e3dcb9d01eap+10}},
         {{0x1.df88p-133, 0x1.3f7e4ep+1}, {0x1.5c724cp-118, 0x1.f6948cp+7}, {-0x1.d8614p-127, 0x1.e6863ep-2}}},
    };
    expect_rows_within_one_ulp(rows);
    // Powx: the exponent of the call, for every element.
    for (double exponent : {-3.5, 0.5, 2.0, 7.25}) {
        // Every element of b is the same exponent, as a degenerate range from the exponent to
        // itself.
        auto powx = [exponent](const Range& a) { return Ranges{a, {exponent, exponent}}; };
        // Each exponent builds its own row named Powx, so the seed and the a arguments drawn are
        // the same for all four exponents.
        const Row row = {"Powx", repeated_exponent(vdPowx), repeated_exponent(vsPowx), two<mpfr_pow>,
                         {powx(log_range(1e-3, 1e3)), powx(log_range(1e-40, 1e40))},
                         {powx(log_range(1e-3, 1e3)), powx(log_range(1e-5, 1e5))}};
        // Each exponent's row is checked as soon as it is built, so a failure message's b bound
        // tells which exponent failed.
        expect_rows_within_one_ulp({row});
    }
}

// erf, and the gamma functions: tgamma to its overflow (171.6243769563027)
// and through the subnormal range of its negative arguments, lgamma of
// negative arguments (near its zeros too).
TEST(Accuracy, ErfAndTheGammaFunctionsAreWithinOneUlp) {
    REQUIRE_SLEEF();
    // TGamma and LGamma give corners only in double; their float corner sets are left empty.
    const std::vector<Row> rows = {
        {"Erf", unary(vdErf), unary(vsErf), one<mpfr_erf>, {{{-6, 6}}, {both_signs(kDoubleTiny, 7)}},
         {{{-4, 4}}, {both_signs(kSingleTiny, 5)}}},
        {"TGamma", unary(vdTGamma), unary(vsTGamma), one<mpfr_gamma>,
         {{{0.001, 171.7}}, {{-184, -0.001}}, {both_signs(1e-300, 1)}, {{-184, -169}}, {{-171, -170.2}},
          {{-169.4, -169.2}}, {{170, 171.7}}},
         {{{0.01, 35.1}}, {{-46, -0.01}}, {both_signs(1e-38, 1)}, {{-46, -38}}},
         {{-170.96435163832371}, {171.62437695630271}, {-0x1.57fff85aa81f4p+7}, {-0x1.5e004c51bddb4p+7},
          {-0x1.547e66d98aa0cp+7}, {-0x1.5296e0d011fefp+7}, {-0x1.5295e0c75fda2p+7}}},
        {"LGamma", unary(vdLGamma), unary(vsLGamma), log_gamma,
         {{both_signs(kDoubleTiny, DBL_MAX)}, {{-30, 30}}, {{-200, -2}}, {{0.5, 3}}, {{-2.46, -2.45}}},
         {{both_signs(kSingleTiny, FLT_MAX)}, {{-30, 30}}, {{0.5, 3}}, {{-2.46, -2.45}}},
         {{-0x1.a38b2e8ef4c42p+1}, {-0x1.9861b45a6f2c8p+1}, {-0x1.bbd04f75d2455p+0}, {-2.4570247382208006}}},
    };
    expect_rows_within_one_ulp(rows);
}

}  // namespace
