/*
 * Turns what the output's take ring recorded into Standard MIDI Files and writes them, from the
 * menu, the shortcut, a given path or at exit. Unsaved supplies the bytes of whatever came after
 * savedUpTo_; a repeated save uses lastSaved_ instead, and a kept take is read from its own file.
 * Save and the kept menu ask for a path in SaveAs, which ends in Write, as SaveTo does. savedUpTo_
 * moves only after Write succeeds, so a cancelled or failed save leaves the take on offer.
 */
#include "TakeSaver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>

#include "CKeyWnd.h"
#include "MidiOutput.h"
#include "ModalBoxes.h"
#include "TakeFile.h"
#include "Texts.h"

namespace {
// One now sets both how far back the ring is copied and where the take ends; callers pass
// savedUpTo_ as after, which keeps what was already saved out of the next take.
TakeMessages TakeNow(const MidiOutput& output, int64_t after, int64_t now) {
    return LastTake(output.Take().Copy(now - kTakeKeptNs), after, now);
}

QString SuggestedName(const QDateTime& when) {
    return QString::fromUtf8(texts::kTakeFileName).arg(when.toString("yyyy-MM-dd HH.mm"));
}
}  // namespace

TakeSaver::TakeSaver(QWidget* dialog, const MidiOutput& output, CKeyWnd& keyboard, const ModalBoxes& boxes,
                     std::function<void()> before, std::function<void()> changed)
    : QObject(dialog),
      dialog_(dialog),
      output_(output),
      keyboard_(keyboard),
      boxes_(boxes),
      before_(std::move(before)),
      changed_(std::move(changed)) {
    auto* save = new QShortcut(QKeySequence::Save, dialog);
    save->setObjectName("saveTakeShortcut");
    connect(save, &QShortcut::activated, this, [this] { Save(); });
}

bool TakeSaver::HasTake() const {
    // Read before the ring is copied: a message recorded during the look makes the count differ
    // next time, so it is not missed.
    if (!lastSaved_.empty()) return true;
    // Asked each time the menu opens: the ring is looked through once for
    // what has gone out since, not at every opening (a full one takes tens
    // of ms). Looked at again after a while too: takes age out of reach.
    const uint64_t recorded = output_.Take().Recorded();
    const int64_t now = TakeRing::Now();
    // With an unchanged count, a menu opened 30 s after the last look gets the remembered has_;
    // past 60 s, or once a save has cleared known_, the ring is searched again.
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
    // Queued, so the file dialog's own event loop starts after the menu's signal has returned.
    connect(item, &QAction::triggered, this, [this] { Save(); }, Qt::QueuedConnection);
}

void TakeSaver::AddKeptMenu(QMenu& menu) {
    QMenu* sub = menu.addMenu(QString::fromUtf8(texts::kKeptTakesMenu));
    sub->setObjectName("keptTakesMenu");
    const QStringList kept = kept_.List();
    sub->setEnabled(!kept.isEmpty());
    for (const QString& path : kept) {
        const QString name = QFileInfo(path).completeBaseName();
        QAction* a = sub->addAction(name);
        a->setObjectName("keptTake");
        connect(a, &QAction::triggered, this, [this, path, name] {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                boxes_.Warn(dialog_, QString::fromUtf8(texts::kTakeNotSaved).arg(name, in.errorString()));
                return;
            }
            // The pattern is 19 characters long (10 for the date, a space, 8 for the time), so
            // anything after it in the name is ignored. A name that does not parse gets the
            // current time.
            const QDateTime when = QDateTime::fromString(name.left(19), "yyyy-MM-dd HH.mm.ss");
            before_();
            // savedUpTo_ stays where it is: saving a kept take does not count as saving what was
            // played in this run.
            SaveAs(in.readAll().toStdString(), SuggestedName(when.isValid() ? when : QDateTime::currentDateTime()));
        }, Qt::QueuedConnection);
    }
}

std::string TakeSaver::Unsaved(int64_t now) const {
    const TakeMessages take = TakeNow(output_, savedUpTo_, now);
    return take.empty() ? std::string() : StandardMidiFile(take);
}

QString TakeSaver::StartFolder() const {
    const QString last = QString::fromLocal8Bit(folder_.c_str());
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    // What xdg-user-dir MUSIC names, read by Qt from user-dirs.dirs.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return !music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath();
}

void TakeSaver::Save() {
    const int64_t now = TakeRing::Now();
    std::string file = Unsaved(now);
    const bool fresh = !file.empty();
    if (!fresh) file = lastSaved_;
    if (file.empty()) {
        keyboard_.ShowBriefly(QString::fromUtf8(texts::kNothingToSave), kNoticeMs);
        return;
    }
    before_();
    if (SaveAs(file, SuggestedName(QDateTime::currentDateTime())) && fresh) {
        // now was taken before the dialog opened, so what is played while it is up still belongs
        // to the next take. Saving lastSaved_ again must not move the mark.
        savedUpTo_ = now;
        known_ = false;
    }
}

bool TakeSaver::SaveAs(const std::string& file, const QString& name) {
    QFileDialog box(dialog_, QString::fromUtf8(texts::kSaveTakeTitle), StartFolder(),
                    QString::fromUtf8(texts::kMidiFileFilter));
    box.setObjectName("saveTakeDialog");
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    box.setDefaultSuffix("mid");
    box.selectFile(name);
    boxes_.Run(box);
    if (box.result() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    QString error;
    const QString path = box.selectedFiles().first();
    if (!Write(path, file, error)) {
        boxes_.Warn(dialog_, QString::fromUtf8(texts::kTakeNotSaved).arg(QFileInfo(path).fileName(), error));
        return false;
    }
    return true;
}

bool TakeSaver::SaveTo(const QString& path, QString& error) {
    const int64_t now = TakeRing::Now();
    const std::string file = Unsaved(now);
    // Unlike Save, this does not fall back on lastSaved_: nothing new to save is a failure with a
    // reason.
    if (file.empty()) {
        error = QString::fromUtf8(texts::kNothingToSave);
        return false;
    }
    if (!Write(path, file, error)) return false;
    savedUpTo_ = now;
    known_ = false;
    return true;
}

bool TakeSaver::Write(const QString& path, const std::string& file, QString& error) {
    // Whole or not at all: a full disk never leaves half a file, nor spoils one there.
    QSaveFile out(path);
    // QSaveFile writes to a temporary file and commit puts it in place; a short write skips
    // commit, and the existing file stays.
    if (!out.open(QIODevice::WriteOnly) || out.write(file.data(), qint64(file.size())) != qint64(file.size()) ||
        !out.commit()) {
        error = out.errorString();
        return false;
    }
    // Set only after commit, so a failed write leaves the previous file to be offered again.
    lastSaved_ = file;
    const std::string folder = QFileInfo(path).absolutePath().toLocal8Bit().toStdString();
    if (folder != folder_) {
        folder_ = folder;
        changed_();
    }
    keyboard_.ShowBriefly(QString::fromUtf8(texts::kSavedTo).arg(QDir::toNativeSeparators(path)), kNoticeMs);
    return true;
}

void TakeSaver::KeepAtExit(const ReportFn& report) {
    if (kept_.Folder().isEmpty()) return;
    const std::string file = Unsaved(TakeRing::Now());
    // An empty result also covers a take already saved, which is not kept a second time.
    if (file.empty()) return;
    QString path, error;
    if (kept_.Keep(file, QDateTime::currentDateTime(), path, error))
        report("what you played was not saved: it is kept in " + path.toStdString());
    else
        report("what you played was not saved, and could not be kept: " + error.toStdString());
}
