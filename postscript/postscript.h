// The PostScript filter. For now it holds nothing but its deliverable's string resources.
#pragma once

#include <cstddef>

#include "shell/shell.h"

extern const StringResource kKvn107tResources[];
inline constexpr std::size_t kKvn107tResourceCount = 4;
