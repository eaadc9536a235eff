#pragma once

// Owns the Program list's 129 places: their names (General MIDI's, or the
// user's soundfont's presets), which of them are usable, and stepping over
// the ones that are not. The list's own keys skip what it greys; the
// program keys step through Step.

#include <string>
#include <vector>

class QComboBox;

class ProgramList {
public:
    // Fills list with General MIDI's names.
    explicit ProgramList(QComboBox& list);
    // names: the soundfont's, by place (empty where it has none), or none at
    // all for General MIDI's. An empty place keeps its General MIDI name,
    // greyed, and a screen reader hears that it is missing.
    void ShowNames(const std::vector<std::string>& names);
    // Whether place i can be chosen.
    bool Usable(int i) const;
    // The current place moved by step (+1 or -1) over the unusable ones;
    // false, moving nothing, at either end.
    bool Step(int step);

private:
    QComboBox& list_;
};
