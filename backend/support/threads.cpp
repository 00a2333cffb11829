// Thread control: the thread-count query and setters onto the provider's
// own thread control (OpenBLAS's or BLIS's; a provider without one computes
// on the calling thread). Under the sequential threading layer every
// provider is held to one thread and the setters leave it so; so is FFTW3,
// whose plans get one thread whatever the program asks.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>

#include "provider_sets.h"

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace wox_backend {

namespace {

struct ThreadControl {
    int (*openblas_get)(void) = nullptr;
    void (*openblas_set)(int) = nullptr;
    int64_t (*blis_get)(void) = nullptr;
    void (*blis_set)(int64_t) = nullptr;

    explicit ThreadControl(void* provider) {
        if (!provider) return;
        openblas_get = reinterpret_cast<int (*)(void)>(dlsym(provider, "openblas_get_num_threads"));
        openblas_set = reinterpret_cast<void (*)(int)>(dlsym(provider, "openblas_set_num_threads"));
        blis_get = reinterpret_cast<int64_t (*)(void)>(dlsym(provider, "bli_thread_get_num_threads"));
        blis_set = reinterpret_cast<void (*)(int64_t)>(dlsym(provider, "bli_thread_set_num_threads"));
    }
    // The threads the provider computes with; 1 without thread control.
    int get() const {
        int64_t threads = 1;
        if (openblas_get && openblas_set) {
            threads = openblas_get();
        } else if (blis_get && blis_set) {
            threads = blis_get();  // -1 while nothing was set: one thread
        }
        return threads < 1 ? 1 : static_cast<int>(threads);
    }
    void set(int threads) const {
        if (openblas_get && openblas_set) {
            openblas_set(threads);
        } else if (blis_get && blis_set) {
            blis_set(threads);
        }
    }
};

// The count the program asked for, applied to providers opened later; 0
// while it asked for none.
std::atomic<int> requested{0};

bool sequential_layer() {
    auto ask = reinterpret_cast<int (*)(void)>(dlsym(RTLD_DEFAULT, "wox_backend_layer_is_sequential"));
    return ask && ask() != 0;
}

// FFTW3's thread setter of the plans to come, with one thread under the
// sequential layer.
void plan_with_threads(ProviderFamily family, const char* name, int threads) {
    if (auto setter = reinterpret_cast<void (*)(int)>(resolve(family, name, name)))
        setter(sequential_layer() ? 1 : threads);
}
void plan_with_threads_by_reference(ProviderFamily family, const char* name, const int* threads) {
    int count = sequential_layer() ? 1 : *threads;
    if (auto setter = reinterpret_cast<void (*)(const int*)>(resolve(family, name, name))) setter(&count);
}

void set_threads(int threads) {
    if (threads < 1 || sequential_layer()) return;
    requested.store(threads);
    for (ProviderGroup group : {ProviderGroup::lp64, ProviderGroup::ilp64})
        if (chosen_provider(group)) ThreadControl(primary_library(group)).set(threads);
}

}  // namespace

void provider_opened(ProviderGroup, void* primary) {
    ThreadControl control(primary);
    if (sequential_layer()) {
        control.set(1);
    } else if (int threads = requested.load(); threads > 0) {
        control.set(threads);
    }
}

}  // namespace wox_backend

using namespace wox_backend;

// The threads the provider of the interface layer's integer width computes
// with; 0 when it cannot be loaded (reported) and an exit handler returned.
WOX_EXPORT int WOX_GET_MAX_THREADS(void) {
    void* provider = primary_library(group_of_interface_layer());
    return provider ? ThreadControl(provider).get() : 0;
}

// A count below 1 changes nothing.
WOX_EXPORT void WOX_Set_Num_Threads(int threads) { set_threads(threads); }
WOX_EXPORT void WOX_SET_NUM_THREADS(const int* threads) { set_threads(*threads); }

WOX_EXPORT void fftw_plan_with_nthreads(int threads) {
    plan_with_threads(fftw_double, "fftw_plan_with_nthreads", threads);
}
WOX_EXPORT void fftwf_plan_with_nthreads(int threads) {
    plan_with_threads(fftw_single, "fftwf_plan_with_nthreads", threads);
}
WOX_EXPORT void dfftw_plan_with_nthreads_(const int* threads) {
    plan_with_threads_by_reference(fftw_double, "dfftw_plan_with_nthreads_", threads);
}
WOX_EXPORT void sfftw_plan_with_nthreads_(const int* threads) {
    plan_with_threads_by_reference(fftw_single, "sfftw_plan_with_nthreads_", threads);
}
