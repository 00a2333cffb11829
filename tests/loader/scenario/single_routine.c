/* An interface-layer stand-in with one routine, WOX_GET_DYNAMIC: with the
 * empty core, every other name fails to resolve while the back ends load. */
__attribute__((visibility("default"))) int WOX_GET_DYNAMIC(void) { return 7; }
