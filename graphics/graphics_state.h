// Module state of the graphics reader (ReaderState and what lies outside it).
#pragma once

struct GraphicsState {};

