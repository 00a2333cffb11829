// The FFTW3 allocation functions: n elements through WOX_malloc, aligned as
// the support record's default_alignment says at the time of the call. Both
// the record and WOX_malloc are reached through their exported names.
#include <cstdint>

#include "wox_fftw3.h"
#include "wox_rt_support.h"

namespace {

void* allocate(size_t count, size_t element_size) {
    size_t bytes;
    // A byte count beyond 64 bits cannot be asked for: no call.
    if (__builtin_mul_overflow(count, element_size, &bytes)) return nullptr;
    return WOX_malloc(bytes, fftw3_wox.default_alignment);
}

}  // namespace

extern "C" {

WOX_API wox_fftw_complex* fftw_alloc_complex(size_t n) {
    return static_cast<wox_fftw_complex*>(allocate(n, 16));
}
WOX_API double* fftw_alloc_real(size_t n) { return static_cast<double*>(allocate(n, 8)); }
WOX_API wox_fftwf_complex* fftwf_alloc_complex(size_t n) {
    return static_cast<wox_fftwf_complex*>(allocate(n, 8));
}
WOX_API float* fftwf_alloc_real(size_t n) { return static_cast<float*>(allocate(n, 4)); }

}  // extern "C"
