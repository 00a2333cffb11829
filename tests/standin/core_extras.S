/* Names the core stand-in records beside the generated ones: the exit-handler
 * setter's back-end name and a name only the core exports. */
#include "recorder_macros.h"

        WOX_RECORDING_THUNK WOX_SET_EXIT_HANDLER
        WOX_RECORDING_THUNK wox_test_core_only

        .section .note.GNU-stack,"",@progbits
