#ifndef ORVEX_SHELL_PLUGINCLOCK_H
#define ORVEX_SHELL_PLUGINCLOCK_H

#include <ctime>

// PluginTimeSource answers the current time in seconds since the epoch.
typedef std::time_t (*PluginTimeSource)();

// PluginTime returns the current time from the time source, std::time by default; the repeat
// suppression of alerts reads the clock only through it.
std::time_t PluginTime();

// SetPluginTimeSource replaces the time source (null restores std::time) and returns the
// previous one, so that a test can step the clock.
PluginTimeSource SetPluginTimeSource(PluginTimeSource source);

#endif
