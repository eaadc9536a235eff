/*
 * Guards the choices, what plays and the files that passed with one mutex. Each method holds it
 * for its whole body and lists are returned as copies, but two calls in a row are not one atomic
 * step.
 */
#include "SoundfontRecord.h"

#include <algorithm>

void SoundfontRecord::Choose(SoundfontChoice choice) {
    std::lock_guard lock(mutex_);
    chosen_.insert(chosen_.begin(), std::move(choice));
}

void SoundfontRecord::Forget(const SoundfontChoice& choice) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(chosen_.begin(), chosen_.end(),
                                 [&](const SoundfontChoice& c) { return c.path == choice.path && c.from == choice.from; });
    // The newest entry comes first, so an older duplicate of the same path and source stays.
    if (it != chosen_.end()) chosen_.erase(it);
}

std::vector<SoundfontChoice> SoundfontRecord::Chosen() const {
    std::lock_guard lock(mutex_);
    return chosen_;
}

void SoundfontRecord::SetPlaying(Playing playing) {
    std::lock_guard lock(mutex_);
    playing_ = std::move(playing);
}

void SoundfontRecord::Passed(FileState file) {
    std::lock_guard lock(mutex_);
    // One state per path: after a newer state passes, HasPassed is false for the older size or
    // time.
    std::erase_if(passed_, [&](const FileState& f) { return f.path == file.path; });
    passed_.push_back(std::move(file));
}

bool SoundfontRecord::HasPassed(const FileState& file) const {
    std::lock_guard lock(mutex_);
    return std::find(passed_.begin(), passed_.end(), file) != passed_.end();
}

SoundfontRecord::Playing SoundfontRecord::NowPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}
