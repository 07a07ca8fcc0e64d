// A build profile with the PostScript filter's limits, for the tests of those limits.
#include "shell/shell.h"

namespace {
int ps_test_filter_main(int, char**) {
    return 0;
}
} // namespace

extern const BuildProfile kBuildProfile = {"KRVTESTPS", ps_test_filter_main, 100, 600, nullptr, 0};
