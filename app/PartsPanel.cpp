/*
 * Edits a private copy of the second part and hands the whole of it to changed_ after each change.
 * The mode box, the split field, the number boxes and KeyClicked all write to part_ and then call
 * Changed, which brings the split field and the mode box into line before the owner hears of it.
 */
#include "PartsPanel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "NoteNames.h"
#include "Texts.h"

namespace {

QSpinBox* Spin(QWidget* parent, const char* name, int low, int high, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

}  // namespace

PartsPanel::PartsPanel(QWidget* parent, const SecondPart& now, std::function<void(const SecondPart&)> changed)
    : QDialog(parent), part_(now), changed_(std::move(changed)) {
    setWindowTitle(QString::fromUtf8(texts::kPartsTitle));
    setObjectName("partsPanel");
    auto* form = new QFormLayout;
    mode_ = new QComboBox(this);
    mode_->setObjectName("partsMode");
    for (const char* m : texts::kPartsModes) mode_->addItem(QString::fromUtf8(m));
    // The mode's number is the index in the box, here and in the handler below, so kPartsModes
    // must list its texts in the order of SecondPart::Mode.
    mode_->setCurrentIndex(int(part_.mode));
    form->addRow(mode_);
    split_ = new QLineEdit(this);
    split_->setObjectName("splitPoint");
    split_->setPlaceholderText(QString::fromUtf8(texts::kSplitPointHint));
    form->addRow(QString::fromUtf8(texts::kSplitPointLabel), split_);
    problem_ = new QLabel(this);
    problem_->setObjectName("splitProblem");
    problem_->setWordWrap(true);
    form->addRow(problem_);
    // Channels are kept from 0 and shown from 1: a stored 9 reads 10, and the handler takes the 1
    // off again.
    channel_ = Spin(this, "secondChannel", 1, 16, part_.channel + 1);
    form->addRow(QString::fromUtf8(texts::kSecondChannelLabel), channel_);
    program_ = Spin(this, "secondProgram", 0, 127, std::min(part_.program, 127));
    form->addRow(QString::fromUtf8(texts::kSecondProgramLabel), program_);
    auto* bank = new QHBoxLayout;
    msb_ = Spin(this, "secondBankMsb", 0, 127, part_.bankMsb);
    lsb_ = Spin(this, "secondBankLsb", 0, 127, part_.bankLsb);
    bank->addWidget(msb_);
    bank->addWidget(lsb_);
    form->addRow(QString::fromUtf8(texts::kSecondBankLabel), bank);
    octave_ = Spin(this, "secondOctave", -3, 3, part_.octaveShift);
    form->addRow(QString::fromUtf8(texts::kSecondOctaveLabel), octave_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addWidget(buttons);
    // Runs before the connections are made, so filling the controls reports no change.
    ShowSplit();

    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int i) {
        part_.mode = SecondPart::Mode(i);
        Changed();
    });
    connect(split_, &QLineEdit::editingFinished, this, [this] {
        // A name that is no note costs nothing: the split stays where it was.
        const auto note = ParseNote(split_->text().trimmed().toStdString());
        if (!note) {
            // Only the message is set: the text stays in the field to be corrected, and changed_
            // is not called.
            problem_->setText(QString::fromUtf8(texts::kNotANote).arg(split_->text()));
            return;
        }
        part_.splitNote = *note;
        // A split point typed while the second part is off turns the split on; in the layer mode
        // the mode stays.
        if (part_.mode == SecondPart::Mode::Off) part_.mode = SecondPart::Mode::Split;
        Changed();
    });
    // One handler serves all five boxes and reads every one of them.
    for (QSpinBox* box : {channel_, program_, msb_, lsb_, octave_})
        connect(box, &QSpinBox::valueChanged, this, [this] {
            part_.channel = channel_->value() - 1;
            part_.program = program_->value();
            part_.bankMsb = msb_->value();
            part_.bankLsb = lsb_->value();
            part_.octaveShift = octave_->value();
            Changed();
        });
}

// A click always selects the split mode, even from the layer mode, unlike a typed split point.
// Notes outside 0..127 are ignored.
void PartsPanel::KeyClicked(int32_t note) {
    if (note < 0 || note > 127) return;
    part_.splitNote = note;
    part_.mode = SecondPart::Mode::Split;
    Changed();
}

void PartsPanel::ShowSplit() {
    problem_->clear();
    // Named with the default NoteNaming, not the one chosen for the keys; the number in brackets
    // is the note itself. setText does not emit editingFinished, so this cannot set off the
    // field's handler.
    split_->setText(QString::fromStdString(NoteName(part_.splitNote, NoteNaming{})) +
                    QString(" (%1)").arg(part_.splitNote));
    // Otherwise a mode changed by a click or a typed note would emit currentIndexChanged here and
    // run Changed a second time inside the first.
    const QSignalBlocker quiet(mode_);
    mode_->setCurrentIndex(int(part_.mode));
}

void PartsPanel::Changed() {
    ShowSplit();
    changed_(part_);
}
