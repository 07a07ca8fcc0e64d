// The build profile of the push tests and of their copying filter library KRVPUSHT.
#include "pdfgraphics/pdfgraphics.h"
#include "shell/shell.h"
#include "tests/push/copy_filter.h"

extern const BuildProfile kBuildProfile = {"KRVPUSHT", copy_filter_main,  40,
                                           500,        kQpx612tResources, kQpx612tResourceCount};
