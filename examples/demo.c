/* Calls support entries of libwox_rt.so.2, which load the back-end libraries
 * on the first call and pass every call on; prints what the back end
 * received and which libraries the process loaded. Run it with the stand-in
 * back ends on the library path. */
#define _GNU_SOURCE
#include <link.h>
#include <stdio.h>
#include <string.h>

#include "wox_record.h"
#include "wox_rt_service.h"
#include "wox_rt_support.h"

static void show_last_call(const char* what) {
    printf("%-46s -> back end \"%s\" in %s, first argument word 0x%llx\n", what, wox_last_call.name,
           wox_last_call.library, (unsigned long long)wox_last_call.gpr[0]);
}

static int show_library(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    const char* name = info->dlpi_name;
    if (name && (strstr(name, "libwox") || strstr(name, "omp")))
        printf("  %s\n", name);
    return 0;
}

int main(void) {
    wox_last_call.reply_rax = 8;
    int threads = WOX_Get_Max_Threads();
    show_last_call("WOX_Get_Max_Threads()");
    printf("%-46s    result %d (the back end's answer)\n", "", threads);

    WOX_Set_Num_Threads(4);
    show_last_call("WOX_Set_Num_Threads(4)");

    int four = 4;
    extern void wox_set_num_threads_(const int*);
    wox_set_num_threads_(&four);
    show_last_call("wox_set_num_threads_(&four)");

    wox_serv_iface_print_verbose_info(1, "demo", 2.5);
    double received;
    memcpy(&received, wox_last_call.xmm[0], sizeof received);
    show_last_call("wox_serv_iface_print_verbose_info(1, .., 2.5)");
    printf("%-46s    double argument received: %g\n", "", received);

    printf("threading layer code %d, interface layer code %d\n", wox_sdl_get_threading_layer(),
           wox_determine_interface_layer());
    printf("libraries loaded:\n");
    dl_iterate_phdr(show_library, NULL);
    return 0;
}
