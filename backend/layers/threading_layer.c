/* A threading-layer library of the open back end. The loader loads the one
 * of the threading layer in force; when the core opens a provider it asks
 * the loaded layer whether the provider is to compute on the calling thread
 * (the sequential layer) or with its own threads (every other layer). */
__attribute__((visibility("default"))) int wox_backend_layer_is_sequential(void) { return WOX_LAYER_SEQUENTIAL; }
