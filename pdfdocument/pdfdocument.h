// The PDF document filter. For now it holds nothing but its deliverable's string
// resources.
#pragma once

#include <cstddef>

#include "shell/shell.h"

extern const StringResource kKvn107tPdfResources[];
inline constexpr std::size_t kKvn107tPdfResourceCount = 3;
