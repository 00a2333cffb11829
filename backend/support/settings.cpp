// The settings the open back end answers without a provider taking them:
// instruction sets, reproducibility, verbose mode, the environment mode
// (the entry library's own) and the cluster (MPI) layer. Each says
// plainly what it cannot honour; the constants are wox_rt_support.h's. A
// by-reference form given a null pointer returns the status of a value it
// does not take.
#include <atomic>
#include <cstdint>

#include "entry_library.h"
#include "wox_rt_support.h"

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kCbwrBranches[] = {WOX_CBWR_AUTO, WOX_CBWR_COMPATIBLE, WOX_CBWR_SSE4_2, WOX_CBWR_AVX, WOX_CBWR_AVX2,
                                 WOX_CBWR_AVX512};

// The setting in force: only WOX_CBWR_OFF is ever taken.
std::atomic<int> cbwr_setting{WOX_CBWR_OFF};

int cbwr_set(int setting) {
    const int branch = setting & ~WOX_CBWR_STRICT;
    if (setting == WOX_CBWR_OFF) {
        cbwr_setting.store(setting, std::memory_order_relaxed);
        return WOX_CBWR_SUCCESS;
    }
    for (int known : kCbwrBranches)
        if (branch == known) return WOX_CBWR_ERR_UNSUPPORTED;
    return WOX_CBWR_ERR_INVALID_SETTING;
}

int cbwr_get(int option) {
    const int setting = cbwr_setting.load(std::memory_order_relaxed);
    if (option == WOX_CBWR_ALL) return setting;
    if (option == WOX_CBWR_BRANCH) return setting & ~WOX_CBWR_STRICT;
    return WOX_CBWR_ERR_INVALID_OPTION;
}

int enable_instructions(int) { return WOX_INSTRUCTIONS_NOT_HONOURED; }

// Verbose mode is off, and stays so.
int verbose(int mode) {
    if (mode == WOX_VERBOSE_OFF) return WOX_VERBOSE_OFF;
    return mode == WOX_VERBOSE_ON ? WOX_VERBOSE_NOT_HONOURED : WOX_VERBOSE_INVALID;
}

int environment_mode(int mode) {
    if (mode == WOX_ENV_MODE_IGNORE) {
        wox_backend::entry::set_environment_mode(WOX_ENV_MODE_IGNORE);
    } else if (mode != WOX_ENV_MODE_QUERY) {
        return WOX_ENV_MODE_INVALID;
    }
    return wox_backend::entry::environment_mode() > 0 ? WOX_ENV_MODE_IGNORE : WOX_ENV_MODE_READ;
}

}  // namespace

WOX_EXPORT int WOX_Enable_Instructions(int instructions) { return enable_instructions(instructions); }
WOX_EXPORT int WOX_ENABLE_INSTRUCTIONS(const int* instructions) {
    return instructions ? enable_instructions(*instructions) : WOX_INSTRUCTIONS_NOT_HONOURED;
}

WOX_EXPORT int WOX_CBWR_Set(int setting) { return cbwr_set(setting); }
WOX_EXPORT int WOX_CBWR_SET(const int* setting) { return setting ? cbwr_set(*setting) : WOX_CBWR_ERR_INVALID_SETTING; }
WOX_EXPORT int WOX_CBWR_Get(int option) { return cbwr_get(option); }
WOX_EXPORT int WOX_CBWR_GET(const int* option) { return option ? cbwr_get(*option) : WOX_CBWR_ERR_INVALID_OPTION; }
WOX_EXPORT int WOX_CBWR_GET_AUTO_BRANCH(void) { return WOX_CBWR_OFF; }

WOX_EXPORT int WOX_Verbose(int mode) { return verbose(mode); }
WOX_EXPORT int WOX_VERBOSE(const int* mode) { return mode ? verbose(*mode) : WOX_VERBOSE_INVALID; }
WOX_EXPORT int WOX_Verbose_Output_File(const char*) { return WOX_VERBOSE_NOT_HONOURED; }
WOX_EXPORT int WOX_VERBOSE_OUTPUT_FILE(const char*) { return WOX_VERBOSE_NOT_HONOURED; }
WOX_EXPORT void wox_serv_iface_print_verbose_info(int, const char*, double) {}

WOX_EXPORT int WOX_Set_Env_Mode(int mode) { return environment_mode(mode); }
WOX_EXPORT int WOX_SET_ENV_MODE(const int* mode) { return mode ? environment_mode(*mode) : WOX_ENV_MODE_INVALID; }

WOX_EXPORT int WOX_Set_mpi(int, const char*) { return WOX_MPI_NOT_SERVED; }
WOX_EXPORT int WOX_SET_MPI(const int*, const char*) { return WOX_MPI_NOT_SERVED; }
WOX_EXPORT void* wox_serv_get_mpi_wrappers(void) { return nullptr; }
