#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Where the user chose a soundfont.
enum class SoundfontFrom { CommandLine, Argument, Environment, Menu, Drop, Kept };

struct SoundfontChoice {
    std::string path;
    SoundfontFrom from = SoundfontFrom::CommandLine;
};

// The user's soundfont: what was chosen and from where, the latest choice
// first, and what plays now. One for the run: the synth backend, each port
// it opens and their loaders share it, so a port opened later plays the
// latest choice too. Any thread.
class SoundfontRecord {
public:
    explicit SoundfontRecord(std::vector<SoundfontChoice> chosen = {}) : chosen_(std::move(chosen)) {}
    SoundfontRecord(const SoundfontRecord&) = delete;
    SoundfontRecord& operator=(const SoundfontRecord&) = delete;

    // A soundfont the user has just chosen: it goes first, so that a port
    // opened while it loads elsewhere plays it too.
    void Choose(SoundfontChoice choice);
    // A choice that did not load: out again (its latest entry).
    void Forget(const SoundfontChoice& choice);
    // The choices, to try in this order.
    std::vector<SoundfontChoice> Chosen() const;
    // What plays now: path, and whether it is one of the user's choices.
    struct Playing {
        std::string path;  // empty while none does
        bool users = false;
    };
    void SetPlaying(Playing playing);
    Playing NowPlaying() const;
    // A file, as it is now (its size and last change), that has passed its
    // trial (SoundfontTrial.h): a later opening need not try it again.
    struct FileState {
        std::string path;
        uint64_t size = 0;
        int64_t changed = 0;
        bool operator==(const FileState&) const = default;
    };
    void Passed(FileState file);
    bool HasPassed(const FileState& file) const;

private:
    mutable std::mutex mutex_;
    std::vector<SoundfontChoice> chosen_;
    Playing playing_;
    std::vector<FileState> passed_;
};
