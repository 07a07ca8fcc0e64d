// The build profile of the 16-bit allocator tests: the 16-bit hosting model under a filter
// main that does nothing.
#include "host16/host16.h"
#include "pdfgraphics/pdfgraphics.h"

namespace {
int idle_filter_main(int, char**) {
    return 0;
}
} // namespace

extern const BuildProfile kBuildProfile = {
    "KRVTEST16",      idle_filter_main, 40, 500, kQpx612tResources, kQpx612tResourceCount,
    &kHostingModel16, "test copyright",
};
