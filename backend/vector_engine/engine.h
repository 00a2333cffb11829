/* The engine's general path, which a variant's entry takes for anything
 * but the unit-stride arrays of a short vector: strided or converted
 * arrays gathered into buffers, a long vector shared out over threads, each
 * part run by the kernel in f->kernel. */
#pragma once

#include <stdint.h>

#include "sleef_routines.h"

/* A vector of at least this many elements may share out over threads: two
 * parts (engine.c). */
enum { kShareFrom = 2 * 16384 };

int vm_engine_one(struct sleef_function* f, int64_t n, const void* a, int64_t inca, void* r, int64_t incr);
int vm_engine_two(struct sleef_function* f, int64_t n, const void* a, int64_t inca, const void* b, int64_t incb,
                  void* r, int64_t incr);
int vm_engine_pair(struct sleef_function* f, int64_t n, const void* a, int64_t inca, void* r1, int64_t incr1,
                   void* r2, int64_t incr2);
