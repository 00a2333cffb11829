/* Releases of the back end's own blocks and of other allocators' blocks
 * through WOX_free, WOX_realloc and fftw_free, in a process of its own:
 *   release_probe [none|kill|errno]
 * with a seccomp filter that refuses process_vm_readv (kill: the kernel
 * ends the process; errno: the call fails with EPERM), or none. Prints
 * "released N blocks, M bytes held" and exits 0 when every release
 * returned.
 *
 * Built also with WOX_GUARDED_ALLOCATOR: the program then replaces the C
 * library's allocator with one that gives every block pages of its own,
 * the page before each block unreadable, as allocators do whose blocks
 * begin a region. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "wox_fftw3.h"
#include "wox_rt_support.h"

#ifdef WOX_GUARDED_ALLOCATOR
#include "guarded_allocator.h"
#endif

static int refuse_process_vm_readv(const char* how) {
    if (strcmp(how, "none") == 0) return 1;
    const unsigned int action =
        strcmp(how, "kill") == 0 ? SECCOMP_RET_KILL_PROCESS : SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program)) {
        perror("seccomp");
        return 0;
    }
    return 1;
}

static void* page_aligned(size_t size) {
    void* block = NULL;
    return posix_memalign(&block, 4096, size) == 0 ? block : NULL;
}
static void* aligned_page(size_t size) { return aligned_alloc(4096, size); }
static void* plain(size_t size) { return malloc(size); }
static void* own_page(size_t size) { return WOX_malloc(size, 4096); }
static void* own_line(size_t size) { return WOX_malloc(size, 64); }
static void* own_zeros(size_t size) { return WOX_calloc(1, size, 16); }
static void* fftw_array(size_t size) { return fftw_alloc_real(size / sizeof(double)); }

enum release { by_wox_free, by_wox_realloc, by_fftw_free };

int main(int argc, char** argv) {
    if (argc < 2 || !refuse_process_vm_readv(argv[1])) return 3;
    const struct {
        const char* name;
        void* (*allocate)(size_t);
        int own;
    } blocks[] = {
        {"WOX_malloc, 4096-aligned", own_page, 1}, {"WOX_malloc, 64-aligned", own_line, 1},
        {"WOX_calloc, 16-aligned", own_zeros, 1},  {"fftw_alloc_real", fftw_array, 1},
        {"posix_memalign, a page", page_aligned, 0}, {"aligned_alloc, a page", aligned_page, 0},
        {"malloc", plain, 0},
    };
    int released = 0;
    for (size_t b = 0; b < sizeof blocks / sizeof blocks[0]; ++b)
        for (int release = by_wox_free; release <= by_fftw_free; ++release) {
            char* block = blocks[b].allocate(4096);
            if (!block) {
                printf("%s: no memory\n", blocks[b].name);
                return 1;
            }
            memset(block, 7, 4096);
            printf("%s, release %d\n", blocks[b].name, release);
            fflush(stdout);
            if (release == by_wox_free) {
                WOX_free(block);
            } else if (release == by_fftw_free) {
                fftw_free(block);
            } else {
                char* moved = WOX_realloc(block, 3 * 4096);
                if (!moved || moved[4095] != 7) {
                    printf("%s: contents lost\n", blocks[b].name);
                    return 1;
                }
                if (blocks[b].own) {
                    WOX_free(moved);
                } else {
                    free(moved);
                }
            }
            ++released;
        }
    int count = -1;
    long long bytes = (long long)WOX_Mem_Stat(&count);
    printf("released %d blocks, %lld bytes held in %d blocks\n", released, bytes, count);
    return 0;
}
