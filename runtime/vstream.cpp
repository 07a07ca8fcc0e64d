// Virtual streams: not built yet.
#include "runtime/runtime.h"

void vstream_delete_all() {}
