#include "manager/recording/local_calendar.h"

namespace vtl::manager {
namespace {

bool sameClock(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// mktime under a forced daylight-saving flag, and whether the result reads
// back as the clock time asked for.
int64_t resolve(std::tm wanted, int isDst, bool& exact) {
    std::tm t = wanted;
    t.tm_isdst = isDst;
    const std::time_t seconds = std::mktime(&t);
    exact = seconds != std::time_t(-1) && t.tm_isdst == isDst && sameClock(t, wanted);
    return int64_t(seconds);
}

}  // namespace

std::tm localTime(int64_t wallSeconds) {
    const std::time_t t = static_cast<std::time_t>(wallSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

int64_t localSeconds(const std::tm& local) {
    // Normalise the fields first (day 32, hour 24) without deciding the offset.
    std::tm wanted = local;
    wanted.tm_isdst = -1;
    std::tm probe = wanted;
    std::mktime(&probe);
    wanted.tm_year = probe.tm_year;
    wanted.tm_mon = probe.tm_mon;
    wanted.tm_mday = probe.tm_mday;
    wanted.tm_hour = local.tm_hour;
    wanted.tm_min = local.tm_min;
    wanted.tm_sec = local.tm_sec;
    // Hours and minutes out of range were carried into the date above; take
    // the carried clock fields too.
    if (local.tm_hour < 0 || local.tm_hour > 23 || local.tm_min < 0 || local.tm_min > 59 ||
        local.tm_sec < 0 || local.tm_sec > 59) {
        wanted.tm_hour = probe.tm_hour;
        wanted.tm_min = probe.tm_min;
        wanted.tm_sec = probe.tm_sec;
    }
    bool standardExact = false;
    bool summerExact = false;
    const int64_t standard = resolve(wanted, 0, standardExact);
    const int64_t summer = resolve(wanted, 1, summerExact);
    if (standardExact && summerExact) return standard < summer ? standard : summer;
    if (standardExact) return standard;
    if (summerExact) return summer;
    // A skipped clock time: read with the offset in force before the change,
    // which is the earlier of the two readings' offsets, i.e. the later instant
    // of standard time. Both readings land on the same instant plus or minus
    // the shift; the one the old clock would have shown is the smaller offset.
    return standard > summer ? standard : summer;
}

int64_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return localSeconds(t);
}

int64_t addLocalDays(int64_t wallSeconds, int days) {
    std::tm t = localTime(wallSeconds);
    t.tm_mday += days;
    return localSeconds(t);
}

int64_t todayAt(int64_t nowSeconds, int hour, int minute, int second) {
    std::tm t = localTime(nowSeconds);
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return localSeconds(t);
}

common::RecordingTime recordingTime(int64_t wallSeconds) {
    return common::recordingTimeFromTm(localTime(wallSeconds));
}

}  // namespace vtl::manager
