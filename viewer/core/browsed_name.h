#pragma once
// A recording as the browser shows it: the fields of its name in the form
// the tree and the filters use. Built on the shared strict parser of the
// recording tree; only finished recordings (".avi") are browsed.

#include <optional>
#include <string>
#include <string_view>

#include "common/recording_name.h"
#include "viewer/core/calendar_model.h"

namespace vtl::viewer {

inline constexpr size_t kMaxAddressLength = 99;
inline constexpr size_t kMaxPortLength = 5;

struct BrowsedRecording {
    common::RecordingName name;
    std::string address;  // as written in the name (":" already ";")
    std::string port;
    char channel = 0;  // one character
    CalendarDate startDate;
    std::string startTime;  // "HH:MM:SS"
    CalendarDate endDate;
    std::string endTime;

    // The tree label: "<start>-<end>".
    std::string label() const { return startTime + "-" + endTime; }
    int startHour() const { return name.start.hour; }
};

// Nothing for anything but a finished recording's name within the limits.
std::optional<BrowsedRecording> parseBrowsedName(std::string_view fileName);

// "CH# 1" … "CH# 4": the channel items of a node.
std::string channelLabel(int channel);
// "CH# <c>" for a recording's channel character.
std::string channelLabel(char channel);

}  // namespace vtl::viewer
