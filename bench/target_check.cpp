// The verdicts the benchmarks print beside their targets, at and around
// the bounds and where rounding to the printed digits decides, and the exit
// status a missed one gives the program.
#include <cmath>
#include <cstdio>
#include <string>

#include "bench_target.h"

int main() {
    struct Case {
        double value;
        const char* unit;
        Bound bound;
        double limit;
        const char* expected;
    };
    const Case cases[] = {
        {1.032, "x", Bound::at_most, 1.05, "1.032x (target <= 1.05x: met)"},
        {1.05, "x", Bound::at_most, 1.05, "1.050x (target <= 1.05x: met)"},
        {1.0504, "x", Bound::at_most, 1.05, "1.050x (target <= 1.05x: met)"},
        {1.0506, "x", Bound::at_most, 1.05, "1.051x (target <= 1.05x: missed)"},
        {1.2, "x", Bound::at_most, 1.15, "1.200x (target <= 1.15x: missed)"},
        {0.734, " ms", Bound::below, 2, "0.734 ms (target < 2 ms: met)"},
        {1.999, " ms", Bound::below, 2, "1.999 ms (target < 2 ms: met)"},
        {1.9996, " ms", Bound::below, 2, "2.000 ms (target < 2 ms: missed)"},
        {2.0, " ms", Bound::below, 2, "2.000 ms (target < 2 ms: missed)"},
        {NAN, "x", Bound::at_most, 1.05, "nanx (target <= 1.05x: missed)"},
        {0.991, "x", Bound::at_least, 0.97, "0.991x (target >= 0.97x: met)"},
        {0.97, "x", Bound::at_least, 0.97, "0.970x (target >= 0.97x: met)"},
        {0.96951, "x", Bound::at_least, 0.97, "0.970x (target >= 0.97x: met)"},
        {0.9694, "x", Bound::at_least, 0.97, "0.969x (target >= 0.97x: missed)"},
        {NAN, "x", Bound::at_least, 0.97, "nanx (target >= 0.97x: missed)"},
    };
    int failures = 0;
    for (const Case& c : cases) {
        any_target_missed() = false;
        const std::string got = against_target(c.value, c.unit, c.bound, c.limit);
        if (got != c.expected) {
            std::printf("FAIL: %g gave [%s], expected [%s]\n", c.value, got.c_str(), c.expected);
            ++failures;
        }
        // A missed verdict, and only that, makes the program's exit status say so.
        const bool missed = std::string(c.expected).find(": missed)") != std::string::npos;
        if (targets_status() != (missed ? kTargetMissedStatus : 0)) {
            std::printf("FAIL: %g: exit status %d after [%s]\n", c.value, targets_status(), c.expected);
            ++failures;
        }
    }
    if (failures) return 1;
    std::printf("verdicts: all cases passed\n");
    return 0;
}
