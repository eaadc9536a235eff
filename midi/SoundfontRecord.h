#pragma once

#include <mutex>
#include <string>
#include <vector>

// Where the user chose a soundfont.
enum class SoundfontFrom { CommandLine, Argument, Environment, Menu, Drop };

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

    // A soundfont the user chose that has gone in: it goes first.
    void Choose(SoundfontChoice choice);
    // The choices, to try in this order.
    std::vector<SoundfontChoice> Chosen() const;
    // What plays now: path, and whether it is one of the user's choices.
    struct Playing {
        std::string path;  // empty while none does
        bool users = false;
    };
    void SetPlaying(Playing playing);
    Playing NowPlaying() const;

private:
    mutable std::mutex mutex_;
    std::vector<SoundfontChoice> chosen_;
    Playing playing_;
};
