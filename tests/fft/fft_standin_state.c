/* The one state object of the FFT stand-ins. */
#include "fft_standin.h"

__attribute__((visibility("default"))) wox_fft_standin_state wox_fft_state;
