// The thread counts a program asks for, onto the providers' own thread
// controls: OpenBLAS's or BLIS's count for BLAS and LAPACK, FFTW3's planner
// for the FFT plans to come. Every count is held to the processors the
// process may run on, recorded and applied under the provider lock: at once
// to a provider already open, and to one opened later as it opens
// (provider_sets.h), so that a setting racing a provider's first call is
// never lost. Under the sequential threading layer every provider is held
// to one thread.
#pragma once

#include "provider_model.h"
#include "thread_requests.h"

namespace wox_backend {

// Records a count and applies it to the providers open now. A count below
// 1 for all changes nothing; for blas or fft it removes the target's own
// count, which then follows the count for all, or without one the
// provider's count when it was opened. `origin` names the call, for the
// decision trace.
void set_thread_count(ThreadTarget target, int threads, const char* origin);

// The threads the BLAS and LAPACK provider of the group computes with
// (choosing and opening it), at most most_threads(): 1 for one without
// thread control, 0 when none can be loaded (reported as resolve() does).
int blas_threads(ProviderGroup group);

// The threads FFTW3 gives the plans to come (opening it), at most
// most_threads(); 0 when FFTW3 or its threads library cannot be loaded.
int fft_plan_threads();

// The threads a long vector may share: the count asked for vector math, or
// for all domains, else OMP_NUM_THREADS's first, held to most_threads(),
// else most_threads(); 1 under the sequential layer.
int vector_math_threads();

}  // namespace wox_backend
