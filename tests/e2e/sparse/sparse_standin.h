/* The conventions the computing sparse stand-in and the end-to-end programs
 * share: the stand-in's own codes for the options it understands and the
 * statuses it returns, and the descriptor passed by value. */
#ifndef WOX_SPARSE_STANDIN_H
#define WOX_SPARSE_STANDIN_H

#include <stdint.h>

enum {
    STANDIN_STATUS_SUCCESS = 0,
    STANDIN_STATUS_NOT_INITIALIZED = 1,
    STANDIN_STATUS_ALLOC_FAILED = 2,
    STANDIN_STATUS_INVALID_VALUE = 3,
    STANDIN_STATUS_NOT_SUPPORTED = 6,
};

enum { STANDIN_INDEX_BASE_ZERO = 0, STANDIN_INDEX_BASE_ONE = 1 };
enum { STANDIN_OPERATION_NON_TRANSPOSE = 10, STANDIN_OPERATION_TRANSPOSE = 11 };
enum { STANDIN_MATRIX_TYPE_GENERAL = 20 };

struct standin_descr {
    int32_t type, mode, diagonal;
};

#endif
