// DOSTime.cpp: conversion of calendar time to DOS date and time.
#include "DOSTime.h"

#include <atomic>

namespace pkg {
namespace zip {

namespace {

std::time_t systemClock() {
    return std::time(nullptr);
}

std::atomic<DOSClock> gDOSClock{&systemClock};

} // namespace

DOSTime dosTimeFromCalendar(std::time_t calendarTime) {
    // Round up to an even second: DOS time has a resolution of two seconds.
    const std::time_t rounded = (calendarTime + 1) & ~static_cast<std::time_t>(1);
    std::tm local{};
    if (localtime_r(&rounded, &local) == nullptr || local.tm_year + 1900 < 1980)
        return makeDOSTime(kDOSEpochDate, 0);
    if (local.tm_year + 1900 > 1980 + 127)
        return makeDOSTime(static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
                           static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29));
    const unsigned time = (static_cast<unsigned>(local.tm_sec) / 2) |
                          (static_cast<unsigned>(local.tm_min) << 5) |
                          (static_cast<unsigned>(local.tm_hour) << 11);
    const unsigned date = static_cast<unsigned>(local.tm_mday) |
                          (static_cast<unsigned>(local.tm_mon + 1) << 5) |
                          (static_cast<unsigned>(local.tm_year + 1900 - 1980) << 9);
    return makeDOSTime(static_cast<std::uint16_t>(date), static_cast<std::uint16_t>(time));
}

DOSTime getDOSTime() {
    return dosTimeFromCalendar(gDOSClock.load()());
}

DOSClock setDOSClock(DOSClock clock) {
    return gDOSClock.exchange(clock != nullptr ? clock : &systemClock);
}

} // namespace zip
} // namespace pkg
