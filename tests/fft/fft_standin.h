/* State shared by the FFT stand-in back ends and the FFT tests (through
 * libwox_fft_standin_state): what the C parts of the stand-ins saw, and how
 * they answer. Register-level records go to wox_last_call as for every
 * recording stand-in. */
#ifndef WOX_FFT_STANDIN_H
#define WOX_FFT_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Offsets of the back end's DFTI descriptor header. */
enum {
    WOX_FFT_HEADER_COUNT = 48,      /* int32: data arguments of a compute call */
    WOX_FFT_HEADER_SIGNATURE = 56,  /* int32: 0x00544644 */
    WOX_FFT_HEADER_OPERATIONS = 152, /* address of the operation table */
    WOX_FFT_HEADER_PARAM17 = 240,   /* int32: the answer to parameter 17 */
    WOX_FFT_HEADER_FLAGS = 684,     /* int32: bit 4 selects the answer to 28 */
    WOX_FFT_HEADER_SIZE = 1024,
    WOX_FFT_OPERATIONS_QUERY = 9    /* index of the query routine */
};
#define WOX_FFT_SIGNATURE 0x00544644

typedef struct wox_fft_standin_state {
    /* Descriptor creation: the header the next descriptor gets. */
    int32_t new_count;
    int32_t new_param17;
    int32_t new_flags;
    int32_t descriptors_made;
    void* last_descriptor;

    /* The descriptors' query routine (operation table entry 10). */
    int32_t query_calls;
    int32_t query_parameter;
    void* query_descriptor;
    void* query_scratch;
    uint64_t query_calls_total_before_backend; /* wox_last_call.calls when queried */

    /* Cluster getter "wox_cdft_DftiGetValueDM". */
    int32_t getter_calls;
    int32_t getter_writes;   /* 0: leaves the answer untouched */
    int32_t getter_answer;
    int32_t getter_answer_on_entry; /* what the answer variable held */
    int64_t getter_status;
    void* getter_handle;
    uint64_t getter_parameter;
    void* getter_address;

    /* MPI wrapper table: 0 normal, 1 no table, 2 no conversion routine. */
    int32_t mpi_table_mode;
    int32_t conversions;
    int64_t converted_from;
    int64_t converted_to;
} wox_fft_standin_state;

extern wox_fft_standin_state wox_fft_state;

#ifdef __cplusplus
}
#endif

#endif
