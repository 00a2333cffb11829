/* Helpers every end-to-end program may call (C and Fortran): where a name
 * the program calls is defined, and variables that end a readable page
 * followed by an inaccessible one, so that an entry reading one byte past
 * the caller's variable faults. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* 1 when the name, as the program binds it, is defined in libwox_rt.so.2
 * (and not, say, in a system LAPACK that came first in the search order). */
int wox_e2e_defined_in_entry_library(const char* name) {
    void* address = dlsym(RTLD_DEFAULT, name);
    Dl_info info;
    const char* file = "(undefined)";
    if (address && dladdr(address, &info) && info.dli_fname) file = info.dli_fname;
    const char* base = strrchr(file, '/');
    base = base ? base + 1 : file;
    int ok = strcmp(base, "libwox_rt.so.2") == 0;
    printf("%-20s defined in %s%s\n", name, base, ok ? "" : "   WRONG LIBRARY");
    fflush(stdout);
    return ok;
}

/* The address of `bytes` zeroed bytes that end where an inaccessible page
 * begins; every call maps two fresh pages, never unmapped. */
void* wox_e2e_page_end(size_t bytes) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (bytes == 0 || bytes > page) abort();
    unsigned char* base = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED || mprotect(base + page, page, PROT_NONE) != 0) abort();
    return base + page - bytes;
}

/* A fresh integer of `bytes` bytes (4 or 8) holding `value`, at a page end. */
void* wox_e2e_guarded_integer(int64_t value, int32_t bytes) {
    if (bytes != 4 && bytes != 8) abort();
    void* at = wox_e2e_page_end((size_t)bytes);
    if (bytes == 4) {
        int32_t narrow = (int32_t)value;
        memcpy(at, &narrow, 4);
    } else {
        memcpy(at, &value, 8);
    }
    return at;
}
