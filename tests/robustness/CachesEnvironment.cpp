// The process-wide caches folder of the robustness tests, removed when the run ends.
#include "RobustnessEnvironment.h"

namespace {

::testing::Environment* const gCaches [[maybe_unused]] =
    ::testing::AddGlobalTestEnvironment(new robust::CachesEnvironment);

} // namespace
