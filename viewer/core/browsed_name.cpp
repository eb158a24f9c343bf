/*
 * Turns a recording file name into the fields the browser shows. The shared parser reads the name,
 * and only finished recordings pass. The address is encoded back into its in-name form, and start
 * and end each become a date and an "HH:MM:SS" text.
 */
#include "viewer/core/browsed_name.h"

#include <cstdio>

namespace vtl::viewer {
namespace {

std::string timeText(const common::RecordingTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

CalendarDate dateOf(const common::RecordingTime& t) {
    return {t.year, t.month, t.day};
}

}  // namespace

std::optional<BrowsedRecording> parseBrowsedName(std::string_view fileName) {
    auto name = common::parseRecordingFileName(fileName);
    if (!name || name->kind != common::RecordingFileKind::Finished) return std::nullopt;
    auto address = common::encodeAddress(name->address);
    const std::string port = std::to_string(name->port);
    const std::string channel = std::to_string(name->channel);
    // The channel is kept as one character, so only 0 to 9 pass; 12 or -1 are refused.
    if (!address || address->size() > kMaxAddressLength || port.size() > kMaxPortLength ||
        channel.size() != 1) {
        return std::nullopt;
    }
    BrowsedRecording out;
    out.name = *name;
    out.address = std::move(*address);
    out.port = port;
    out.channel = channel[0];
    out.startDate = dateOf(name->start);
    out.startTime = timeText(name->start);
    out.endDate = dateOf(name->end);
    out.endTime = timeText(name->end);
    return out;
}

std::string channelLabel(int channel) {
    return "CH# " + std::to_string(channel);
}
std::string channelLabel(char channel) {
    // The character is appended as is, not as a number.
    return std::string("CH# ") + channel;
}

}  // namespace vtl::viewer
