/*
 * Estimates how fast write-locked recordings grow and how much free room that growth needs. sample
 * sizes the files of the given folders by inode and passes them to addSample. addSample compares
 * them with the sizes kept from the previous check and appends one growth sample. bytesPerSecond
 * turns the samples in the window into a rate, and headroomBytes scales that rate by the
 * configured seconds.
 */
#include "spacemgr/core/headroom.h"

#include <algorithm>
#include <ctime>

#include "common/profile.h"
#include "common/recording_name.h"
#include "spacemgr/core/space_cleaner.h"

namespace vtl::spacemgr {

void HeadroomEstimator::sample(const os::RecordingRoot& root,
                               const std::vector<std::string>& folders, int64_t nowMs) {
    // Keyed by inode, so a file renamed between checks still meets its earlier size.
    std::map<uint64_t, FileState> files;
    for (const std::string& folder : folders) {
        auto entries = root.list(folder, isTreeName, os::RecordingRoot::ListDetail::SizesAndLocks);
        if (!entries) continue;
        for (const auto& entry : *entries)
            if (entry.kind == os::RecordingRoot::Entry::Kind::File)
                files[entry.inode] = {entry.sizeBytes, entry.writeLocked};
    }
    addSample(files, nowMs);
}

void HeadroomEstimator::addSample(const std::map<uint64_t, FileState>& files, int64_t nowMs) {
    uint64_t growth = 0;
    std::map<uint64_t, uint64_t> locked;
    for (const auto& [inode, state] : files) {
        auto before = lockedSizes_.find(inode);
        if (before != lockedSizes_.end()) {
            if (state.sizeBytes > before->second) growth += state.sizeBytes - before->second;
        } else if (state.writeLocked && started_) {
            growth += state.sizeBytes;  // begun since the last check
        }
        // Only files that are still locked are kept, so a file that is locked again later counts
        // in full.
        if (state.writeLocked) locked[inode] = state.sizeBytes;
    }
    lockedSizes_ = std::move(locked);
    // On the first check there is no earlier size to compare with, so the sample holds 0 and only
    // opens the window.
    samples_.push_back({nowMs, started_ ? growth : 0});
    started_ = true;
    // Pops the front while the next sample is a minute old or more. With samples at 0, 5 s and 70
    // s, the one at 0 goes, leaving a 65 s span.
    while (samples_.size() > 2 && samples_[1].atMs <= nowMs - kRateWindowMs)
        samples_.pop_front();
}

double HeadroomEstimator::bytesPerSecond() const {
    if (samples_.size() < 2) return 0;
    const int64_t spanMs = samples_.back().atMs - samples_.front().atMs;
    if (spanMs <= 0) return 0;
    uint64_t growth = 0;
    for (size_t i = 1; i < samples_.size(); ++i)
        growth += samples_[i].growthBytes;
    return double(growth) * 1000.0 / double(spanMs);
}

uint64_t HeadroomEstimator::headroomBytes(uint64_t totalBytes) const {
    const double wanted = bytesPerSecond() * double(std::max<int64_t>(headroomSeconds_, 0));
    uint64_t headroom = wanted >= double(UINT64_MAX / 2) ? UINT64_MAX / 2 : uint64_t(wanted);
    headroom = std::max(headroom, kMinHeadroomBytes);
    // For example, 1 MB/s over 300 s asks about 300 MB, which a 100 MB drive cuts to 50 MB.
    return std::min(headroom, totalBytes / 2);
}

int64_t readHeadroomSeconds(const std::filesystem::path& settingsFile) {
    return std::max<int64_t>(0, common::readProfileInt(settingsFile, kSpaceManagerSection,
                                                       "HeadroomSeconds", kDefaultHeadroomSeconds));
}

std::vector<std::string> recentDayFolders(int64_t wallSeconds) {
    std::vector<std::string> folders;
    for (int back = 0; back <= 1; ++back) {
        std::time_t now = std::time_t(wallSeconds);
        std::tm local{};
        if (!::localtime_r(&now, &local)) continue;
        // A calendar step, not 86400 seconds: right on the days the clocks change.
        local.tm_mday -= back;
        // Noon keeps the day step clear of any hour that a clock change skips or repeats.
        local.tm_hour = 12;
        local.tm_isdst = -1;
        std::time_t day = std::mktime(&local);
        if (day == -1 || !::localtime_r(&day, &local)) continue;
        const auto names = common::dayFolderNames(common::recordingTimeFromTm(local),
                                                  common::TreeKind::Recordings);
        folders.push_back(names[0] + "/" + names[1] + "/" + names[2]);
    }
    return folders;
}

}  // namespace vtl::spacemgr
