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
// Boost's kernels are called without its public wrappers (erf_inv, expint,
// cyl_bessel_i): those also instantiate "initialisers", which evaluate each
// function at a few points when the library loads (to set up function-local
// statics that these types do not have), and would cost every program that
// loads an interface library some 200 KB of resident memory, vector math or
// not. The wrappers' checks of the domain and the poles are written here.
// Nothing here throws or needs the C++ runtime library.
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
#include <boost/math/special_functions/detail/bessel_i0.hpp>
#include <boost/math/special_functions/detail/bessel_i1.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/expint.hpp>

namespace {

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

template <class Wide>
constexpr Wide kInfinity = std::numeric_limits<Wide>::infinity();
template <class Wide>
constexpr Wide kNaN = std::numeric_limits<Wide>::quiet_NaN();
// Boost's kernel for the significand of Wide: 53 (double) or 64 bits.
template <class Wide>
using Precision = boost::integral_constant<int, std::numeric_limits<Wide>::digits>;

// erf^-1 and erfc^-1 share Boost's kernel of p in [0, 1) and q = 1 - p, good
// to 64 bits.
template <class Wide>
Wide erf_inverse_kernel(Wide p, Wide q) {
    return boost::math::detail::erf_inv_imp(p, q, boost::math::policies::policy<>(),
                                            static_cast<const boost::integral_constant<int, 64>*>(nullptr));
}
// erf^-1 is odd: a zero keeps its sign.
constexpr auto erf_inverse = [](auto x) {
    using Wide = decltype(x);
    Wide p = std::fabs(x);
    if (!(p <= 1)) return kNaN<Wide>;
    if (p == 1) return x * kInfinity<Wide>;
    return x == 0 ? x : std::copysign(erf_inverse_kernel(p, 1 - p), x);
};
// erfc^-1(z) = -erfc^-1(2 - z), with 2 - z exact for z in (1, 2].
constexpr auto erfc_inverse = [](auto z) {
    using Wide = decltype(z);
    if (!(z >= 0 && z <= 2)) return kNaN<Wide>;
    if (z == 0 || z == 2) return (1 - z) * kInfinity<Wide>;
    if (z > 1) return -erf_inverse_kernel(z - 1, 2 - z);
    return erf_inverse_kernel(1 - z, z);
};

// Phi^-1(p) = -sqrt(2) erfc^-1(2p), accurate in both tails: 2p is exact, and
// erfc^-1 works on 2 - 2p, exact too, for p near 1. 0 - keeps Phi^-1(1/2) = +0.
constexpr auto cdf_norm_inverse = [](auto p) {
    using Wide = decltype(p);
    return 0 - boost::math::constants::root_two<Wide>() * erfc_inverse(2 * p);
};

// E1 has a pole at 0 and no real value below it.
constexpr auto exponential_integral = [](auto x) {
    using Wide = decltype(x);
    if (x < 0) return kNaN<Wide>;
    if (x == 0) return kInfinity<Wide>;
    return boost::math::detail::expint_1_rational(x, Precision<Wide>());
};
// I0 is even, I1 odd; the kernels take x >= 0 and finite (their
// large-argument formula divides infinity by infinity).
constexpr auto bessel_i0 = [](auto x) {
    using Wide = decltype(x);
    return std::isinf(x) ? kInfinity<Wide> : boost::math::detail::bessel_i0_imp(std::fabs(x), Precision<Wide>());
};
constexpr auto bessel_i1 = [](auto x) {
    using Wide = decltype(x);
    if (std::isinf(x) || x == 0) return x;
    return std::copysign(boost::math::detail::bessel_i1_imp(std::fabs(x), Precision<Wide>()), x);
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
