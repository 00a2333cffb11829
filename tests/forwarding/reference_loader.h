/* The reference libraries behind the forwarding stand-in back end: which
 * ones there are, and the lazy resolution of a forwarding thunk's slot. */
#ifndef WOX_REFERENCE_LOADER_H
#define WOX_REFERENCE_LOADER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Library indices; the generator writes them into the thunk descriptors.
 * Within one integer width a library is opened only after the ones before
 * it, which are its dependencies. */
enum {
    WOX_REF_BLAS = 0, /* BLAS and CBLAS, 32-bit integers */
    WOX_REF_LAPACK = 1,
    WOX_REF_TMGLIB = 2,
    WOX_REF_LAPACKE = 3,
    WOX_REF_BLAS64 = 4, /* the same with 64-bit integers */
    WOX_REF_LAPACK64 = 5,
    WOX_REF_TMGLIB64 = 6,
    WOX_REF_LAPACKE64 = 7,
    WOX_REF_COUNT = 8
};

/* What a forwarding thunk hands to the resolver: its reference library and
 * the symbol it forwards to. */
typedef struct wox_forward_desc {
    unsigned long library;
    const char* symbol;
} wox_forward_desc;

/* Opens the thunk's reference library when needed, looks the symbol up on
 * that handle, stores it in the slot and returns it; a missing library or
 * symbol ends the process with a message. */
void* wox_forward_resolve(void** slot, const wox_forward_desc* desc);

/* The handle of a reference library, opened (with its bindings fixed) on
 * the first request; null when it cannot be opened. */
void* wox_reference_handle(int library);

/* The path of a reference library ("" when not configured). */
const char* wox_reference_path(int library);

/* Counts the relocations of every opened reference library that are bound
 * into one of this product's libraries (soname libwox_*), i.e. calls that
 * would loop back through the entry stubs. Zero after a correct fix-up. */
int wox_reference_loopbacks(void);

#ifdef __cplusplus
}
#endif

#endif
