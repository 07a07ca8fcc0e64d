// A text run handed to the device from the engine's own memory: what device_show_text does
// with the bytes of its stream, without the stream.
#pragma once

#include <cstdint>

// The run's width in the selected font is added to x; the device's status, -1 without a
// show_text slot.
int device_show_run(const unsigned char* text, std::int32_t length);
