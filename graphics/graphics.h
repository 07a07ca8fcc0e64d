// The graphics reader's interface for its clients (the filter writers): the record codes
// and field layout of the intermediate graphics file, the reader and its callbacks, the
// record converters that rewrite what a client does not take, the record stream a client
// reads bodies and bitmap rows from, and the shared geometry helpers.
//
// Code outside graphics/ includes this header only; the headers it gathers are the
// subsystem's own.
#pragma once

#include "graphics/conic.h"
#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/geometry.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"
