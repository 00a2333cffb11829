// Clocks and frequencies: the processor's time-stamp counter and the
// frequencies in GHz. (The timers dsecnd and second are the provider's
// LAPACK routines, forwarded.)
#include <sched.h>
#include <time.h>
#include <x86intrin.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// CLOCK_MONOTONIC in nanoseconds (the C library's clock: the core links no
// C++ runtime library).
int64_t monotonic_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The counter's rate, measured once against the monotonic clock over 5 ms.
double counter_ghz() {
    static std::atomic<double> measured{0};
    double rate = measured.load(std::memory_order_relaxed);
    if (rate > 0) return rate;
    constexpr int64_t kSpan = 5000000;
    const int64_t start = monotonic_nanoseconds();
    uint64_t ticks = __rdtsc();
    int64_t now;
    do {
        now = monotonic_nanoseconds();
    } while (now - start < kSpan);
    ticks = __rdtsc() - ticks;
    rate = static_cast<double>(ticks) / static_cast<double>(now - start);
    measured.store(rate, std::memory_order_relaxed);
    return rate;
}

// A frequency in kHz from a one-number file; 0 when it cannot be read.
double khz_file(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    double khz = 0;
    if (std::fscanf(file, "%lf", &khz) != 1) khz = 0;
    std::fclose(file);
    return khz;
}

// The "cpu MHz" of processor `cpu` in /proc/cpuinfo; 0 when absent.
double cpuinfo_mhz(int cpu) {
    std::FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (!file) return 0;
    char line[512];
    int processor = -1;
    double mhz = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "processor : %d", &processor) == 1) continue;
        if (processor == cpu && std::strncmp(line, "cpu MHz", 7) == 0) {
            const char* colon = std::strchr(line, ':');
            if (colon && std::sscanf(colon + 1, "%lf", &mhz) == 1) break;
        }
    }
    std::fclose(file);
    return mhz;
}

}  // namespace

// Nothing is stored through a null pointer.
WOX_EXPORT void WOX_GET_CPU_CLOCKS(uint64_t* clocks) {
    if (clocks) *clocks = __rdtsc();
}

// The rate of WOX_Get_Cpu_Clocks.
WOX_EXPORT double WOX_GET_CLOCKS_FREQUENCY(void) { return counter_ghz(); }

// The current frequency of the processor the caller runs on, as the
// kernel reports it; the counter's rate where it reports none.
WOX_EXPORT double WOX_GET_CPU_FREQUENCY(void) {
    int cpu = sched_getcpu();
    if (cpu >= 0) {
        char path[128];
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/cpufreq/scaling_cur_freq", cpu);
        if (double khz = khz_file(path); khz > 0) return khz / 1e6;
        if (double mhz = cpuinfo_mhz(cpu); mhz > 0) return mhz / 1e3;
    }
    return counter_ghz();
}

// The highest frequency the kernel reports for processor 0; the counter's
// rate where it reports none.
WOX_EXPORT double WOX_GET_MAX_CPU_FREQUENCY(void) {
    if (double khz = khz_file("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"); khz > 0) return khz / 1e6;
    return counter_ghz();
}
