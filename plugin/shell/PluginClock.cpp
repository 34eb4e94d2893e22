/*
 * Reads the time through a replaceable function pointer that is never null, because a null source
 * is exchanged for SystemTime.
 */
#include "PluginClock.h"

namespace {

std::time_t SystemTime() {
    return std::time(nullptr);
}

PluginTimeSource gTimeSource = SystemTime;

} // namespace

std::time_t PluginTime() {
    return gTimeSource();
}

PluginTimeSource SetPluginTimeSource(PluginTimeSource source) {
    PluginTimeSource previous = gTimeSource;
    gTimeSource = source ? source : SystemTime;
    return previous;
}
