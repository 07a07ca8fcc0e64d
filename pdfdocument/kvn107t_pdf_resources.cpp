// The string resources of the PDF document filter library.
#include <iterator>

#include "pdfdocument/pdfdocument.h"

extern const StringResource kKvn107tPdfResources[] = {
    {20, "Adobe Acrobat PDF"},
    {21, "0"},
    {98, "0"},
};
static_assert(std::size(kKvn107tPdfResources) == kKvn107tPdfResourceCount);
