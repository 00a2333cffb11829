// Errors in ulps against MPFR, the reference of the vector-math accuracy
// tests: a value of 128 bits, and the distance of a double or float result
// from it in units of the last place, decided exactly where it is near 1.
#pragma once

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace wox_test {

inline constexpr mpfr_prec_t kReferenceBits = 128;

class Mpfr {
   public:
    explicit Mpfr(mpfr_prec_t bits = kReferenceBits) { mpfr_init2(value_, bits); }
    ~Mpfr() { mpfr_clear(value_); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_ptr get() { return value_; }

   private:
    mpfr_t value_;
};

// |got - want| in units of the last place of want in T (those of the
// smallest subnormal below the normal range). A result that rounds to an
// infinity must be that infinity, or the largest finite value of its sign;
// a NaN must be a NaN. Decided exactly where it is near 1: the neighbour of
// x on the wrong side of f(x) ~ x is 1 + 2^-50 ulp off (returned as the
// double after 1).
template <typename T>
double ulp_error(T got, mpfr_ptr want) {
    if (mpfr_nan_p(want)) return std::isnan(got) ? 0 : INFINITY;
    if (std::isnan(got)) return INFINITY;
    const double rounded = sizeof(T) == sizeof(double) ? mpfr_get_d(want, MPFR_RNDN) : mpfr_get_flt(want, MPFR_RNDN);
    if (std::isinf(rounded)) {
        if (got == static_cast<T>(rounded)) return 0;
        const bool largest =
            std::fabs(got) == std::numeric_limits<T>::max() && std::signbit(got) == std::signbit(rounded);
        return largest ? 1 : INFINITY;
    }
    if (std::isinf(got)) return INFINITY;
    constexpr int digits = std::numeric_limits<T>::digits, lowest = std::numeric_limits<T>::min_exponent;
    const long exponent = mpfr_zero_p(want) ? lowest : std::max<long>(mpfr_get_exp(want), lowest);
    Mpfr difference(2 * kReferenceBits);
    mpfr_set_d(difference.get(), static_cast<double>(got), MPFR_RNDN);
    mpfr_sub(difference.get(), difference.get(), want, MPFR_RNDN);
    mpfr_abs(difference.get(), difference.get(), MPFR_RNDN);
    mpfr_mul_2si(difference.get(), difference.get(), digits - exponent, MPFR_RNDN);  // in ulps, exactly
    const double error = mpfr_get_d(difference.get(), MPFR_RNDU);
    return error == 1 && mpfr_cmp_ui(difference.get(), 1) > 0 ? std::nextafter(1.0, 2.0) : error;
}

}  // namespace wox_test
