/* For the Fortran program: the mode the stand-in's last routine saw (-1
 * when the back end lacks the query). */
#define _GNU_SOURCE
#include <dlfcn.h>

int wox_vm_e2e_seen_mode(void) {
    unsigned (*seen)(void) = (unsigned (*)(void))dlsym(RTLD_DEFAULT, "wox_vm_standin_seen_mode");
    return seen ? (int)seen() : -1;
}
