/* Helpers of the demonstration programs: listing the back-end libraries the
 * process loaded, and finding a routine in the provider library that
 * computes behind the back end. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

static int show_library(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    const char* name = info->dlpi_name;
    static const char* const wanted[] = {"libwox", "/blas", "/lapack", "liblapacke", "libtmglib", "openblas",
                                         "libblis", "libfftw3"};
    for (size_t i = 0; name && i < sizeof wanted / sizeof wanted[0]; ++i) {
        if (strstr(name, wanted[i])) {
            printf("  %s\n", name);
            break;
        }
    }
    return 0;
}

void wox_demo_show_libraries(void) {
    printf("libraries loaded (entry library, back end, providers):\n");
    dl_iterate_phdr(show_library, NULL);
    fflush(stdout);
}

struct provider_search {
    const char* routine;
    void* address;
    const char* file;
};

/* Stops at the first library, in load order, that defines the routine
 * itself; the program and this product's libraries are passed over. */
static int find_in_library(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    struct provider_search* search = data;
    const char* name = info->dlpi_name;
    if (!name || !*name || strstr(name, "libwox")) return 0;
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return 0;
    void* address = dlsym(handle, search->routine);
    Dl_info where;
    int own = address && dladdr(address, &where) && (ElfW(Addr))where.dli_fbase == info->dlpi_addr;
    dlclose(handle);
    if (!own) return 0;
    search->address = address;
    search->file = name;
    return 1;
}

/* The routine of that name in the first provider library loaded that
 * defines it (the one the back end opened for it: OpenBLAS, BLIS or the
 * reference BLAS), or null; *file names the library. Call it after the
 * back end has computed with that routine. */
void* wox_demo_provider_routine(const char* routine, const char** file) {
    struct provider_search search = {routine, NULL, NULL};
    dl_iterate_phdr(find_in_library, &search);
    *file = search.file;
    return search.address;
}
