// Clocks and frequencies: the processor's time-stamp counter and the
// frequencies in GHz. (The timers dsecnd and second are the provider's
// LAPACK routines, forwarded.)
#include <sched.h>
#include <x86intrin.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The counter's rate, measured once against the steady clock over 5 ms.
double counter_ghz() {
    static std::atomic<double> measured{0};
    double rate = measured.load(std::memory_order_relaxed);
    if (rate > 0) return rate;
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    uint64_t ticks = __rdtsc();
    Clock::time_point now;
    do {
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(5));
    ticks = __rdtsc() - ticks;
    rate = static_cast<double>(ticks) / std::chrono::duration<double, std::nano>(now - start).count();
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

WOX_EXPORT void WOX_GET_CPU_CLOCKS(uint64_t* clocks) { *clocks = __rdtsc(); }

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
