// The build profile of KVN107T-PDF.so, the PDF document filter.
#include "pdfdocument/pdfdocument.h"
#include "shell/shell.h"

extern const BuildProfile kBuildProfile = {
    "KVN107T-PDF", pdfdoc_filter_main, 40, 500, kKvn107tPdfResources, kKvn107tPdfResourceCount,
};
