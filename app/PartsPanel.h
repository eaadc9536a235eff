#pragma once

#include <QDialog>

#include <functional>

#include "NoteLogic.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The second part's small panel ("Split and layer…"): one part, a split or
// a layer; the split point, by name or number, or by a click on a key while
// the panel is open; and the second part's channel, program, bank and
// octave shift. Each change plays from the next press on.
class PartsPanel : public QDialog {
public:
    // changed: the part as it stands now, after each change.
    PartsPanel(QWidget* parent, const SecondPart& now, std::function<void(const SecondPart&)> changed);
    // A key clicked on the keyboard while the panel is open: the split
    // point, at the note it plays.
    void KeyClicked(int32_t note);
    const SecondPart& Part() const { return part_; }

private:
    void Changed();
    void ShowSplit();

    SecondPart part_;
    std::function<void(const SecondPart&)> changed_;
    QComboBox* mode_;
    QLineEdit* split_;
    QLabel* problem_;
    QSpinBox *channel_, *program_, *msb_, *lsb_, *octave_;
};
