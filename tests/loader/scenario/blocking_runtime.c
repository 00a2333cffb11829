/* A threading runtime whose load needs libwox_loader_blocker.so from its own
 * directory. The loader tests put a FIFO under that name, so that loading
 * this runtime blocks inside dlopen, with the dynamic loader's list of
 * libraries half-changed, until the scenario opens the FIFO for writing. */
int wox_loader_blocker_mark(void);

int wox_loader_blocking_runtime(void) { return wox_loader_blocker_mark(); }
