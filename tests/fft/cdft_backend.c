/* C part of the FFT cluster-core stand-in: the configuration getter, which
 * records what it was asked and answers as the test says. */
#include "fft_standin.h"

#define HIDDEN __attribute__((visibility("hidden")))

HIDDEN int64_t wox_fft_cluster_getter(void* handle, int64_t parameter, int32_t* answer) {
    wox_fft_state.getter_calls++;
    wox_fft_state.getter_handle = handle;
    wox_fft_state.getter_parameter = (uint64_t)parameter;
    wox_fft_state.getter_address = answer;
    if (answer) wox_fft_state.getter_answer_on_entry = *answer;
    if (wox_fft_state.getter_writes && answer) *answer = wox_fft_state.getter_answer;
    return wox_fft_state.getter_status;
}
