#include "SetupKeeper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "InputChooser.h"
#include "MidiInput.h"
#include "SoundfontChooser.h"
#include "TakeSaver.h"

SetupKeeper::SetupKeeper(CQuinelDlg& dialog, KeptSetup& kept, const KeptValues& start)
    : QObject(&dialog), dialog_(dialog), kept_(kept), start_(start), soon_(new QTimer(this)) {
    kept_.StartFrom(start_);
    // A slider dragged writes once it rests, not with every step.
    soon_->setSingleShot(true);
    soon_->setInterval(kWriteAfterMs);
    connect(soon_, &QTimer::timeout, this, [this] { Flush(); });
    connect(&dialog_, &CQuinelDlg::setupChanged, soon_, qOverload<>(&QTimer::start));
    dialog_.installEventFilter(this);
}

bool SetupKeeper::PositionsKept() { return !QGuiApplication::platformName().startsWith("wayland"); }

void SetupKeeper::Apply() {
    if (start_.computerKeyboard) dialog_.SetComputerKeyboard(true);
    if (start_.performance) dialog_.SetPerformanceControls(true);
    if (start_.velocity != KeptValues{}.velocity) dialog_.SetVelocity(start_.velocity);
    if (start_.velocityByHeight) dialog_.SetVelocityByHeight(true);
    if (const auto range = KeyRange::OfKeys(start_.keys)) dialog_.Keys().SetKeyRange(*range);
    if (start_.naming != NoteNaming{}) dialog_.Keys().SetNoteNaming(start_.naming);
    if (start_.soundingLine) dialog_.Keys().SetSoundingLine(true);
    if (start_.markPlayed) dialog_.Keys().SetMarkPlayed(true);
    if (start_.keyLayout != KeyLayout::Letters) dialog_.Keys().SetKeyLayout(start_.keyLayout);
    if (start_.second != SecondPart{}) dialog_.Keys().SetSecondPart(start_.second);
    if (start_.latch) dialog_.Keys().SetLatch(true);
    if (start_.keyboardSize) dialog_.Keys().SetKeyboardSize(QSize(start_.keyboardSize->first, start_.keyboardSize->second));
    dialog_.Soundfonts().SetFolder(start_.soundfontFolder);
    dialog_.Takes().SetFolder(start_.takeFolder);
    applied_ = true;
    if (start_.position && PositionsKept()) {
        // Kept in the screen's own pixels, whatever the scale of that run.
        const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1;
        const QPoint at = (QPointF(start_.position->first, start_.position->second) / ratio).toPoint();
        // A screen unplugged since: the window manager places it, as it would with none kept.
        // The window's own area where geometry() read it: a move would place
        // its frame there, and a window manager's frame moved it on by its
        // border and title at every start.
        if (QGuiApplication::screenAt(at + QPoint(dialog_.width() / 2, 8)))
            dialog_.setGeometry(QRect(at, dialog_.size()));
    }
    // What was set at start is not a change.
    soon_->stop();
}

void SetupKeeper::ApplyInput(bool namedSources, const ReportFn& report) {
    InputChooser* inputs = dialog_.Inputs();
    if (!inputs) return;
    // The command line's sources are for this run; the kept list stays.
    inputs->PartsChanged();
    inputs->Choose(start_.inputSources, start_.missingTold, !namedSources, start_.thru, start_.inputOnTrack,
                   start_.marksTrackOnly, start_.inputThroughParts, report);
}

KeptValues SetupKeeper::Now() const {
    KeptValues now = start_;
    const std::string& soundfont = dialog_.Soundfonts().Chosen();
    if (!soundfont.empty()) now.soundfont = soundfont;
    now.soundfontFolder = dialog_.Soundfonts().Folder();
    now.takeFolder = dialog_.Takes().Folder();
    now.performance = dialog_.PerformanceControls();
    now.velocity = dialog_.Keyboard()->Notes().Velocity();
    now.velocityByHeight = dialog_.Keyboard()->Notes().VelocityByHeight();
    now.computerKeyboard = dialog_.Keyboard()->ComputerKeyboard();
    now.keys = dialog_.Keyboard()->Range().count;
    now.naming = dialog_.Keyboard()->Naming();
    now.soundingLine = dialog_.Keys().SoundingLineShown();
    now.markPlayed = dialog_.Keyboard()->MarkPlayed();
    now.keyLayout = dialog_.Keyboard()->Layout();
    now.second = dialog_.Keyboard()->Notes().Second();
    now.latch = dialog_.Keyboard()->Notes().Latch();
    if (InputChooser* inputs = dialog_.Inputs()) {
        now.inputSources = inputs->ChosenSources();
        now.missingTold = inputs->MissingTold();
        now.thru = inputs->ThruChosen();
        now.inputOnTrack = inputs->Input().OnTrackChannel();
        now.marksTrackOnly = inputs->MarksTrackOnly();
        now.inputThroughParts = inputs->ThroughParts();
    }
    if (PositionsKept() && lastPosition_) now.position = lastPosition_;
    // Kept while it is larger than its smallest; made small again, nothing.
    const QSize keys = dialog_.Keys().KeyboardSize();
    if (applied_)
        now.keyboardSize = keys == dialog_.Keys().SmallestKeyboardSize() ? std::nullopt
                                                                 : std::optional(std::pair{keys.width(), keys.height()});
    return now;
}

void SetupKeeper::Flush() {
    soon_->stop();
    kept_.Keep(Now());
}

bool SetupKeeper::eventFilter(QObject* watched, QEvent* event) {
    // Where it was last seen (kept at the end: a window manager moves it
    // too, as it places it). Once it has closed, its place is nobody's.
    if (watched == &dialog_ && (event->type() == QEvent::Move || event->type() == QEvent::Show) && dialog_.isVisible()) {
        const qreal ratio = dialog_.screen() ? dialog_.screen()->devicePixelRatio() : 1;
        const QPoint native = (QPointF(dialog_.geometry().topLeft()) * ratio).toPoint();
        lastPosition_ = {native.x(), native.y()};
    }
    return false;
}
