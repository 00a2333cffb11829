/* Places a caller's variable at the end of a page followed by an
 * inaccessible page, so that a read past its end faults. */
#include <stddef.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

/* The address of `bytes` bytes (zeroed) that end where an inaccessible page
 * begins; every call maps two fresh pages. */
void* wox_e2e_page_end(size_t bytes) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (bytes == 0 || bytes > page) abort();
    unsigned char* base = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED || mprotect(base + page, page, PROT_NONE) != 0) abort();
    return base + page - bytes;
}
