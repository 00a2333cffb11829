/* Back-end names of the DFTI varargs wrappers, in the interface-layer
 * stand-in: the creation routines make a descriptor (dfti_backend.c), the
 * others only record. */
#include "recorder_macros.h"
#include "fft_recorder.h"

        WOX_RECORDING_THUNK DftiSetValue
        WOX_RECORDING_THUNK DftiGetValue
        WOX_RECORDING_THUNK DftiComputeForward
        WOX_RECORDING_THUNK DftiComputeBackward
        WOX_FFT_RECORD_THEN_CALL DftiCreateDescriptor, wox_fft_create
        WOX_FFT_RECORD_THEN_CALL DftiCreateDescriptor_d_1d, wox_fft_create_1d
        WOX_FFT_RECORD_THEN_CALL DftiCreateDescriptor_s_1d, wox_fft_create_1d
        WOX_FFT_RECORD_THEN_CALL DftiCreateDescriptor_d_md, wox_fft_create_md
        WOX_FFT_RECORD_THEN_CALL DftiCreateDescriptor_s_md, wox_fft_create_md

        .section .note.GNU-stack,"",@progbits
