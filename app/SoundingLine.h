#pragma once

// An optional line under the keys that names every note that sounds, the
// ones played here and the input's, beyond the keys' range too, and the
// common chord they form: "C4 E4 G4 — C major".

#include <cstdint>
#include <string>
#include <vector>

#include "NoteNames.h"

class QLabel;
class QWidget;

class SoundingLine {
public:
    explicit SoundingLine(QWidget* dialog);
    void SetShown(bool shown);
    bool Shown() const { return shown_; }
    QLabel* Label() const { return label_; }
    // What sounds now, each list in any order, named as naming names.
    void Show(const std::vector<int32_t>& played, const std::vector<int32_t>& input, const NoteNaming& naming);
    static std::string Text(std::vector<int32_t> notes, const NoteNaming& naming);

private:
    QLabel* label_;
    bool shown_ = false;
};
