// Helpers shared by the ABI tests: the reply the recording back end gives,
// and silencing the resolver's messages.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "abi_call.h"
#include "wox_record.h"

namespace wox_test {

// Sets the result registers the recording back end returns next, all
// distinct words drawn from `seed`.
inline void set_reply(uint64_t seed) {
    uint64_t state = seed ^ 0x5555;
    wox_last_call.reply_rax = mix(state);
    wox_last_call.reply_rdx = mix(state);
    for (int half = 0; half < 2; ++half) {
        uint64_t a = mix(state), b = mix(state);
        std::memcpy(wox_last_call.reply_xmm0 + 8 * half, &a, 8);
        std::memcpy(wox_last_call.reply_xmm1 + 8 * half, &b, 8);
    }
}

// Silences standard output (the resolver's messages) for a scope.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

}  // namespace wox_test
