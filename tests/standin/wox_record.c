/* The one record that every recording stand-in writes. */
#include "wox_record.h"

__attribute__((visibility("default"))) wox_record wox_last_call;
