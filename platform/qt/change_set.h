#pragma once
// What a page stored against what it last read or applied: groups of fields,
// each rendered as text and applied by one call, so that applying calls only
// the setters whose fields changed. Re-applying an unchanged login would
// reconnect a camera, and a password read back in its stored form cannot
// always be fed back.

#include <functional>
#include <string>
#include <vector>

#include "platform/com/result.h"
#include "platform/qt/page_widgets.h"

namespace vtl::qt {

class ChangeSet {
  public:
    using Render = std::function<std::string()>;
    using Apply = std::function<com::Result()>;

    ~ChangeSet() { wipe(); }

    // A group whose current text is `now`; what it shows at this moment is
    // taken as applied. Returns its index.
    int add(Render now, Apply apply) {
        groups_.push_back({std::move(now), {}, std::move(apply)});
        groups_.back().applied = groups_.back().now();
        return int(groups_.size()) - 1;
    }
    bool changed(int group) const {
        std::string now = groups_.at(size_t(group)).now();
        const bool differs = now != groups_[size_t(group)].applied;
        qt::wipe(now);  // may hold a password
        return differs;
    }
    bool anyChanged() const {
        for (size_t i = 0; i < groups_.size(); ++i)
            if (changed(int(i))) return true;
        return false;
    }
    // Applies one group; on success its text becomes the applied one.
    com::Result apply(int group) {
        Group& g = groups_.at(size_t(group));
        const com::Result r = g.apply();
        if (com::succeeded(r)) markApplied(group);
        return r;
    }
    // Every changed group in order; the first failure (the rest still run).
    com::Result applyChanged() {
        com::Result first = com::S_OK;
        for (size_t i = 0; i < groups_.size(); ++i) {
            if (!changed(int(i))) continue;
            if (const com::Result r = apply(int(i)); com::failed(r) && com::succeeded(first))
                first = r;
        }
        return first;
    }
    // The group's fields now show what the object holds.
    void markApplied(int group) {
        Group& g = groups_.at(size_t(group));
        qt::wipe(g.applied);
        g.applied = g.now();
    }
    void wipe() {
        for (Group& g : groups_)
            qt::wipe(g.applied);
        groups_.clear();
    }

  private:
    struct Group {
        Render now;
        std::string applied;
        Apply apply;
    };
    std::vector<Group> groups_;
};

}  // namespace vtl::qt
