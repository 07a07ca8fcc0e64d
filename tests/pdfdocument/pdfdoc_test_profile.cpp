// The PDF document filter's test programs run its filter main in process.
#include "pdfdocument/pdfdocument.h"
#include "shell/shell.h"

extern const BuildProfile kBuildProfile = {
    "KVN107T-PDF", pdfdoc_filter_main, 40, 500, kKvn107tPdfResources, kKvn107tPdfResourceCount,
};
