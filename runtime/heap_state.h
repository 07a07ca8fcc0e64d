// Module state of the tracked heap.
#pragma once

struct HeapState {};
