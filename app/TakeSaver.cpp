#include "TakeSaver.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QSaveFile>
#include <QShortcut>

#include "CKeyWnd.h"
#include "MidiOutput.h"
#include "ModalBoxes.h"
#include "TakeFile.h"
#include "Texts.h"

namespace {
TakeMessages TakeNow(const MidiOutput& output, int64_t after, int64_t now) {
    return LastTake(output.Take().Copy(now - kTakeKeptNs), after, now);
}
}  // namespace

TakeSaver::TakeSaver(QWidget* dialog, const MidiOutput& output, CKeyWnd& keyboard, const ModalBoxes& boxes,
                     std::function<void()> before)
    : QObject(dialog), dialog_(dialog), output_(output), keyboard_(keyboard), boxes_(boxes), before_(std::move(before)) {
    auto* save = new QShortcut(QKeySequence::Save, dialog);
    save->setObjectName("saveTakeShortcut");
    connect(save, &QShortcut::activated, this, [this] { Save(); });
}

bool TakeSaver::HasTake() const {
    // Asked each time the menu opens: the ring is looked through once for
    // what has gone out since, not at every opening (a full one takes tens
    // of ms). Looked at again after a while too: takes age out of reach.
    const uint64_t recorded = output_.Take().Recorded();
    const int64_t now = TakeRing::Now();
    if (!known_ || recorded != knownAt_ || now - knownNs_ > kLookAgainNs) {
        has_ = !TakeNow(output_, savedUpTo_, now).empty();
        known_ = true;
        knownAt_ = recorded;
        knownNs_ = now;
    }
    return has_;
}

void TakeSaver::AddMenuItem(QMenu& menu) {
    QAction* item = menu.addAction(QString::fromUtf8(texts::kSaveTakeItem));
    item->setObjectName("saveTakeItem");
    item->setShortcut(QKeySequence::Save);
    item->setEnabled(HasTake());
    connect(item, &QAction::triggered, this, [this] { Save(); }, Qt::QueuedConnection);
}

void TakeSaver::Save() {
    if (!HasTake()) {
        keyboard_.ShowBriefly(QString::fromUtf8(texts::kNothingToSave), kNoticeMs);
        return;
    }
    before_();
    QFileDialog box(dialog_, QString::fromUtf8(texts::kSaveTakeTitle), QString(),
                    QString::fromUtf8(texts::kMidiFileFilter));
    box.setObjectName("saveTakeDialog");
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    box.setDefaultSuffix("mid");
    boxes_.Run(box);
    if (box.result() != QDialog::Accepted || box.selectedFiles().isEmpty()) return;
    QString error;
    const QString path = box.selectedFiles().first();
    if (!SaveTo(path, error))
        boxes_.Warn(dialog_, QString::fromUtf8(texts::kTakeNotSaved).arg(QFileInfo(path).fileName(), error));
}

bool TakeSaver::SaveTo(const QString& path, QString& error) {
    const int64_t now = TakeRing::Now();
    const TakeMessages take = TakeNow(output_, savedUpTo_, now);
    if (take.empty()) {
        error = QString::fromUtf8(texts::kNothingToSave);
        return false;
    }
    const std::string bytes = StandardMidiFile(take);
    // Whole or not at all: a full disk never leaves half a file, nor spoils one there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit()) {
        error = file.errorString();
        return false;
    }
    savedUpTo_ = now;
    known_ = false;
    return true;
}
