/* What the recording back ends saw of the last call they received, and what
 * they answer. Shared by every stand-in library through libwox_test_record. */
#ifndef WOX_RECORD_H
#define WOX_RECORD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { WOX_RECORD_STACK_WORDS = 32 };

typedef struct wox_record {
    uint64_t calls;                            /* all recorded calls, atomically counted */
    const char* name;                          /* back-end name that was called */
    uint64_t gpr[7];                           /* rdi rsi rdx rcx r8 r9 rax at entry */
    uint64_t entry_rsp;                        /* %rsp at entry (return address on top) */
    const char* library;                       /* stand-in library that recorded */
    uint64_t pad;
    uint8_t xmm[8][16];                        /* xmm0-xmm7 at entry */
    uint64_t stack[WOX_RECORD_STACK_WORDS];    /* argument words 7, 8, ... */
    uint64_t reply_rax, reply_rdx;             /* result registers to return */
    uint8_t reply_xmm0[16], reply_xmm1[16];
} wox_record;

extern wox_record wox_last_call;

#ifdef __cplusplus
static_assert(offsetof(wox_record, name) == 8, "layout");
static_assert(offsetof(wox_record, gpr) == 16, "layout");
static_assert(offsetof(wox_record, entry_rsp) == 72, "layout");
static_assert(offsetof(wox_record, library) == 80, "layout");
static_assert(offsetof(wox_record, xmm) == 96, "layout");
static_assert(offsetof(wox_record, stack) == 224, "layout");
static_assert(offsetof(wox_record, reply_rax) == 480, "layout");
static_assert(offsetof(wox_record, reply_xmm0) == 496, "layout");
static_assert(offsetof(wox_record, reply_xmm1) == 512, "layout");
}
#endif

#endif
