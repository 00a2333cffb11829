// The thread counts a program asks for, and the providers' own thread
// controls they reach: OpenBLAS's or BLIS's count for BLAS and LAPACK,
// FFTW3's planner for the FFT plans to come. Every count is recorded and
// applied under the provider lock: at once to a provider already open,
// and to one opened later as it opens, so that a setting racing a
// provider's first call is never lost. Under the sequential threading
// layer every provider is held to one thread.
#pragma once

#include "provider_sets.h"

namespace wox_backend {

// What a count is asked for: every domain without a count of its own, the
// BLAS and LAPACK providers, FFTW3's plans.
enum class ThreadTarget { all, blas, fft };

// Records a count and applies it to the providers open now. A count below
// 1 for all changes nothing; for blas or fft it removes the target's own
// count, which then follows the count for all, or without one the
// provider's count when it was opened. `origin` names the call, for the
// decision trace.
void set_thread_count(ThreadTarget target, int threads, const char* origin);

// The threads the BLAS and LAPACK provider of the group computes with
// (choosing and opening it): 1 for one without thread control, 0 when
// none can be loaded (reported as primary_library() does).
int blas_threads(ProviderGroup group);

// The threads FFTW3 gives the plans to come (opening it), 0 when FFTW3 or
// its threads library cannot be loaded.
int fft_plan_threads();

// Whether the sequential threading layer is in force.
bool sequential_layer();

// For provider_sets.cpp, holding the provider lock: `provider` has just been
// opened for the group. Applies the counts recorded so far.
void apply_thread_settings(ProviderGroup group, const char* provider);

}  // namespace wox_backend
