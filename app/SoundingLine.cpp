/*
 * Joins the notes played and the notes received into one line of text for a label that starts
 * hidden; Show sets that text whether or not the label is visible, and SetShown alone decides
 * visibility.
 */
#include "SoundingLine.h"

#include <QLabel>

#include <algorithm>

SoundingLine::SoundingLine(QWidget* dialog) : label_(new QLabel(dialog)) {
    label_->setObjectName("soundingLine");
    label_->setAccessibleName("Notes sounding");
    label_->hide();
}

void SoundingLine::SetShown(bool shown) {
    shown_ = shown;
    label_->setVisible(shown);
}

std::string SoundingLine::Text(std::vector<int32_t> notes, const NoteNaming& naming) {
    std::sort(notes.begin(), notes.end());
    // unique drops only equal neighbours, so the sort has to come first: 64, 60, 64 becomes 60,
    // 64.
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    std::string text;
    for (int32_t n : notes) text += (text.empty() ? "" : " ") + NoteName(n, naming);
    if (const std::string chord = ChordName(notes, naming); !chord.empty()) text += " — " + chord;
    return text;
}

void SoundingLine::Show(const std::vector<int32_t>& played, const std::vector<int32_t>& input,
                        const NoteNaming& naming) {
    std::vector<int32_t> all = played;
    all.insert(all.end(), input.begin(), input.end());
    label_->setText(QString::fromStdString(Text(all, naming)));
}
