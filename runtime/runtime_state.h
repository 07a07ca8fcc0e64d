// Module state of options, progress, the filter stream, virtual streams and temporary names.
#pragma once

struct OptionRecord {};

struct ProgressState {};

struct StreamState {};

struct VStreamState {};

struct TempNameState {};

