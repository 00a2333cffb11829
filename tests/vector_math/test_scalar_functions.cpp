// The back end's scalar functions (backend/vector_math/scalar_functions.c),
// which compute the lanes SLEEF leaves to libm and the routines where SLEEF
// is missing, against MPFR at 128 bits: at most 1 ulp over the arguments
// they are given (sinpi, cospi and the gamma functions over their whole
// domain, sinh and cosh past exp's overflow, tanh of tiny arguments, single
// precision over its whole domain), and the values at zeros and poles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "argument_ranges.h"
#include "mpfr_ulps.h"
#include "scalar_functions.h"

namespace {

using wox_test::arguments;
using wox_test::both_signs;
using wox_test::kDoubleTiny;
using wox_test::kSingleTiny;
using wox_test::log_range;
using wox_test::Mpfr;
using wox_test::Range;

using Reference = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
// Adapts mpfr_lgamma to the Reference signature. mpfr_lgamma also writes the sign of Γ into an
// extra out-parameter; here that sign is dropped, so the result compared is log|Γ(a)|.
int log_gamma(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t rounding) {
    int sign;
    return mpfr_lgamma(r, &sign, a, rounding);
}
// These wrappers let mpfr_sinpi and mpfr_cospi sit in a Row's reference field under the Reference
// pointer type.
int sinpi(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t rounding) { return mpfr_sinpi(r, a, rounding); }
int cospi(mpfr_ptr r, mpfr_srcptr a, mpfr_rnd_t rounding) { return mpfr_cospi(r, a, rounding); }

// Holds one function in both precisions with a single MPFR reference for both. double_ranges drive
// d and single_ranges drive s.
struct Row {
    const char* name;
    double (*d)(double);
    float (*s)(float);
    Reference reference;
    std::vector<Range> double_ranges, single_ranges;
};

// The number of arguments drawn from each range. Each draw costs one MPFR evaluation.
constexpr size_t kSamples = 4000;

template <typename T>
void expect_within_one_ulp(const char* name, T (*f)(T), Reference reference, const std::vector<Range>& ranges) {
    // The engine is seeded by sizeof(T): 8 for double, 4 for float. Every run therefore draws the
    // same arguments, and a reported failure reproduces.
    std::mt19937_64 engine(sizeof(T));
    Mpfr x, want;
    for (const Range& range : ranges) {
        double worst = 0;
        T at = 0;
        for (T a : arguments<T>(range, kSamples, engine)) {
            // Converting a T to double is exact, so the reference is given the same argument that
            // f receives.
            mpfr_set_d(x.get(), a, MPFR_RNDN);
            reference(want.get(), x.get(), MPFR_RNDN);
            // The error is measured in ulps of T, so float results are judged at float spacing
            // even though the reference is shared with double.
            const double error = wox_test::ulp_error<T>(f(a), want.get());
            // worst and at restart for each range, so the message names the range its worst point
            // came from.
            if (error > worst) worst = error, at = a;
        }
        // There is one expectation per range rather than per sample, so a failure prints only the
        // worst argument. That argument is printed in hexfloat so it can be fed back exactly.
        EXPECT_LE(worst, 1.0) << name << (sizeof(T) == sizeof(double) ? "" : "f") << " over [" << range.low << ", "
                              << range.high << "]" << (range.both_signs ? " and its negation" : "") << ": "
                              << std::setprecision(17) << worst << " ulp at " << std::hexfloat << at;
    }
}

TEST(ScalarFunctions, AreWithinOneUlpWhereTheRoutinesUseThem) {
    // 2^53 is where every double becomes an integer (2^24 for float). The three narrow ranges
    // surround ±0.25 and 0.75.
    const std::vector<Range> pi_d = {{-4, 4}, both_signs(kDoubleTiny, 1), log_range(1, 0x1p53), {0.24, 0.26},
                                     {0.74, 0.76}, {-0.26, -0.24}};
    const std::vector<Range> pi_s = {{-4, 4}, both_signs(kSingleTiny, 1), log_range(1, 0x1p24)};
    // exp overflows just past ln(DBL_MAX) ≈ 709.78, while sinh and cosh stay finite up to about
    // 710.47.
    const std::vector<Range> overflow_d = {{709.78, 710.5}, {-710.5, -709.78}};
    // Runs to just past the point near 89.4 where single-precision sinh and cosh overflow.
    const std::vector<Range> hyperbolic_s = {{-89.5, 89.5}, both_signs(kSingleTiny, 89.5)};
    const std::vector<Row> rows = {
        {"sinpi", wox_vm_sinpi, wox_vm_sinpif, sinpi, pi_d, pi_s},
        {"cospi", wox_vm_cospi, wox_vm_cospif, cospi, pi_d, pi_s},
        {"sinh", wox_vm_sinh, wox_vm_sinhf, mpfr_sinh, overflow_d, hyperbolic_s},
        {"cosh", wox_vm_cosh, wox_vm_coshf, mpfr_cosh, overflow_d, hyperbolic_s},
        {"tanh", wox_vm_tanh, wox_vm_tanhf, mpfr_tanh, {both_signs(kDoubleTiny, 0x1p-26), both_signs(0x1p-60, 0x1p-26)},
         {{-10, 10}, both_signs(kSingleTiny, 20)}},
        {"asinh", wox_vm_asinh, wox_vm_asinhf, mpfr_asinh, {both_signs(kDoubleTiny, 0x1p-50)},
         {{-10, 10}, both_signs(kSingleTiny, FLT_MAX)}},
        {"atanh", wox_vm_atanh, wox_vm_atanhf, mpfr_atanh, {both_signs(kDoubleTiny, 0x1p-50)},
         {{-1, 1}, both_signs(kSingleTiny, 1)}},
        {"tgamma", wox_vm_tgamma, wox_vm_tgammaf, mpfr_gamma,
         {{-184, 171.7}, {-171, -169}, {170, 171.7}, both_signs(kDoubleTiny, 1)},
         {{-46, 36}, both_signs(kSingleTiny, 1)}},
        {"lgamma", wox_vm_lgamma, wox_vm_lgammaf, log_gamma,
         {both_signs(kDoubleTiny, DBL_MAX), {-30, 30}, {-2.76, -2.45}, {0.9, 2.1}},
         {both_signs(kSingleTiny, FLT_MAX), {-30, 30}}},
    };
    // Each row is checked twice, with its double and its single ranges, against the same
    // reference.
    for (const Row& row : rows) {
        expect_within_one_ulp<double>(row.name, row.d, row.reference, row.double_ranges);
        expect_within_one_ulp<float>(row.name, row.s, row.reference, row.single_ranges);
    }
}

// Zeros keep the sign IEEE 754 gives them; poles give infinities, and
// negative integers a NaN for tgamma (a domain error), +inf for lgamma.
TEST(ScalarFunctions, GiveTheValuesAtZerosAndPoles) {
    struct Case {
        const char* name;
        double (*f)(double);
        double x, want;
    };
    // Γ has sign (-1)^(n+1) on (-n-1, -n). For -184.5, n = 184 gives a negative value that
    // underflows to -0.0; for -185.5, n = 185 gives +0.0. 0x1p60 is an even integer, so sinpi
    // gives +0 and cospi gives 1.
    const Case cases[] = {
        {"sinpi", wox_vm_sinpi, 2, 0.0},        {"sinpi", wox_vm_sinpi, -2, -0.0},
        {"sinpi", wox_vm_sinpi, -0.0, -0.0},    {"sinpi", wox_vm_sinpi, 0x1p60, 0.0},
        {"sinpi", wox_vm_sinpi, 0.5, 1},        {"sinpi", wox_vm_sinpi, -1.5, 1},
        {"sinpi", wox_vm_sinpi, INFINITY, NAN}, {"cospi", wox_vm_cospi, 0.5, 0.0},
        {"cospi", wox_vm_cospi, -2.5, 0.0},     {"cospi", wox_vm_cospi, 1, -1},
        {"cospi", wox_vm_cospi, 0x1p60, 1},     {"cospi", wox_vm_cospi, -INFINITY, NAN},
        {"tanh", wox_vm_tanh, -0.0, -0.0},      {"tanh", wox_vm_tanh, 0.0, 0.0},
        {"tgamma", wox_vm_tgamma, 0.0, INFINITY}, {"tgamma", wox_vm_tgamma, -0.0, -INFINITY},
        {"tgamma", wox_vm_tgamma, -3, NAN},     {"tgamma", wox_vm_tgamma, 172, INFINITY},
        {"tgamma", wox_vm_tgamma, -184.5, -0.0}, {"tgamma", wox_vm_tgamma, -185.5, 0.0},
        {"lgamma", wox_vm_lgamma, -3, INFINITY}, {"lgamma", wox_vm_lgamma, -0.0, INFINITY},
        {"lgamma", wox_vm_lgamma, 1, 0.0},      {"lgamma", wox_vm_lgamma, 2, 0.0},
        {"sinh", wox_vm_sinh, -711, -INFINITY}, {"cosh", wox_vm_cosh, -711, INFINITY},
    };
    for (const Case& c : cases) {
        const double got = c.f(c.x);
        // A NaN never equals itself, so an expected NaN is checked with isnan. == treats 0.0 and
        // -0.0 as equal, so the sign bits are compared as well.
        const bool same = std::isnan(c.want) ? std::isnan(got)
                                             : got == c.want && std::signbit(got) == std::signbit(c.want);
        EXPECT_TRUE(same) << c.name << "(" << c.x << ") = " << got << ", not " << c.want;
    }
}

}  // namespace
