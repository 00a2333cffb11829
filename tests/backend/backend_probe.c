/* One call through the entry library into the back end, in a process of
 * its own, for the tests that judge what the process prints and its exit
 * status (failed loads end it). argv[1] names the action:
 *   ddot            ddot_ of two 3-vectors (32-bit integers): "ddot 32"
 *   ddot64          ddot_64_ of the same
 *   ddot-handler    ddot_ twice and LAPACKE_dgesv once under an exit handler
 *                   that returns
 *   ddot-version    ddot_, then the version string
 *   local PATH      ddot_ of the entry library at PATH opened RTLD_LOCAL
 *   daxpby          daxpby_, a routine the reference provider lacks
 *   unserved        WOX_Get_Dynamic, a support function no back end routine serves
 *   support         every support function the back end answers
 *   xerbla          xerbla_ for DGEMM's first argument
 *   fork-while-opening GATE
 *                   a thread's first ddot_ waits in the provider's start-up
 *                   at GATE (a FIFO, see gated_provider.c); the program forks
 *                   then, while a third thread opens the gate 200 ms later,
 *                   and the child calls ddot_: "child ddot 32, status 0" */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "wox_rt_service.h"
#include "wox_rt_support.h"

double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double ddot_64_(const int64_t* n, const double* x, const int64_t* incx, const double* y, const int64_t* incy);
void daxpby_(const int* n, const double* a, const double* x, const int* incx, const double* b, double* y,
             const int* incy);
void xerbla_(const char* name, const int* info, size_t length);
int LAPACKE_dgesv(int layout, int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb);

static const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
static const int three = 3, one = 1;

static double dot(void) { return ddot_(&three, x, &one, y, &one); }

static int handler_calls;
static int returning_handler(int code) {
    (void)code;
    ++handler_calls;
    return 0;
}

static int support(void) {
    WOX_Set_Exit_Handler(returning_handler);
    WOX_Set_Exit_Handler(NULL);
    int buffers = 0;
    void* block = WOX_malloc(100, 64);
    int64_t bytes = WOX_Mem_Stat(&buffers);
    block = WOX_realloc(block, 200);
    void* zeros = WOX_calloc(4, 8, 32);
    WOX_free(zeros);
    WOX_free(block);
    int64_t peak = WOX_Peak_Mem_Usage(0);
    WOX_Set_Num_Threads(1);
    int threads = WOX_Get_Max_Threads();
    char version[256];
    WOX_Get_Version_String(version, sizeof version);
    uint64_t clocks = 0;
    WOX_Get_Cpu_Clocks(&clocks);
    double seconds = dsecnd_() + second_(), frequencies =
        WOX_Get_Cpu_Frequency() + WOX_Get_Max_Cpu_Frequency() + WOX_Get_Clocks_Frequency();
    printf("support functions answered: %lld bytes in %d blocks, peak %lld, %d threads, %s, clocks %s, "
           "timers %s, frequencies %s\n",
           (long long)bytes, buffers, (long long)peak, threads, version, clocks ? "moving" : "still",
           seconds >= 0 ? "read" : "negative", frequencies > 0 ? "positive" : "not positive");
    return handler_calls == 0 ? 0 : 1;
}

static void* first_dot(void* unused) {
    (void)unused;
    dot();
    return NULL;
}

static void* open_gate_later(void* gate) {
    const struct timespec pause = {0, 200 * 1000 * 1000};
    nanosleep(&pause, NULL);
    int fifo = open((const char*)gate, O_WRONLY);
    if (fifo >= 0) {
        (void)!write(fifo, "x", 1);
        close(fifo);
    }
    return NULL;
}

/* A fork while another thread is opening a provider: the child must find
 * the back end usable, not its lock held by a thread it does not have. */
static int fork_while_opening(const char* gate) {
    char marker[4096];
    snprintf(marker, sizeof marker, "%s.opening", gate);
    pthread_t opener, releaser;
    pthread_create(&opener, NULL, first_dot, NULL);
    for (int tries = 0; access(marker, F_OK) != 0; ++tries) {
        if (tries == 1000) {
            printf("the provider's start-up never reached the gate\n");
            return 1;
        }
        usleep(10000);
    }
    pthread_create(&releaser, NULL, open_gate_later, (void*)gate);
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        alarm(10);
        double result = dot();
        printf("child ddot %g", result);
        fflush(stdout);
        _exit(result == 32 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    pthread_join(releaser, NULL);
    pthread_join(opener, NULL);
    if (WIFSIGNALED(status)) printf("child ended by signal %d\n", WTERMSIG(status));
    else printf(", status %d\n", WEXITSTATUS(status));
    return 0;
}

int main(int argc, char** argv) {
    const char* action = argc > 1 ? argv[1] : "";
    if (strcmp(action, "ddot") == 0) {
        printf("ddot %g\n", dot());
    } else if (strcmp(action, "ddot64") == 0) {
        const int64_t n = 3, inc = 1;
        printf("ddot64 %g\n", ddot_64_(&n, x, &inc, y, &inc));
    } else if (strcmp(action, "ddot-handler") == 0) {
        WOX_Set_Exit_Handler(returning_handler);
        double first = dot(), second = dot();
        double a = 2, b = 4;
        int pivot = 0, info = LAPACKE_dgesv(102, 1, 1, &a, 1, &pivot, &b, 1);
        printf("ddot %g %g, dgesv %d, handler called %d times\n", first, second, info, handler_calls);
    } else if (strcmp(action, "ddot-version") == 0) {
        char version[512];
        printf("ddot %g\n", dot());
        WOX_Get_Version_String(version, sizeof version);
        printf("%s\n", version);
    } else if (strcmp(action, "local") == 0 && argc > 2) {
        void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            printf("%s\n", dlerror());
            return 1;
        }
        double (*local_ddot)(const int*, const double*, const int*, const double*, const int*) =
            (double (*)(const int*, const double*, const int*, const double*, const int*))dlsym(library, "ddot_");
        printf("ddot %g\n", local_ddot(&three, x, &one, y, &one));
    } else if (strcmp(action, "daxpby") == 0) {
        const double a = 1, b = 1;
        double z[3] = {0, 0, 0};
        daxpby_(&three, &a, x, &one, &b, z, &one);
        printf("daxpby %g\n", z[2]);
    } else if (strcmp(action, "unserved") == 0) {
        printf("dynamic %d\n", WOX_Get_Dynamic());
    } else if (strcmp(action, "support") == 0) {
        return support();
    } else if (strcmp(action, "fork-while-opening") == 0 && argc > 2) {
        return fork_while_opening(argv[2]);
    } else if (strcmp(action, "xerbla") == 0) {
        const int info = 1;
        xerbla_("DGEMM ", &info, 6);
        printf("xerbla returned\n");
    } else {
        fprintf(stderr, "unknown action %s\n", action);
        return 3;
    }
    return 0;
}
