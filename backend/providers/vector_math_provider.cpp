// Vector math's provider: the vector code chosen once, SLEEF's functions
// looked up in it, and libgomp's GOMP_parallel for long vectors.
#include "vector_math_provider.h"

#include <cpuid.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decision_trace.h"
#include "provider_sets.h"
#include "thread_settings.h"
#include "vector_services.h"

namespace wox_backend {

namespace {

// A vector code of SLEEF's: its functions' name suffix, and the doubles
// one of its vectors holds. Narrowest first.
struct VectorCode {
    const char* suffix;
    const char* label;
    int double_lanes;
};
constexpr VectorCode kCodes[] = {{"sse2", "SSE2", 2}, {"avx2", "AVX2", 4}, {"avx512f", "AVX-512", 8}};
constexpr int kCodeCount = sizeof kCodes / sizeof kCodes[0];

// Tests narrow the code with this variable (a code's suffix), to reach
// what machines without the wider code run; never wider than the processor
// runs.
constexpr const char* kNarrowingVariable = "WOX_BACKEND_TEST_VECTOR_CODE";

// The widest code the processor and the operating system run: AVX-512
// (AVX512F, the ZMM state saved), AVX2 (with FMA, which SLEEF's AVX2 code
// uses, the YMM state saved), else SSE2, which every x86-64 processor has.
int widest_code() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return 0;
    const bool fma = ecx & bit_FMA;
    unsigned saved_low, saved_high;
    __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
    if (__get_cpuid_max(0, nullptr) < 7) return 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool ymm = (saved_low & 0x6) == 0x6, zmm = (saved_low & 0xe6) == 0xe6;
    if (zmm && (ebx & bit_AVX512F)) return 2;
    if (ymm && (ebx & bit_AVX2) && fma) return 1;
    return 0;
}

std::atomic<int> chosen_code{-1};

const VectorCode& vector_code() {
    int code = chosen_code.load(std::memory_order_acquire);
    if (code >= 0) return kCodes[code];
    const int widest = widest_code();
    code = widest;
    const char* narrowed = std::getenv(kNarrowingVariable);
    for (int narrower = 0; narrowed && narrower < widest; ++narrower)
        if (std::strcmp(narrowed, kCodes[narrower].suffix) == 0) code = narrower;
    int unset = -1;
    chosen_code.compare_exchange_strong(unset, code, std::memory_order_acq_rel);
    return kCodes[chosen_code.load(std::memory_order_acquire)];
}

// Set once SLEEF could not be loaded: every routine then computes with
// libm, without trying again.
std::atomic<bool> sleef_missing{false};
// Set once the trace named SLEEF's code, which it does once SLEEF is open.
std::atomic<bool> code_traced{false};

void* sleef_function(const char* symbol) {
    if (sleef_missing.load(std::memory_order_acquire)) return nullptr;
    void* address = resolve_quietly(vector_functions, symbol);
    if (address || chosen_provider(ProviderGroup::vm)) {
        if (!code_traced.load(std::memory_order_acquire) && !code_traced.exchange(true, std::memory_order_acq_rel)) {
            const int code = static_cast<int>(&vector_code() - kCodes), widest = widest_code();
            trace_decision("vector math: SLEEF's %s code where SLEEF has a function of at most 1 ulp (%s%s)",
                           kCodes[code].label, code == widest ? "the widest the processor runs" : "narrowed by ",
                           code == widest ? "" : kNarrowingVariable);
        }
        if (!address)
            trace_decision("vector math: SLEEF has no %s: that routine computes with the C library's libm", symbol);
        return address;
    }
    if (!sleef_missing.exchange(true, std::memory_order_acq_rel)) {
        trace_decision("vector math: the C library's libm, since SLEEF (libsleef.so.3, package libsleef3) cannot be "
                       "loaded");
    }
    return nullptr;
}

// ------------------------------------------------------------ threads
using ParallelRegion = void (*)(void (*)(void*), void*, unsigned, unsigned);
std::atomic<ParallelRegion> parallel_region{nullptr};
std::atomic<bool> runtime_missing{false};
// The process in which the runtime started its threads; its forked
// children have copies of their state but not the threads.
std::atomic<pid_t> threads_started_in{0};
std::atomic<pid_t> traced_child{0};

ParallelRegion openmp_runtime() {
    if (ParallelRegion region = parallel_region.load(std::memory_order_acquire)) return region;
    if (runtime_missing.load(std::memory_order_acquire)) return nullptr;
    auto region = reinterpret_cast<ParallelRegion>(resolve_quietly(vector_threads, "GOMP_parallel"));
    if (!region) {
        if (!runtime_missing.exchange(true, std::memory_order_acq_rel))
            trace_decision("vector math computes on the calling thread: libgomp's OpenMP runtime (libgomp.so.1, "
                           "package libgomp1) cannot be loaded");
        return nullptr;
    }
    parallel_region.store(region, std::memory_order_release);
    return region;
}

}  // namespace

void describe_vector_math(char* text, size_t size) {
    const VectorCode& code = vector_code();
    char probe[64];
    std::snprintf(probe, sizeof probe, "Sleef_expd%d_u10%s", code.double_lanes, code.suffix);
    if (sleef_function(probe))
        std::snprintf(text, size, "vector math by SLEEF (%s code) where it has a function of at most 1 ulp, else by "
                      "the C library's libm", code.label);
    else
        std::snprintf(text, size, "vector math by the C library's libm (SLEEF could not be loaded)");
}

}  // namespace wox_backend

using namespace wox_backend;

extern "C" void* wox_backend_vm_function(const char* name, char precision, const char* accuracy, int* double_lanes) {
    const VectorCode& code = vector_code();
    char symbol[64];
    const int lanes = precision == 'f' ? 2 * code.double_lanes : code.double_lanes;
    std::snprintf(symbol, sizeof symbol, "Sleef_%s%c%d_%s%s", name, precision, lanes, accuracy, code.suffix);
    void* address = sleef_function(symbol);
    if (address) *double_lanes = code.double_lanes;
    return address;
}

extern "C" void* wox_backend_vm_scalar_function(const char* name, char precision, const char* accuracy) {
    if (sleef_missing.load(std::memory_order_acquire)) return nullptr;
    char symbol[64];
    std::snprintf(symbol, sizeof symbol, "Sleef_%s%c1_%spurecfma", name, precision, accuracy);
    return resolve_quietly(vector_functions, symbol);
}

extern "C" int wox_backend_vm_threads(void) { return vector_math_threads(); }

extern "C" int wox_backend_vm_parallel(void (*work)(void*), void* context, unsigned threads) {
    const pid_t self = getpid();
    const pid_t started = threads_started_in.load(std::memory_order_acquire);
    if (started != 0 && started != self) {
        if (traced_child.exchange(self, std::memory_order_relaxed) != self)
            trace_decision("vector math computes on the calling thread in this forked child: the OpenMP runtime's "
                           "threads of process %d did not survive the fork", static_cast<int>(started));
        return 0;
    }
    ParallelRegion region = openmp_runtime();
    if (!region) return 0;
    pid_t none = 0;
    if (threads_started_in.compare_exchange_strong(none, self, std::memory_order_acq_rel))
        trace_decision("vector math: long vectors share out over libgomp's OpenMP runtime, %u threads at first",
                       threads);
    region(work, context, threads, 0);
    return 1;
}
