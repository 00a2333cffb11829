// The special functions of vector math that the C library has no function
// for, declared in special_functions.h: the inverse error functions, E1 and
// I0, I1 from Boost.Math (its rational approximations, widely tested), the
// inverse normal distribution function from its inverse erfc, and the
// scaled erfc from the C library's erfc and exp with an asymptotic series
// where erfc underflows (Boost.Math has no scaled erfc).
//
// Each precision is computed in the next wider type and rounded once: single
// in double, double in the x87's long double (64-bit significand). Boost's
// approximations are good to a few units of the type they run in, so both
// precisions come out within about half an ulp, the scaled erfc of a large
// negative double within 0.75 (Boost's double-precision code alone is off by
// up to 4 ulp, in a quarter of the time).
//
// Nothing here throws or needs the C++ runtime library: Boost's errors
// return the IEEE value and set errno as libm does (see Quiet), the code is
// built without exceptions, and its tables are constants.
#include "special_functions.h"

#include <cmath>
#include <limits>

// Boost 1.74's tools/roots.hpp includes <iostream> for its tracing only
// (BOOST_MATH_INSTRUMENT, off here), and libstdc++'s <iostream> gives every
// file that includes it a static initialiser of the standard streams, which
// needs libstdc++ at run time: its include guard keeps it out.
#ifdef __GLIBCXX__
#define _GLIBCXX_IOSTREAM 1
#endif

#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/expint.hpp>

namespace {

using namespace boost::math::policies;

// Outside the domain a NaN, at a pole or on overflow an infinity, errno set;
// underflow gives the tiny result. No promotion: each function computes in
// the type it is given (chosen by through_wider).
using Quiet = policy<domain_error<errno_on_error>, pole_error<errno_on_error>, overflow_error<errno_on_error>,
                     rounding_error<errno_on_error>, evaluation_error<ignore_error>, underflow_error<ignore_error>,
                     denorm_error<ignore_error>, indeterminate_result_error<ignore_error>, promote_float<false>,
                     promote_double<false>>;

template <class Real>
struct Wider;
template <>
struct Wider<float> {
    using type = double;
};
template <>
struct Wider<double> {
    using type = long double;
};

// function(x) in the type wider than Real, rounded to Real (an overflow
// there to an infinity). A NaN argument gives a NaN quietly.
template <class Real, class Function>
Real through_wider(Real x, Function function) {
    if (std::isnan(x)) return x + x;
    return static_cast<Real>(function(static_cast<typename Wider<Real>::type>(x)));
}

// erf^-1 and I1 are odd: a zero keeps its sign (Boost gives +0 for -0).
constexpr auto erf_inverse = [](auto x) { return x == 0 ? x : boost::math::erf_inv(x, Quiet()); };
constexpr auto erfc_inverse = [](auto x) { return boost::math::erfc_inv(x, Quiet()); };

// Phi^-1(p) = -sqrt(2) erfc^-1(2p), accurate in both tails: 2p is exact, and
// Boost's erfc^-1 of z > 1 works on 2 - z, exact here, so p near 1 loses
// nothing to cancellation. 0 - keeps Phi^-1(1/2) = +0.
constexpr auto cdf_norm_inverse = [](auto p) {
    using Wide = decltype(p);
    return 0 - boost::math::constants::root_two<Wide>() * boost::math::erfc_inv(2 * p, Quiet());
};

// E1 = E_1; Boost's domain error for x < 0, its pole (+inf) at 0.
constexpr auto exponential_integral = [](auto x) { return boost::math::expint(1u, x, Quiet()); };
// I0(+-inf) = +inf, I1(+-inf) = +-inf (Boost's large-argument formula
// divides infinity by infinity there).
constexpr auto bessel_i0 = [](auto x) {
    return std::isinf(x) ? std::fabs(x) : boost::math::cyl_bessel_i(0, x, Quiet());
};
constexpr auto bessel_i1 = [](auto x) {
    return std::isinf(x) || x == 0 ? x : boost::math::cyl_bessel_i(1, x, Quiet());
};

// erfcx(x) = exp(x^2) erfc(x). Below 10 as written: erfc of a negative x
// lies in (1, 2], exp overflows where erfcx does, and the rounding of x^2
// (exact in double for a single-precision x), which exp turns into a
// relative error x^2 times as large, adds at most 0.35 ulp of double where
// erfcx is finite (x > -26.7). From 10 on, where erfc heads for underflow,
// the asymptotic series
//   erfcx(x) = 1 / (x sqrt(pi)) sum_n (-1)^n (2n - 1)!! / (2 x^2)^n:
// its terms shrink until n ~ x^2 and fall below Wide's precision within 17
// terms, and the error is less than the first term left out.
constexpr auto scaled_erfc = [](auto x) {
    using Wide = decltype(x);
    if (x < 10) return std::exp(x * x) * std::erfc(x);
    Wide inverse_twice_square = 1 / (2 * x * x), term = 1, sum = 1;
    for (int n = 1; std::fabs(term) > std::numeric_limits<Wide>::epsilon() / 4; ++n) {
        term *= -(2 * n - 1) * inverse_twice_square;
        sum += term;
    }
    return sum / (x * boost::math::constants::root_pi<Wide>());
};

}  // namespace

#define DEFINE_SPECIAL(name, function)                                                                         \
    double name(double x) { return through_wider(x, function); }                                              \
    float name##f(float x) { return through_wider(x, function); }

DEFINE_SPECIAL(wox_vm_erfinv, erf_inverse)
DEFINE_SPECIAL(wox_vm_erfcinv, erfc_inverse)
DEFINE_SPECIAL(wox_vm_cdfnorminv, cdf_norm_inverse)
DEFINE_SPECIAL(wox_vm_expint1, exponential_integral)
DEFINE_SPECIAL(wox_vm_erfcx, scaled_erfc)
DEFINE_SPECIAL(wox_vm_i0, bessel_i0)
DEFINE_SPECIAL(wox_vm_i1, bessel_i1)
