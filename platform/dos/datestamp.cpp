// dos dates: DateStamp, the current local time as days since 1 January 1978, minutes
// since midnight and ticks of 1/50 s into the minute. Start at DateStamp(). With the
// platform's virtual clock the date is the wall-clock time at load plus the virtual
// time, so that a headless run sees dates move only as its clock does.
#include "private.h"

#include <marsh/ext/exec.h>

#include <sys/time.h>

#include <ctime>

namespace {

// Days from 1 January 1970 to the given date of the proleptic Gregorian calendar.
long long daysFromCivil(long long year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

long long wallMillis()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

const long long wallMillisAtLoad = wallMillis();

long long nowMillis()
{
    if (MarshClockIsVirtual())
        return wallMillisAtLoad + static_cast<long long>(MarshNowMillis());
    return wallMillis();
}

}  // namespace

struct DateStamp *DateStamp(struct DateStamp *date)
{
    if (!date)
        return nullptr;
    const long long millis = nowMillis();
    const time_t seconds = static_cast<time_t>(millis / 1000);
    struct tm local;
    localtime_r(&seconds, &local);
    const long long days = daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                         static_cast<unsigned>(local.tm_mday)) -
                           daysFromCivil(1978, 1, 1);
    date->ds_Days = static_cast<LONG>(days);
    date->ds_Minute = local.tm_hour * 60 + local.tm_min;
    const int second = local.tm_sec < 59 ? local.tm_sec : 59;  // a leap second stays in its minute
    date->ds_Tick = second * TICKS_PER_SECOND + static_cast<LONG>(millis % 1000 / (1000 / TICKS_PER_SECOND));
    return date;
}
