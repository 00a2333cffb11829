// Random arguments of a range, for the vector-math accuracy tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace wox_test {

// Arguments: uniform over [low, high], or uniform in the logarithm of the
// magnitude (both ends of one sign; with `both_signs`, each sign in turn);
// `integers` rounds them to whole numbers.
struct Range {
    double low, high;
    bool logarithmic = false, both_signs = false, integers = false;
};
inline constexpr double kDoubleTiny = 0x1p-1074, kSingleTiny = 0x1p-149;
constexpr Range log_range(double low, double high) { return {low, high, true, false}; }
constexpr Range both_signs(double low, double high) { return {low, high, true, true}; }
constexpr Range integers(double low, double high) { return {low, high, false, false, true}; }

// `count` arguments of the range in precision T, its ends first.
template <typename T>
std::vector<T> arguments(const Range& range, size_t count, std::mt19937_64& engine) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<T> values{static_cast<T>(range.low), static_cast<T>(range.high)};
    const bool negative = range.high < 0;
    const double low = negative ? -range.high : range.low, high = negative ? -range.low : range.high;
    while (values.size() < count) {
        const double value = range.logarithmic
                                 ? std::exp(std::log(low) + unit(engine) * (std::log(high) - std::log(low)))
                                 : low + unit(engine) * (high - low);
        const bool flip = negative != (range.both_signs && values.size() % 2);
        values.push_back(static_cast<T>((flip ? -1 : 1) * (range.integers ? std::round(value) : value)));
    }
    return values;
}

}  // namespace wox_test
