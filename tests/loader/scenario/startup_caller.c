/* A threading-layer stand-in whose start-up code calls an entry of the
 * dispatch library while that library is still loading its back ends. */
#include <dlfcn.h>
#include <stdio.h>

__attribute__((constructor)) static void call_entry_at_start_up(void) {
    void* runtime = dlopen("libwox_rt.so.2", RTLD_LAZY | RTLD_NOLOAD);
    void* symbol = runtime ? dlsym(runtime, "WOX_Get_Dynamic") : NULL;
    if (!symbol) {
        printf("start-up: no entry\n");
        fflush(stdout);
        return;
    }
    int (*get_dynamic)(void) = (int (*)(void))symbol;
    printf("start-up: calling WOX_Get_Dynamic\n");
    fflush(stdout);
    int result = get_dynamic();
    printf("start-up: WOX_Get_Dynamic = %d\n", result);
    fflush(stdout);
}
