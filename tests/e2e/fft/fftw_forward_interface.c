/* Forwarding interface layer for the FFTW3 programs: it depends on the open
 * FFTW3 libraries (double and single precision), so every FFTW3 back-end
 * name looked up in it is found in them. It also serves WOX_malloc, which
 * the FFTW3 allocation functions call, with aligned memory that FFTW3's
 * free releases. */
#include <stdlib.h>

__attribute__((visibility("default"))) void* WOX_malloc(size_t size, int alignment) {
    size_t align = alignment < (int)sizeof(void*) ? sizeof(void*) : (size_t)alignment;
    void* block = NULL;
    if (posix_memalign(&block, align, size ? size : 1) != 0) return NULL;
    return block;
}
