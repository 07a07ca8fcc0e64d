// The local time of day.
#include <ctime>

#include "platform/platform.h"

// Reads the real-time clock once and splits that instant into local calendar fields, turning the
// year into the full number and the month into 1 to 12.
void platform_local_time(PlatformLocalTime* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    out->week_day = local.tm_wday;
    out->year = local.tm_year + 1900;
    out->month = local.tm_mon + 1;
    out->day = local.tm_mday;
    out->hour = local.tm_hour;
    out->minute = local.tm_min;
    out->second = local.tm_sec;
    out->millisecond = static_cast<int>(now.tv_nsec / 1000000);
}
