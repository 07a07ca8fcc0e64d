// The string resources of QPX612T.so.
#include <iterator>

#include "pdfgraphics/pdfgraphics.h"

// Pairs of a number and its text; the table length must stay equal to kQpx612tResourceCount.
extern const StringResource kQpx612tResources[] = {
    {20, "Adobe PDF Graphics"},
    {21, "0"},
    {60, "PDF"},
    {98, "4"},
};
static_assert(std::size(kQpx612tResources) == kQpx612tResourceCount);
