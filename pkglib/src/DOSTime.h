// DOSTime.h: the DOS date and time of ZIP headers and the clock that produces them.
#ifndef PKGLIB_DOSTIME_H
#define PKGLIB_DOSTIME_H

#include <cstdint>
#include <ctime>

namespace pkg {
namespace zip {

// DOSTime packs a DOS time in its low 16 bits (seconds/2 in bits 0-4, minutes in bits 5-10,
// hours in bits 11-15) and a DOS date in its high 16 bits (day 1-31 in bits 0-4, month 1-12
// in bits 5-8, year minus 1980 in bits 9-15).
typedef std::uint32_t DOSTime;

// kDOSEpochDate is the DOS date of 1 January 1980, the earliest date the format can hold.
constexpr std::uint16_t kDOSEpochDate = (0 << 9) | (1 << 5) | 1;

// dosTimePart returns the 16-bit DOS time of t.
inline std::uint16_t dosTimePart(DOSTime t) {
    return static_cast<std::uint16_t>(t & 0xFFFF);
}
// dosDatePart returns the 16-bit DOS date of t.
inline std::uint16_t dosDatePart(DOSTime t) {
    return static_cast<std::uint16_t>(t >> 16);
}
// makeDOSTime joins a DOS date and a DOS time.
inline DOSTime makeDOSTime(std::uint16_t date, std::uint16_t time) {
    return (static_cast<DOSTime>(date) << 16) | time;
}

// dosTimeFromCalendar converts a calendar time to a DOSTime in the local time zone. The time
// is first rounded up to an even second, since DOS time counts in steps of two seconds (so
// 13:45:31 becomes 13:45:32 and 23:59:59 on 31 Dec 2011 becomes 1 Jan 2012 00:00:00). A time
// before 1980 gives 1 January 1980 00:00:00; one after 2107, which the seven year bits cannot
// hold, gives 31 December 2107 23:59:58.
DOSTime dosTimeFromCalendar(std::time_t calendarTime);

// calendarOfDOSTime returns the local date and time of a DOS date and time, field by field as
// stored (tm_isdst -1, tm_wday and tm_yday 0).
std::tm calendarOfDOSTime(std::uint16_t date, std::uint16_t time);

// DOSTimeDecoder turns DOS dates and times into calendar times in the local time zone. mktime
// consults the time zone on every call and entries mostly share their date, so the start of the
// last date asked for is kept.
class DOSTimeDecoder {
public:
    // timeOf returns the calendar time of `date` and `time`, or (std::time_t)-1 when mktime
    // cannot tell it.
    std::time_t timeOf(std::uint16_t date, std::uint16_t time);

private:
    std::uint16_t fLastDate = 0;
    std::time_t fLastMidnight = 0;
};

// getDOSTime returns the current local date and time as a DOSTime.
DOSTime getDOSTime();

// DOSClock is the source of the current calendar time used by getDOSTime.
typedef std::time_t (*DOSClock)();

// setDOSClock replaces the clock of getDOSTime (tests use a fixed clock); null restores the
// system clock. It returns the clock that was in use.
DOSClock setDOSClock(DOSClock clock);

} // namespace zip
} // namespace pkg

#endif // PKGLIB_DOSTIME_H
