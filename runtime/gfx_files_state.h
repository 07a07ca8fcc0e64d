// Module state of the graphics filter's input and output files.
#pragma once

struct GfxFileState {};
