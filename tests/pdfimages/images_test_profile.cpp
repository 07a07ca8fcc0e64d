// The resource tests run the PDF-graphics filter main in process.
#include "pdfgraphics/pdfgraphics.h"
#include "shell/shell.h"

extern const BuildProfile kBuildProfile = {
    "QPX612T", pdf_filter_main, 40, 500, kQpx612tResources, kQpx612tResourceCount,
};
