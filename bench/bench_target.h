// A measured value beside its target and the verdict, as the benchmarks
// print them: "1.032x (target <= 1.05x: met)", "2.417 ms (target < 2 ms: missed)",
// "0.991x (target >= 0.97x: met)".
// The verdict judges the value as printed (three decimals), so that a line
// never shows "missed" beside a value that reads as within the target.
// A program that printed a missed target ends with targets_status(), so
// that scripts/bench.sh can tell a miss from a program that failed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

enum class Bound { below, at_most, at_least };

// The exit status of a benchmark program that ran but missed a target.
constexpr int kTargetMissedStatus = 3;

inline bool& any_target_missed() {
    static bool missed = false;
    return missed;
}

inline int targets_status() { return any_target_missed() ? kTargetMissedStatus : 0; }

inline std::string against_target(double value, const char* unit, Bound bound, double limit) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.3f", value);
    const double as_shown = std::strtod(shown, nullptr);
    const bool met = bound == Bound::below     ? as_shown < limit
                     : bound == Bound::at_most ? as_shown <= limit
                                               : as_shown >= limit;
    if (!met) any_target_missed() = true;
    const char* relation = bound == Bound::below ? "<" : bound == Bound::at_most ? "<=" : ">=";
    char line[192];
    std::snprintf(line, sizeof line, "%s%s (target %s %g%s: %s)", shown, unit, relation, limit, unit,
                  met ? "met" : "missed");
    return line;
}
