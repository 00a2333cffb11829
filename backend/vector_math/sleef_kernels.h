/* SLEEF's vector code over unit-stride arrays, one kernel per vector code,
 * precision and shape (one argument, two arguments, two results). A kernel
 * runs n elements from in[] to out[] (an output may be its input): whole
 * vectors in place, the tail through a vector padded with its last
 * argument, so that nothing past n is read or written. The lanes the C
 * library computes (struct libm_lanes) are computed again with it. A kernel
 * returns 1 when a result is a NaN from arguments that are not. */
#pragma once

#include <stdint.h>

#include "sleef_routines.h"

typedef int sleef_kernel(const struct sleef_function* f, const void* sleef, int64_t n, const void* const in[2],
                         void* const out[2], double* scratch);

/* The vectors a kernel runs at a time, and the doubles of its scratch
 * space: a block's arguments, two arrays of KERNEL_BLOCK vectors of the
 * widest code, and the tail's four vectors. The caller provides it, in its
 * own frame: a vector-aligned array of the kernel's own would be stored to
 * with aligned instructions, which the address sanitizer's frames do not
 * align for. */
#define KERNEL_BLOCK 16
enum { kKernelScratch = (2 * KERNEL_BLOCK + 4) * 8 };

struct sleef_kernels {
    sleef_kernel *one_d, *one_f, *two_d, *two_f, *pair_d, *pair_f;
};

/* The kernels of the vector code whose vectors hold `double_lanes` doubles
 * (8, 4 or 2). */
const struct sleef_kernels* sleef_kernels_for(int double_lanes);
