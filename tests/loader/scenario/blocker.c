/* The library that the blocking runtime needs; only its name is used. */
int wox_loader_blocker_mark(void) { return 1; }
