/* Integers for the Fortran end-to-end program that end a readable page
 * followed by an inaccessible one: an entry that reads one byte beyond the
 * caller's INTEGER faults. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* A fresh integer of `size` bytes (4 or 8) holding `value`; never freed. */
void* vs_df_guarded_integer(int64_t value, int32_t size) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    char* pair = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pair == MAP_FAILED || mprotect(pair + page, page, PROT_NONE) != 0 || (size != 4 && size != 8)) abort();
    char* at = pair + page - size;
    if (size == 4) {
        int32_t narrow = (int32_t)value;
        memcpy(at, &narrow, 4);
    } else {
        memcpy(at, &value, 8);
    }
    return at;
}
