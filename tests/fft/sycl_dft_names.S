/* Back-end names of the offload compute wrappers, in the device FFT stand-in. */
#include "recorder_macros.h"

        WOX_RECORDING_THUNK wox_DftiComputeForward_omp_offload
        WOX_RECORDING_THUNK wox_DftiComputeBackward_omp_offload

        .section .note.GNU-stack,"",@progbits
