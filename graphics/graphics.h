// The intermediate graphics file reader and its record converters.
#pragma once

#include "graphics/conic.h"
#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/geometry.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"
