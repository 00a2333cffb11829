/* A mode form in front of a back end that lacks "vmlSetMode", with an exit
 * handler that returns: each of the two VMLSETMODE_ calls fails (the
 * resolver and the entry call the handler, and it returns 0), yet the
 * routine runs between them with its arguments, under the mode in force. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "wox_rt_service.h"

void vmdSin(int n, const double* a, double* r, uint64_t mode);
unsigned VMLSETMODE_(const unsigned*);

static int handler_calls;
static int returning_handler(int code) {
    (void)code;
    ++handler_calls;
    return 0;
}

int main(void) {
    WOX_Set_Exit_Handler(returning_handler);
    const double x[3] = {0.5, 1, 2};
    double r[3] = {0};
    int failures = 0;

    unsigned mode = 0x42;
    int before = handler_calls;
    unsigned previous = VMLSETMODE_(&mode);
    printf("VMLSETMODE_ alone: result %u, exit handler called %d times\n", previous, handler_calls - before);
    failures += previous != 0 || handler_calls - before != 2;

    before = handler_calls;
    vmdSin(3, x, r, 0x42);
    printf("vmdSin: exit handler called %d times (two failing VMLSETMODE_ calls)\n", handler_calls - before);
    failures += handler_calls - before != 4;
    for (int i = 0; i < 3; ++i) failures += r[i] != sin(x[i]);
    printf("vmdSin results %s\n", r[0] == sin(x[0]) && r[2] == sin(x[2]) ? "agree with libm" : "DIFFER");
    unsigned (*seen_mode)(void) = (unsigned (*)(void))dlsym(RTLD_DEFAULT, "wox_vm_standin_seen_mode");
    failures += !seen_mode || seen_mode() != 0;
    printf("the routine ran under mode %u (the mode was never set)\n", seen_mode ? seen_mode() : 99);
    printf("%s\n", failures ? "SOME RESULTS DIFFER" : "all results agree with the expected handler calls");
    return failures ? 1 : 0;
}
