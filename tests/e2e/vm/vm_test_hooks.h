/* Test hooks of the vector-math routines (backend/vector_math/vector_math.c,
 * built with WOX_VM_TEST_HOOKS for the test fixtures only): what the last
 * routine of this thread saw, and a mode it sets on its next call (to show
 * that the mode forms restore the previous mode). Included where the
 * routines' state is declared. */
static _Thread_local unsigned seen_mode;
static _Thread_local int64_t seen_count;
static _Thread_local int set_mode_during_call;
static _Thread_local unsigned mode_during_call;
static _Thread_local int64_t routine_calls;

WOX_EXPORT unsigned wox_vm_standin_seen_mode(void) { return seen_mode; }
WOX_EXPORT int64_t wox_vm_standin_seen_count(void) { return seen_count; }
WOX_EXPORT int64_t wox_vm_standin_routine_calls(void) { return routine_calls; }
WOX_EXPORT void wox_vm_standin_set_mode_during_next_call(unsigned mode) {
    set_mode_during_call = 1;
    mode_during_call = mode;
}
WOX_EXPORT int wox_vm_standin_integer_bytes(void) { return (int)sizeof(vm_int); }

static void entered(vm_int n) {
    seen_mode = current_mode;
    seen_count = n;
    ++routine_calls;
    if (set_mode_during_call) {
        set_mode_during_call = 0;
        current_mode = mode_during_call;
    }
}
