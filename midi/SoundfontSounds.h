#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SoundfontRecord.h"

// A port whose synthesizer plays a soundfont: the user can load another,
// and the user's soundfont names its programs.
class SoundfontSounds {
public:
    virtual ~SoundfontSounds() = default;
    // Starts loading the file the user chose beside the playing, in place of
    // the soundfont that plays, which plays on meanwhile; returns at once. A
    // load still running gives way to it. It is the user's latest choice
    // from now on (SoundfontRecord).
    virtual void LoadSoundfont(const SoundfontChoice& choice) = 0;
    // Once the last load is over: empty when the new soundfont plays, else
    // what is wrong with the file (the old one still plays). Then nullopt
    // until the next load ends.
    virtual std::optional<std::string> TakeLoadResult() = 0;
    // The user's soundfont's program names by the Program list's 129
    // places, empty where it has none; no names at all while the soundfont
    // that plays is one the program found itself (General MIDI's names are
    // its names).
    virtual std::vector<std::string> ProgramNames() const = 0;
    // The soundfont that plays; empty while none does (yet).
    virtual std::string SoundfontPath() const = 0;
    // changed is called on the port's own thread each time a soundfont has
    // gone in, or a load has failed, and at once, on the caller's thread,
    // when that happened before it was set; null for no more calls. Once
    // this returns, an earlier changed is no longer being called.
    virtual void SetOnChanged(std::function<void()> changed) = 0;
};
