// OMP_NUM_THREADS read as libgomp reads it, which runs vector math's
// threads: a list of counts above 0, separated by commas, blanks around
// each, whose first is the count of the outermost level. A value libgomp
// refuses ("", "0", "-1", "4abc", "5,") it treats as unset, as OpenBLAS
// treats those both refuse. Nothing here needs a library at run time.
#pragma once

#include <climits>

namespace wox_backend {

inline bool openmp_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The first count of an OMP_NUM_THREADS value, at most INT_MAX; 0 for none
// (null) and for a value libgomp refuses.
inline int openmp_thread_count(const char* value) {
    if (!value) return 0;
    long first = 0;
    for (const char* at = value;;) {
        while (openmp_blank(*at)) ++at;
        if (*at == '+') ++at;
        long count = 0;
        const char* digits = at;
        for (; *at >= '0' && *at <= '9'; ++at) {
            const int digit = *at - '0';
            if (count > (LONG_MAX - digit) / 10) return 0;  // beyond what libgomp reads
            count = count * 10 + digit;
        }
        if (at == digits || count == 0) return 0;
        if (first == 0) first = count;
        while (openmp_blank(*at)) ++at;
        if (*at == '\0') return first > INT_MAX ? INT_MAX : static_cast<int>(first);
        if (*at != ',') return 0;
        ++at;
    }
}

}  // namespace wox_backend
