/* Vector math's provider (providers/vector_math_provider.cpp) as the
 * core's vector engine uses it: SLEEF's functions in the vector code chosen
 * for the processor, and the threads that share a long vector. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* SLEEF's function `name` ("exp") of accuracy `accuracy` ("u10", "u05"),
 * in double ('d') or single ('f') precision, in the widest vector code the
 * processor runs (chosen at the first call, which opens SLEEF): its
 * address, with *double_lanes set to the doubles one of its vectors holds
 * (8 for AVX-512, 4 for AVX2, 2 for SSE2); null where SLEEF cannot be
 * loaded or lacks the function. */
void* wox_backend_vm_function(const char* name, char precision, const char* accuracy, int* double_lanes);

/* SLEEF's scalar form of the function, compiled with FMA
 * ("Sleef_expd1_u10purecfma"); null where SLEEF lacks it. */
void* wox_backend_vm_scalar_function(const char* name, char precision, const char* accuracy);

/* The threads a long vector may share now: the count asked for vector math
 * (or for all domains), else the processors this process may run on; 1
 * under the sequential threading layer. */
int wox_backend_vm_threads(void);

/* Runs work(context) on `threads` threads of libgomp's OpenMP runtime, the
 * calling thread among them, opening the runtime at the first call; each
 * thread's call returns before this does. Returns 0, having run nothing,
 * where that cannot be: the runtime cannot be loaded, or this process is a
 * forked child of one whose runtime had started its threads (they did not
 * survive the fork). */
int wox_backend_vm_parallel(void (*work)(void* context), void* context, unsigned threads);

#ifdef __cplusplus
}
#endif
