// The build profile of QPX612T.so, the PDF-graphics filter.
#include "pdfgraphics/pdfgraphics.h"
#include "shell/shell.h"

extern const BuildProfile kBuildProfile = {
    "QPX612T", pdf_filter_main, 40, 500, kQpx612tResources, kQpx612tResourceCount,
};
