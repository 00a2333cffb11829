/* One start-up measurement, in a process of its own: opens a library, looks
 * up ddot_, calls it once with n = 1 and prints the nanoseconds from before
 * the open to after the call. Written in C and linked to nothing but the C
 * library, so that nothing the measured library needs is loaded before.
 *
 *   wox_bench_startup_child <library>
 */
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

typedef double (*ddot_function)(const int*, const double*, const int*, const double*, const int*);

static long long nanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    static const int one = 1;
    static const double x = 1.5, y = 2.0;
    long long start = nanoseconds();
    void* library = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    void* symbol = dlsym(library, "ddot_");
    if (!symbol) {
        fprintf(stderr, "%s: no ddot_\n", argv[1]);
        return 1;
    }
    ddot_function ddot;
    *(void**)&ddot = symbol;
    double result = ddot(&one, &x, &one, &y, &one);
    long long elapsed = nanoseconds() - start;
    if (result != x * y) {
        fprintf(stderr, "%s: ddot_ gave %g, not %g\n", argv[1], result, x * y);
        return 1;
    }
    printf("%lld\n", elapsed);
    return 0;
}
