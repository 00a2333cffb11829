#include "thread_settings.h"

#include "decision_trace.h"
#include "provider_sets.h"

namespace wox_backend {

namespace {

// The threads the open provider of a group computes with, at most
// most_threads(); 0 while none is open, or for FFTW3 without its planner's
// thread functions.
int threads_of(ProviderGroup group) {
    ProviderHold hold;
    const ProviderCapabilities* capabilities = hold.capabilities(group);
    if (!capabilities || (fft_group(group) && !capabilities->threads.controls_threads())) return 0;
    const int threads = capabilities->threads.current();
    const int most = most_threads();
    return threads > most ? most : threads;
}

// The count vector math's long vectors share out over: the count asked for,
// else OMP_NUM_THREADS's, as OpenBLAS and libgomp take it, else every
// processor the process may run on.
WantedCount long_vector_threads(const ProviderHold& hold) {
    const WantedCount wanted = hold.thread_requests().wanted(ProviderGroup::vm_threads);
    if (wanted.threads > 0) return wanted;
    const WantedCount environment = openmp_environment_count();
    return environment.threads > 0 ? environment : WantedCount{most_threads(), "the processors the process may run on"};
}

}  // namespace

void set_thread_count(ThreadTarget target, int threads, const char* origin) {
    ProviderHold hold;
    if (!hold.thread_requests().record(target, threads, origin)) return;
    for (const GroupModel& model : kGroupModel)
        if (reaches(target, model.group)) hold.apply_thread_requests(model.group, "applied at once");
    if (reaches(target, ProviderGroup::vm_threads)) {
        const WantedCount shared = long_vector_threads(hold);
        trace_decision("vector math's long vectors: %d thread%s at most, from %s", shared.threads,
                       shared.threads == 1 ? "" : "s", shared.origin);
    }
}

int blas_threads(ProviderGroup group) { return open_provider(group) ? threads_of(group) : 0; }

int fft_plan_threads() {
    return open_provider_quietly(ProviderGroup::fftw) ? threads_of(ProviderGroup::fftw) : 0;
}

int vector_math_threads() {
    ProviderHold hold;
    return long_vector_threads(hold).threads;
}

}  // namespace wox_backend
