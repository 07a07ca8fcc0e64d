// The string resources of the deliverables. Format i has its name in 20 + 2i and its value
// in 21 + 2i; 60 + i is its default extension, 98 the filter's flags, 99 the display name.
#include <iterator>

#include "shell/shell.h"

extern const StringResource kQpx612tResources[] = {
    {20, "Adobe PDF Graphics"},
    {21, "0"},
    {60, "PDF"},
    {98, "4"},
};
static_assert(std::size(kQpx612tResources) == kQpx612tResourceCount);

extern const StringResource kKvn107tResources[] = {
    {20, "PostScript (BETA)"},
    {21, "0"},
    {98, "0"},
    {99, "PostScript (BETA)"},
};
static_assert(std::size(kKvn107tResources) == kKvn107tResourceCount);

extern const StringResource kKvn107tPdfResources[] = {
    {20, "Adobe Acrobat PDF"},
    {21, "0"},
    {98, "0"},
};
static_assert(std::size(kKvn107tPdfResources) == kKvn107tPdfResourceCount);
