/* C parts of the FFT interface-layer stand-in: descriptors with the header
 * the DFTI wrappers read, their query routine, and the MPI wrapper table
 * with a recording communicator conversion. */
#include <stdlib.h>
#include <string.h>

#include "fft_standin.h"
#include "wox_record.h"

#define HIDDEN __attribute__((visibility("hidden")))
#define EXPORT __attribute__((visibility("default")))

/* Records the descriptor, scratch pointer and parameter it was given, and also the number of
   recorded calls at that moment, so a test can tell whether the query ran before the back end was
   reached; the result is a fixed 0x7777, whatever the input. */
static int32_t query(void* descriptor, void* scratch, int parameter) {
    wox_fft_state.query_calls++;
    wox_fft_state.query_descriptor = descriptor;
    wox_fft_state.query_scratch = scratch;
    wox_fft_state.query_parameter = parameter;
    wox_fft_state.query_calls_total_before_backend = wox_last_call.calls;
    return 0x7777;
}

/* One table shared by every descriptor made here: only the query slot is filled, every other entry
   stays null, and each creation writes the same slot again. */
static void* operations[16];

/* Builds a zeroed header and copies in new_count, new_param17 and new_flags as they are at
   creation time, so a test must set them before creating; allocation failure aborts, and nothing
   here frees the descriptor. */
static void* make_descriptor(void) {
    char* descriptor = calloc(1, WOX_FFT_HEADER_SIZE);
    if (!descriptor) abort();
    int32_t signature = WOX_FFT_SIGNATURE;
    memcpy(descriptor + WOX_FFT_HEADER_COUNT, &wox_fft_state.new_count, 4);
    memcpy(descriptor + WOX_FFT_HEADER_SIGNATURE, &signature, 4);
    operations[WOX_FFT_OPERATIONS_QUERY] = (void*)query;
    void* table = operations;
    /* Stores the table's address in the header, not the table's contents. */
    memcpy(descriptor + WOX_FFT_HEADER_OPERATIONS, &table, sizeof table);
    memcpy(descriptor + WOX_FFT_HEADER_PARAM17, &wox_fft_state.new_param17, 4);
    memcpy(descriptor + WOX_FFT_HEADER_FLAGS, &wox_fft_state.new_flags, 4);
    wox_fft_state.descriptors_made++;
    wox_fft_state.last_descriptor = descriptor;
    return descriptor;
}

/* Reached from the recording thunks with the arguments as received. */
HIDDEN int64_t wox_fft_create(void** handle, int precision, int domain, int64_t dimension, int64_t lengths) {
    (void)precision, (void)domain, (void)dimension, (void)lengths;
    *handle = make_descriptor();
    /* The handle is written before this status is returned, so a test gets a descriptor whatever
       reply it configured, even a failing one. */
    return (int64_t)wox_last_call.reply_rax;
}

HIDDEN int64_t wox_fft_create_1d(void** handle, int domain, int64_t length) {
    (void)domain, (void)length;
    *handle = make_descriptor();
    return (int64_t)wox_last_call.reply_rax;
}

HIDDEN int64_t wox_fft_create_md(void** handle, int domain, int64_t dimension, int64_t lengths) {
    (void)domain, (void)dimension, (void)lengths;
    *handle = make_descriptor();
    return (int64_t)wox_last_call.reply_rax;
}

/* Reads the communicator through the pointer, so the caller must pass a valid address; the result
   is whatever converted_to the test chose. */
static int64_t convert_communicator(int64_t* communicator) {
    wox_fft_state.conversions++;
    wox_fft_state.converted_from = *communicator;
    return wox_fft_state.converted_to;
}

static void* mpi_wrappers[64];
static void* mpi_wrappers_without_conversion[64];

/* Slot 61 is filled on every call; mode 2 returns a table that is never written, so all its
   entries, slot 61 included, stay null. */
EXPORT void* wox_serv_get_mpi_wrappers(void) {
    mpi_wrappers[61] = (void*)convert_communicator;
    switch (wox_fft_state.mpi_table_mode) {
        case 1: return NULL;
        case 2: return mpi_wrappers_without_conversion;
        default: return mpi_wrappers;
    }
}
