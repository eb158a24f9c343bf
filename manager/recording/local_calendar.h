#pragma once
// Every date step of recording and scheduling goes through here: local
// time under the process time zone, with one rule for the hours daylight
// saving makes odd. A clock time that does not exist (the hour skipped in
// spring) means the instant the clock would have shown it had it not moved
// on, which reads the same minutes one hour later; a clock time that exists
// twice (the hour repeated in autumn) means its first occurrence.

#include <cstdint>
#include <ctime>

#include "common/recording_name.h"

namespace vtl::manager {

std::tm localTime(int64_t wallSeconds);
// The instant of a local calendar time by the rule above. Out-of-range
// fields are carried as mktime carries them (day 32 is the next month's 1st).
int64_t localSeconds(const std::tm& local);
int64_t localSeconds(int year, int month, int day, int hour, int minute, int second);

// The same clock time `days` calendar days later (or earlier).
int64_t addLocalDays(int64_t wallSeconds, int days);
// Today's date at `hour`:`minute`:`second`.
int64_t todayAt(int64_t nowSeconds, int hour, int minute, int second);

common::RecordingTime recordingTime(int64_t wallSeconds);

// Stored schedule times are unsigned 32-bit seconds; 0 is "none".
inline uint32_t toStoredTime(int64_t seconds) {
    return seconds <= 0 ? 0u : seconds > int64_t{UINT32_MAX} ? UINT32_MAX : uint32_t(seconds);
}

}  // namespace vtl::manager
