// The build profile of QPX612T16.so, the PDF-graphics filter of the 16-bit hosting model.
#include "host16/host16.h"
#include "pdfgraphics/pdfgraphics.h"

extern const BuildProfile kBuildProfile = {
    "QPX612T",
    pdf_filter_main,
    40,
    500,
    kQpx612tResources,
    kQpx612tResourceCount,
    &kHostingModel16,
    "QPX612T PDF graphics export filter. Copyright (c) Korvan conversion suite.",
};
