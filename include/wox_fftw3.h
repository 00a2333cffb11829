/* The FFTW3 interface's own data and allocation functions in libwox_rt: the
 * support record, the plan record that its constructor builds, the
 * allocation functions and the version strings. The FFTW3 C and Fortran
 * entries themselves pass every call to the back end's routine of the same
 * name. */
#ifndef WOX_FFTW3_H
#define WOX_FFTW3_H

#include <stddef.h>
#include <stdint.h>

/* Where <fftw3.h> is installed it comes first, so that the complex element
 * type is chosen once, by its rule, whichever of the two headers a program
 * includes first. */
#ifdef __has_include
#if __has_include(<fftw3.h>)
#include <fftw3.h>
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WOX_API
#define WOX_API __attribute__((visibility("default")))
#endif

struct wox_fftw3_plan_record;

/* The support record (40 bytes). Only default_alignment is read by the
 * library, at every allocation; new_plan_hook holds the plan constructor. */
typedef struct wox_fftw3_support {
    int32_t setting_a;                                   /* 0 */
    int32_t setting_b;                                   /* 1 */
    uint64_t setting_c;                                  /* 0 */
    int64_t setting_d;                                   /* 1 */
    struct wox_fftw3_plan_record* (*new_plan_hook)(void);
    int32_t default_alignment;                           /* 64 */
    int32_t reserved;                                    /* 0 */
} wox_fftw3_support;

/* A plan record (96 bytes), made by new_plan_hook through fftw_malloc and
 * released by destroy_hook: the buffers with fftw_free, the descriptor with
 * DftiFreeDescriptor, then the record itself. */
typedef struct wox_fftw3_plan_record {
    void* descriptor;
    void* private_a;
    void* private_b;
    void* private_c;
    void* private_d;
    void* buffer_a;
    void* buffer_b;
    void* buffer_c;
    void* private_e;
    void (*destroy_hook)(struct wox_fftw3_plan_record* record);
    void* private_f;
    void* private_g;
} wox_fftw3_plan_record;

WOX_API extern wox_fftw3_support fftw3_wox;

WOX_API extern const char fftw_version[];
WOX_API extern const char fftwf_version[];
WOX_API extern const char fftw_cc[];
WOX_API extern const char fftwf_cc[];
WOX_API extern const char fftw_codelet_optim[];
WOX_API extern const char fftwf_codelet_optim[];

/* The complex element types: fftw_complex and fftwf_complex of <fftw3.h>,
 * or, without it, the types its rule gives (the C99 complex type when
 * <complex.h> came first, two reals otherwise). */
#ifdef FFTW3_H
typedef fftw_complex wox_fftw_complex;
typedef fftwf_complex wox_fftwf_complex;
#elif !defined(FFTW_NO_Complex) && defined(_Complex_I) && defined(complex) && defined(I)
typedef double _Complex wox_fftw_complex;
typedef float _Complex wox_fftwf_complex;
#else
typedef double wox_fftw_complex[2];
typedef float wox_fftwf_complex[2];
#endif

/* Aligned arrays of n elements through WOX_malloc with the record's
 * default_alignment; null when n elements do not fit in 64 bits of bytes. */
WOX_API wox_fftw_complex* fftw_alloc_complex(size_t n);
WOX_API double* fftw_alloc_real(size_t n);
WOX_API wox_fftwf_complex* fftwf_alloc_complex(size_t n);
WOX_API float* fftwf_alloc_real(size_t n);

WOX_API void* fftw_malloc(size_t size);
WOX_API void fftw_free(void* pointer);
WOX_API void* fftwf_malloc(size_t size);
WOX_API void fftwf_free(void* pointer);

#ifdef __cplusplus
}
#endif

#endif
