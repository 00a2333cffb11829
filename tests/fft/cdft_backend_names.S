/* Back-end names of the cluster varargs wrappers, in the cluster-FFT core
 * stand-in: the configuration getter answers (cdft_backend.c), the others
 * only record. */
#include "recorder_macros.h"
#include "fft_recorder.h"

        WOX_RECORDING_THUNK wox_cdft_DftiCreateDescriptorDM
        WOX_RECORDING_THUNK DftiComputeForwardDM
        WOX_RECORDING_THUNK DftiComputeBackwardDM
        WOX_RECORDING_THUNK DftiSetValueDM
        WOX_FFT_RECORD_THEN_CALL wox_cdft_DftiGetValueDM, wox_fft_cluster_getter

        .section .note.GNU-stack,"",@progbits
