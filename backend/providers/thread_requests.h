// The thread counts a program asks for (through the setters, and for vector
// math through OMP_NUM_THREADS too), and the bound every count is held to. The record is kept with the provider state and read and changed under
// the provider lock (provider_sets.h): a count asked for before a provider
// opens is applied as it opens, one asked for later at once.
#pragma once

#include "provider_model.h"

namespace wox_backend {

// What a count is asked for: every domain without a count of its own, the
// BLAS and LAPACK providers, FFTW3's plans, vector math's long vectors.
enum class ThreadTarget { all, blas, fft, vector_math };

// The domain whose own count the provider of `group` takes.
ThreadTarget domain_of(ProviderGroup group);

// Whether a count asked for `target` reaches the providers of `group`.
bool reaches(ThreadTarget target, ProviderGroup group);

// A count a group's provider must compute with, and the call that asked for
// it; threads 0 when nothing asks for one.
struct WantedCount {
    int threads = 0;
    const char* origin = nullptr;
};

class ThreadRequests {
   public:
    // Records a count, held to most_threads(). A count below 1 for all
    // changes nothing (false); for another target it removes the target's
    // own count, which then follows the count for all.
    bool record(ThreadTarget target, int threads, const char* origin);

    // The count the group's provider must compute with: 1 under the
    // sequential threading layer, else its domain's own count, else the
    // count for all.
    WantedCount wanted(ProviderGroup group) const;

   private:
    WantedCount counts_[static_cast<int>(ThreadTarget::vector_math) + 1];  // by target
};

// The count OMP_NUM_THREADS asks for (its first, read once, as libgomp
// reads it: openmp_environment.h), held to most_threads(); threads 0 where
// it is unset or holds a value libgomp refuses.
WantedCount openmp_environment_count();

// The most threads a count may ask for, as OpenBLAS bounds its own: the
// processors this process may run on (sched_getaffinity), at least 1.
int most_threads();

// A count held to most_threads(); a count below 1 stays as it is.
int bounded_threads(int threads);

// Whether the sequential threading layer is in force.
bool sequential_layer();

}  // namespace wox_backend
