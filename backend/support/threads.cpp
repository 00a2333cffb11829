// Thread control: the counts a program asks for, per domain, onto the
// providers' own thread controls and vector math's count
// (thread_settings.h); the settings no provider takes (dynamic adjustment,
// stripes), stored and returned; and FFTW3's own setters, held to the
// processors the process may run on, and to one thread under the
// sequential layer.
#include <atomic>

#include "provider_sets.h"
#include "thread_settings.h"
#include "wox_rt_support.h"

#define WOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace wox_backend {

namespace {

std::atomic<int> dynamic_adjustment{1};
std::atomic<int> stripes{0};

// The count FFTW3's setters pass on.
int plan_threads(int asked) { return sequential_layer() ? 1 : bounded_threads(asked); }

// FFTW3's thread setter of the plans to come.
void plan_with_threads(ProviderFamily family, const char* name, int threads) {
    if (auto setter = reinterpret_cast<void (*)(int)>(resolve(family, name, name))) setter(plan_threads(threads));
}
void plan_with_threads_by_reference(ProviderFamily family, const char* name, const int* threads) {
    if (!threads) return;
    int count = plan_threads(*threads);
    if (auto setter = reinterpret_cast<void (*)(const int*)>(resolve(family, name, name))) setter(&count);
}

int domain_threads(int domain) {
    switch (domain) {
        case WOX_DOMAIN_ALL:
        case WOX_DOMAIN_BLAS: return blas_threads(group_of_interface_layer());
        case WOX_DOMAIN_FFT: return fft_plan_threads();
        case WOX_DOMAIN_VML: return vector_math_threads();
        default: return 0;
    }
}

void set_domain_threads(int threads, int domain, const char* origin) {
    switch (domain) {
        case WOX_DOMAIN_ALL: set_thread_count(ThreadTarget::all, threads, origin); break;
        case WOX_DOMAIN_BLAS: set_thread_count(ThreadTarget::blas, threads, origin); break;
        case WOX_DOMAIN_FFT: set_thread_count(ThreadTarget::fft, threads, origin); break;
        case WOX_DOMAIN_VML: set_thread_count(ThreadTarget::vector_math, threads, origin); break;
        default: break;  // no sparse solver is served
    }
}

// Every provider of this stack keeps one count for the whole process:
// a count of the calling thread's own is refused, and none is ever in
// force.
int set_local_threads(int threads) { return threads == 0 ? 0 : WOX_THREADS_LOCAL_NOT_HONOURED; }

void set_stripes(int count) {
    if (count >= 0) stripes.store(count, std::memory_order_relaxed);
}

// The value a by-reference form was given; a null pointer reads as -1,
// which no setter takes and no getter knows, so that it changes nothing.
int given(const int* value) { return value ? *value : -1; }

}  // namespace

}  // namespace wox_backend

using namespace wox_backend;

// The threads the provider of the interface layer's integer width computes
// with; 0 when it cannot be loaded (reported) and an exit handler returned.
WOX_EXPORT int WOX_GET_MAX_THREADS(void) { return blas_threads(group_of_interface_layer()); }

// A count below 1 changes nothing.
WOX_EXPORT void WOX_Set_Num_Threads(int threads) {
    set_thread_count(ThreadTarget::all, threads, "WOX_Set_Num_Threads");
}
WOX_EXPORT void WOX_SET_NUM_THREADS(const int* threads) {
    set_thread_count(ThreadTarget::all, given(threads), "WOX_SET_NUM_THREADS");
}

WOX_EXPORT int WOX_Set_Num_Threads_Local(int threads) { return set_local_threads(threads); }
WOX_EXPORT int WOX_SET_NUM_THREADS_LOCAL(const int* threads) { return set_local_threads(given(threads)); }

WOX_EXPORT int WOX_Domain_Get_Max_Threads(int domain) { return domain_threads(domain); }
WOX_EXPORT int WOX_DOMAIN_GET_MAX_THREADS(const int* domain) { return domain_threads(given(domain)); }

WOX_EXPORT void WOX_Domain_Set_Num_Threads(int threads, int domain) {
    set_domain_threads(threads, domain, "WOX_Domain_Set_Num_Threads");
}
WOX_EXPORT void WOX_DOMAIN_SET_NUM_THREADS(const int* threads, const int* domain) {
    set_domain_threads(given(threads), given(domain), "WOX_DOMAIN_SET_NUM_THREADS");
}

WOX_EXPORT int WOX_GET_DYNAMIC(void) { return dynamic_adjustment.load(std::memory_order_relaxed); }
WOX_EXPORT void WOX_Set_Dynamic(int dynamic) { dynamic_adjustment.store(dynamic != 0, std::memory_order_relaxed); }
WOX_EXPORT void WOX_SET_DYNAMIC(const int* dynamic) {
    if (dynamic) WOX_Set_Dynamic(*dynamic);
}

WOX_EXPORT int WOX_GET_NUM_STRIPES(void) { return stripes.load(std::memory_order_relaxed); }
WOX_EXPORT void WOX_Set_Num_Stripes(int count) { set_stripes(count); }
WOX_EXPORT void WOX_SET_NUM_STRIPES(const int* count) { set_stripes(given(count)); }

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
