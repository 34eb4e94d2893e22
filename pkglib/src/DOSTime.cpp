// DOSTime.cpp: conversion between calendar time and DOS date and time.
#include "DOSTime.h"

#include <atomic>

namespace pkg {
namespace zip {

namespace {

std::time_t systemClock() {
    return std::time(nullptr);
}

// Holds a callable pointer at all times, so getDOSTime calls it unchecked; being atomic, it can be
// swapped while another thread reads it.
std::atomic<DOSClock> gDOSClock{&systemClock};

} // namespace

DOSTime dosTimeFromCalendar(std::time_t calendarTime) {
    // Round up to an even second: DOS time has a resolution of two seconds.
    const std::time_t rounded = (calendarTime + 1) & ~static_cast<std::time_t>(1);
    std::tm local{};
    if (localtime_r(&rounded, &local) == nullptr || local.tm_year + 1900 < 1980)
        return makeDOSTime(kDOSEpochDate, 0);
    // Without this cap, 2108 would give 128 << 9 = 65536, which the 16-bit cast cuts to 0, the
    // year bits of 1980.
    if (local.tm_year + 1900 > 1980 + 127)
        return makeDOSTime(static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
                           static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29));
    // 13:45:32 packs as 16 | 45 << 5 | 13 << 11 = 28080 (0x6DB0).
    const unsigned time = (static_cast<unsigned>(local.tm_sec) / 2) |
                          (static_cast<unsigned>(local.tm_min) << 5) |
                          (static_cast<unsigned>(local.tm_hour) << 11);
    const unsigned date = static_cast<unsigned>(local.tm_mday) |
                          (static_cast<unsigned>(local.tm_mon + 1) << 5) |
                          (static_cast<unsigned>(local.tm_year + 1900 - 1980) << 9);
    return makeDOSTime(static_cast<std::uint16_t>(date), static_cast<std::uint16_t>(time));
}

std::tm calendarOfDOSTime(std::uint16_t date, std::uint16_t time) {
    std::tm out = std::tm();
    out.tm_year = 80 + (date >> 9);
    // tm_mon counts from 0, so a stored month of 0 becomes -1, which mktime carries into December
    // of the year before.
    out.tm_mon = ((date >> 5) & 0x0F) - 1;
    out.tm_mday = date & 0x1F;
    out.tm_hour = time >> 11;
    out.tm_min = (time >> 5) & 0x3F;
    out.tm_sec = (time & 0x1F) * 2;
    out.tm_isdst = -1;
    return out;
}

std::time_t DOSTimeDecoder::timeOf(std::uint16_t date, std::uint16_t time) {
    // A midnight of 0 marks the cache as empty; the date alone can't, since date 0 equals the
    // initial fLastDate.
    if (date != fLastDate || fLastMidnight == 0) {
        std::tm day = calendarOfDOSTime(date, 0);
        day.tm_hour = 12; // noon: the day's offset, whatever the day's clock change
        const std::time_t noon = std::mktime(&day);
        // Leaving before the two assignments keeps the cached date and midnight a matching pair.
        if (noon == static_cast<std::time_t>(-1))
            return noon;
        fLastDate = date;
        fLastMidnight = noon - 12 * 3600;
    }
    // Plain arithmetic, without mktime: 0x6DB0 adds 46800 + 2700 + 32 = 49532 seconds.
    return fLastMidnight + ((time >> 11) & 0x1F) * 3600 + ((time >> 5) & 0x3F) * 60 +
           (time & 0x1F) * 2;
}

DOSTime getDOSTime() {
    return dosTimeFromCalendar(gDOSClock.load()());
}

DOSClock setDOSClock(DOSClock clock) {
    return gDOSClock.exchange(clock != nullptr ? clock : &systemClock);
}

} // namespace zip
} // namespace pkg
