// Vector math's provider, as the core keeps it: SLEEF's functions in the
// widest vector code the processor runs, libgomp's OpenMP runtime for the
// threads of long vectors (both opened at their first use, through the
// provider sets: the vm and vm_threads groups of providers.tbl). The count
// of those threads is kept with the other domains' (thread_settings.h). The
// core's vector engine reaches it through vector_services.h.
#pragma once

#include <cstddef>

namespace wox_backend {

// What computes vector math, for the version string: SLEEF and its vector
// code, or the C library's libm alone (opening SLEEF to know).
void describe_vector_math(char* text, size_t size);

}  // namespace wox_backend
