/* Opens modules privately, as Python opens numpy's LAPACK modules (dlopen
 * RTLD_LOCAL), and calls their solve_with_bad_order() (xerbla_library.c).
 * The arguments are actions, in order:
 *   PATH   open the module and call it: its solve_with_bad_order() prints
 *          "module solve info -1"; a module without one, its
 *          solve_with_own_dgemm() (dgemm_plugin.c) "module: TEXT"
 *   close  close the module opened last, then ask the loader whether it is
 *          still loaded: "closed and unloaded" or "closed but still loaded"
 * The modules link the entry library (under its own name or the reference
 * library names); this program has no link to it. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    void* module = NULL;
    const char* path = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "close") == 0) {
            if (!module || dlclose(module) != 0) {
                printf("cannot close the module\n");
                return 1;
            }
            module = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
            printf("closed %s\n", module ? "but still loaded" : "and unloaded");
            fflush(stdout);
            if (module) dlclose(module);
            module = NULL;
            continue;
        }
        path = argv[i];
        module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        int (*solve)(void) = module ? (int (*)(void))dlsym(module, "solve_with_bad_order") : NULL;
        const char* (*solve_own)(void) = module ? (const char* (*)(void))dlsym(module, "solve_with_own_dgemm") : NULL;
        if (solve) {
            printf("module solve info %d\n", solve());
        } else if (solve_own) {
            printf("module: %s\n", solve_own());
        } else {
            printf("cannot use the module: %s\n", module ? "it has no function to call" : dlerror());
            return 1;
        }
        fflush(stdout);
    }
    return argc > 1 ? 0 : 1;
}
