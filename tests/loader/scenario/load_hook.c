/* A threading-layer stand-in whose start-up code hands control to the
 * scenario program while the dispatch library loads it, that is while a slot
 * fill holds the spin lock and the dynamic loader is busy. */
#include <dlfcn.h>

__attribute__((constructor)) static void enter_scenario_load_hook(void) {
    void* symbol = dlsym(RTLD_DEFAULT, "wox_scenario_load_hook");
    if (symbol) ((void (*)(void))symbol)();
}
