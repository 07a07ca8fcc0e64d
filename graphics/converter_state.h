// Module state of the record converters.
#pragma once

struct ConverterState {};
