/* A stand-in back-end library. Built once per product file name; it traces
 * its loading into the file named by WOX_TEST_TRACE (when set), so tests can
 * see which libraries were opened and in which order. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define WOX_EXPORT __attribute__((visibility("default")))

__attribute__((visibility("hidden"))) const char wox_standin_library_name[] = WOX_STANDIN_NAME;

__attribute__((constructor)) static void trace_load(void) {
    const char* trace = getenv("WOX_TEST_TRACE");
    if (!trace || !*trace) return;
    int fd = open(trace, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    char line[256];
    size_t length = strlen(WOX_STANDIN_NAME);
    if (length > sizeof line - 2) length = sizeof line - 2;
    memcpy(line, WOX_STANDIN_NAME, length);
    line[length] = '\n';
    (void)!write(fd, line, length + 1);
    close(fd);
}

/* Which library answered a lookup: the interface layer is searched before
 * the core. */
WOX_EXPORT const char* wox_test_where(void) { return WOX_STANDIN_NAME; }
