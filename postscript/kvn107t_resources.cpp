// The string resources of the PostScript filter library.
#include <iterator>

#include "postscript/postscript.h"

extern const StringResource kKvn107tResources[] = {
    {20, "PostScript (BETA)"},
    {21, "0"},
    {98, "0"},
    {99, "PostScript (BETA)"},
};
static_assert(std::size(kKvn107tResources) == kKvn107tResourceCount);
