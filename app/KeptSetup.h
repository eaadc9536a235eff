#pragma once

// The setup kept between runs: what the user sets that the dialog's own
// start state leaves open, in an INI file in the user's config folder.
// Only what the user changes during a run is written, each change as it
// comes, so a command line's choices stay that run's. A value that cannot
// be used is told once and costs only itself; it stays in the file until
// the user changes it. Anything but a regular file of at most kLargest is
// told once and left as it is: nothing is kept that run.

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "KeyMap.h"
#include "NoteLogic.h"
#include "NoteNames.h"
#include "Report.h"

struct KeptValues {
    std::string soundfont;  // the user's own, chosen from the menu or dropped; empty for none
    std::string soundfontFolder;  // where the SoundFont dialog was last used
    std::string takeFolder;       // where a take was last saved
    bool performance = false;
    int velocity = 127;
    bool velocityByHeight = false;
    bool computerKeyboard = false;
    int keys = 48;  // the keyboard's range, by its number of keys
    NoteNaming naming;
    bool soundingLine = false;
    bool markPlayed = false;
    KeyLayout keyLayout = KeyLayout::Letters;
    // MIDI input sources as "JACK:NAME", "ALSA:NAME" or "PipeWire:NAME".
    std::vector<std::string> inputSources;
    // Those of them told missing at a start and not seen at one since: not told again.
    std::vector<std::string> missingTold;
    bool thru = true;
    bool inputOnTrack = false;
    bool marksTrackOnly = false;
    bool inputThroughParts = false;  // "Input through the split"
    // The window's own area's top left on the screen, inside its frame, in the
    // screen's own pixels (not those of a scale).
    std::optional<std::pair<int, int>> position;
    // The keyboard's size in logical pixels, once the window was made larger.
    std::optional<std::pair<int, int>> keyboardSize;
    // The second part (split or layer) and Latch.
    SecondPart second;
    bool latch = false;
    bool operator==(const KeptValues&) const = default;
};

class KeptSetup {
public:
    // path: the file; empty keeps nothing (--fresh).
    KeptSetup(QString path, ReportFn report);
    // $XDG_CONFIG_HOME/quinel/quinel.conf (~/.config when unset).
    static QString DefaultPath();

    static constexpr qint64 kLargest = 64 * 1024;

    // What is kept, over the defaults; what cannot be read or used gives
    // one report line and its defaults. Also the run's start point for Keep.
    KeptValues Read();
    // The run's state now: the parts that changed since the start (or the
    // last Keep) are written; the rest of the file stays as it is.
    void Keep(const KeptValues& now);
    // Where the run starts from (what Read gave, with the command line's
    // choices over it): those are not the user's changes.
    void StartFrom(const KeptValues& start) { seen_ = start; }
    const QString& Path() const { return path_; }

private:
    QString path_;
    ReportFn report_;
    KeptValues seen_;
    bool damaged_ = false;      // lines in it are not settings: written only for the user's change
    bool refused_ = false;      // not a file to read or write: left alone this run
    bool writeFailed_ = false;  // told once
};
