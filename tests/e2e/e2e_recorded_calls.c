/* For programs that reach the forwarding back end: how many calls the
 * recording stand-ins received. None of the solver calls may land there;
 * the back end must hand every one to a reference routine. */
#include "wox_record.h"

long long wox_e2e_recorded_calls(void) { return (long long)wox_last_call.calls; }
