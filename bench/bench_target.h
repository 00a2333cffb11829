// A measured value beside its target and the verdict, as the benchmarks
// print them: "1.032x (target <= 1.05x: met)", "2.417 ms (target < 2 ms: missed)".
// The verdict judges the value as printed (three decimals), so that a line
// never shows "missed" beside a value that reads as within the target.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

enum class Bound { below, at_most };

inline std::string against_target(double value, const char* unit, Bound bound, double limit) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.3f", value);
    const double as_shown = std::strtod(shown, nullptr);
    const bool met = bound == Bound::below ? as_shown < limit : as_shown <= limit;
    char line[192];
    std::snprintf(line, sizeof line, "%s%s (target %s %g%s: %s)", shown, unit, bound == Bound::below ? "<" : "<=",
                  limit, unit, met ? "met" : "missed");
    return line;
}
