/* Opens a module privately, as Python opens numpy's LAPACK modules
 * (dlopen RTLD_LOCAL), and calls its solve_with_bad_order()
 * (xerbla_library.c): "module solve info -1". The module links the entry
 * library under the reference library names; this program has no link to
 * it. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    void* module = argc > 1 ? dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) : NULL;
    int (*solve)(void) = module ? (int (*)(void))dlsym(module, "solve_with_bad_order") : NULL;
    if (!solve) {
        printf("cannot use the module: %s\n", dlerror());
        return 1;
    }
    printf("module solve info %d\n", solve());
    return 0;
}
