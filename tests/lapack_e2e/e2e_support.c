/* Helpers of the end-to-end programs (C and Fortran): where a name the
 * program calls is defined, and how many calls the recording stand-ins
 * received (none of the solver calls may land there: the forwarding back
 * end must hand every one to a reference routine). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "wox_record.h"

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

/* Calls recorded by the recording stand-ins so far. */
long long wox_e2e_recorded_calls(void) { return (long long)wox_last_call.calls; }
