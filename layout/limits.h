// The engine's fixed capacities. Reaching one is a reported failure, never an overrun.
#pragma once

#include <cstdint>

inline constexpr int kBufferSlots = 256;       // engine buffers
inline constexpr int kMaxFrames = 40;          // frame table
inline constexpr int kMaxFontId = 500;         // font registry: ids 1 to 500
inline constexpr int kFontNameLength = 30;     // characters kept of a font name
inline constexpr int kFontDefinitions = 75;    // document font definition table
inline constexpr int kFontDefinitionName = 31; // characters kept of a face name
inline constexpr int kMaxTabStops = 40;        // per tab table
inline constexpr int kMaxColumns = 40;         // columns or table cells per frame
inline constexpr int kMaxNesting = 15;         // nested vantrel_add_to_document calls

inline constexpr std::int32_t kWorkBufferSize = 4096; // work and frame buffers
inline constexpr std::int32_t kPrescanSize = 4096;
inline constexpr std::int32_t kTwipsPerInch = 1440;
inline constexpr std::int32_t kDefaultTabStep = 720;
