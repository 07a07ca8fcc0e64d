// The build profile of KVN107T16-PDF.so, the PDF document filter of the 16-bit hosting
// model.
#include "host16/host16.h"
#include "pdfdocument/pdfdocument.h"

extern const BuildProfile kBuildProfile = {
    "KVN107T-PDF",
    pdfdoc_filter_main,
    40,
    500,
    kKvn107tPdfResources,
    kKvn107tPdfResourceCount,
    &kHostingModel16,
    "KVN107T PDF document export filter. Copyright (c) Korvan conversion suite.",
};
