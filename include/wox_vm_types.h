/* Types and constants of the vector-math interface of libwox_rt: the
 * integers of the counts, the complex elements, the mode word, the error
 * status and the error callback. Included by wox_vm.h, which declares the
 * routines. */
#ifndef WOX_VM_TYPES_H
#define WOX_VM_TYPES_H

#include <stdint.h>

/* The counts, increments, masks and indices of the plain forms (vdSin,
 * vmdSin), read at the width of the interface layer loaded: 32-bit, or
 * 64-bit for a program that defines WOX_VM_ILP64 and runs under a 64-bit
 * integer layer (WOX_INTERFACE_LAYER=ILP64). */
#ifdef WOX_VM_ILP64
typedef int64_t wox_vm_int;
#else
typedef int32_t wox_vm_int;
#endif

/* Complex elements and scalars: the C99 types in C, std::complex in C++
 * (the same layout, passed by value in the same registers). */
#ifdef __cplusplus
#include <complex>
typedef std::complex<float> wox_vm_complex8;
typedef std::complex<double> wox_vm_complex16;
#else
typedef float _Complex wox_vm_complex8;
typedef double _Complex wox_vm_complex16;
#endif

/* The mode word: set for the calling thread by vmlSetMode, for one call by
 * a mode form (vmdSin(n, a, r, mode)), read by vmlGetMode. The open back end
 * keeps it and hands it back; it computes alike under every mode, each
 * function at its one accuracy (SLEEF's functions of at most 1 ulp, or the
 * C library's). A thread starts with the default mode. */
typedef uint32_t wox_vm_mode;
#define WOX_VM_MODE_DEFAULT 0u

/* The error status (vmlGetErrStatus), kept per thread: no error, or a
 * domain error, which a real routine reports when it gives a NaN for
 * arguments that are no NaN (the logarithm or square root of a negative
 * number, acos(2), inf - inf). It stays until set or cleared. */
#define WOX_VM_STATUS_OK 0
#define WOX_VM_STATUS_DOMAIN_ERROR 1

/* The error callback: kept per thread and handed back by the services; the
 * open back end never calls it. */
typedef int (*wox_vm_error_callback)(void* context);

#endif
