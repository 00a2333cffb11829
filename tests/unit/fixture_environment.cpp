// Points tests that read generated fixtures at this build's files, unless
// the environment already names others.
#include <cstdlib>

namespace {
[[maybe_unused]] const int fixture_environment = [] {
    setenv("WOX_ENTRIES_TSV", WOX_DEFAULT_ENTRIES_TSV, 0);
    return 0;
}();
}  // namespace
