/*
 * WOX_Set_Exit_Handler: store the handler first, on every call, then pass it
 * on to the back end's "WOX_SET_EXIT_HANDLER" as a host stub does. When the
 * back end cannot be reached, the exit service already finds the new handler.
 */
#include "wox_pass_macros.h"

        WOX_SLOT wox_slot_set_exit_handler
        WOX_BACKEND_NAME wox_name_set_exit_handler, WOX_SET_EXIT_HANDLER

        WOX_FUNC_BEGIN WOX_Set_Exit_Handler
        movq    %rdi, custom_exit(%rip)        /* release store on x86-64 */
        WOX_HOST_STUB_BODY wox_slot_set_exit_handler, wox_name_set_exit_handler
        WOX_FUNC_END WOX_Set_Exit_Handler

        WOX_ALIAS WOX_Set_Exit_Handler, WOX_SET_EXIT_HANDLER
        WOX_ALIAS WOX_Set_Exit_Handler, wox_set_exit_handler
        WOX_ALIAS WOX_Set_Exit_Handler, wox_set_exit_handler_

        .section .note.GNU-stack,"",@progbits
