#include "SoundfontRecord.h"

#include <algorithm>

void SoundfontRecord::Choose(SoundfontChoice choice) {
    std::lock_guard lock(mutex_);
    chosen_.insert(chosen_.begin(), std::move(choice));
}

std::vector<SoundfontChoice> SoundfontRecord::Chosen() const {
    std::lock_guard lock(mutex_);
    return chosen_;
}

void SoundfontRecord::SetPlaying(Playing playing) {
    std::lock_guard lock(mutex_);
    playing_ = std::move(playing);
}

SoundfontRecord::Playing SoundfontRecord::NowPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}
