/* Threading and interface library of the thin back end of the start-up
 * benchmark: the loader opens it, nothing is looked up in it. */
__attribute__((visibility("hidden"))) const char wox_thin_layer_name[] = WOX_THIN_LAYER_NAME;
