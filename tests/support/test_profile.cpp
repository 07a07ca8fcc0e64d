// The build profile of the unit-test programs: the limits and string resources of the
// graphics filter and a filter main that does nothing. Tests that run a filter main call
// it directly.
#include "pdfgraphics/pdfgraphics.h"
#include "shell/shell.h"

namespace {
int test_filter_main(int, char**) {
    return 0;
}
} // namespace

extern const BuildProfile kBuildProfile = {"KRVTEST", test_filter_main,  40,
                                           500,       kQpx612tResources, kQpx612tResourceCount};
