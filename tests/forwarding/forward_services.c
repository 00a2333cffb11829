/* Service routines the forwarding back end answers itself, in its core.
 * Every routine it forwards runs on the calling thread (the reference
 * libraries are sequential), so the thread-count query answers 1. */
#define WOX_EXPORT __attribute__((visibility("default")))

WOX_EXPORT int WOX_GET_MAX_THREADS(void) { return 1; }
