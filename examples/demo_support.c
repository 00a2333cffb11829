/* Helper of the demonstration programs: listing the back-end libraries the
 * process loaded. */
#define _GNU_SOURCE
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
