/* Helpers of the Fortran end-to-end program: an integer at the end of a
 * page followed by an inaccessible page, and the mode the stand-in's last
 * routine saw. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* A fresh page pair per call: `bytes` bytes holding `value` end where the
 * inaccessible page begins. */
void* wox_vm_e2e_guarded(int64_t value, int bytes) {
    long page = sysconf(_SC_PAGESIZE);
    char* pages = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return NULL;
    mprotect(pages + page, page, PROT_NONE);
    char* place = pages + page - bytes;
    memcpy(place, &value, (size_t)bytes); /* little-endian: the low bytes */
    return place;
}

int wox_vm_e2e_seen_mode(void) {
    unsigned (*seen)(void) = (unsigned (*)(void))dlsym(RTLD_DEFAULT, "wox_vm_standin_seen_mode");
    return seen ? (int)seen() : -1;
}
