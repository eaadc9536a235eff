#include "SoundfontChooser.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "MidiOutput.h"
#include "ModalBoxes.h"
#include "Texts.h"

namespace {
// The one local SoundFont file a drag carries; empty for anything else.
QString DraggedSoundfont(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile()) return {};
    const QString path = data->urls().first().toLocalFile();
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "sf2" || suffix == "sf3" ? path : QString();
}
}  // namespace

SoundfontChooser::SoundfontChooser(QWidget* dialog, MidiOutput& output, const ModalBoxes& boxes,
                                   std::function<void()> beforeLoad, std::function<void()> changed)
    : QObject(dialog), dialog_(dialog), output_(output), boxes_(boxes), beforeLoad_(std::move(beforeLoad)),
      changed_(std::move(changed)), busySoon_(new QTimer(this)) {
    // Looked at again and again while it shows: a load that a Device switch
    // cut short tells nobody it has ended.
    busySoon_->setInterval(kBusyAfterMs);
    connect(busySoon_, &QTimer::timeout, this, [this] {
        ShowBusy(output_.LoadingSoundfont());
        if (!busy_) busySoon_->stop();
    });
    // Once a port's soundfont is in, on its own thread: the list is the GUI's.
    output_.SetOnSoundsChanged(
        [this] { QMetaObject::invokeMethod(this, [this] { SoundsChanged(); }, Qt::QueuedConnection); });
}

// A load still running gives way to a newer choice.
bool SoundfontChooser::CanLoad() const { return output_.PlaysSoundfonts(); }

void SoundfontChooser::AddMenuItem(QMenu& menu) {
    QAction* open = menu.addAction(QString::fromUtf8(texts::kOpenSoundfontItem));
    open->setObjectName("openSoundfontItem");
    // Only the built-in synthesizer plays a soundfont.
    open->setEnabled(CanLoad());
    connect(open, &QAction::triggered, this, [this] { ChooseFile(); }, Qt::QueuedConnection);
}

bool SoundfontChooser::Load(const QString& path, SoundfontFrom from) {
    // A Device list still settling opens its port first: if that is not the
    // built-in synthesizer, the file is not lost without a word.
    const bool couldLoad = output_.PlaysSoundfonts();
    beforeLoad_();
    if (output_.LoadSoundfont({path.toLocal8Bit().toStdString(), from})) {
        asked_ = path.toLocal8Bit().toStdString();
        busySoon_->start();
        return true;
    }
    if (couldLoad && !output_.PlaysSoundfonts())
        boxes_.Warn(dialog_, QString::fromUtf8(texts::kSoundfontNoSynth).arg(QFileInfo(path).fileName()));
    return false;
}

void SoundfontChooser::ChooseFile() {
    QFileDialog box(dialog_, QString::fromUtf8(texts::kOpenSoundfontTitle), StartFolder(),
                    QString::fromUtf8(texts::kSoundfontFilter));
    box.setObjectName("soundfontDialog");
    box.setFileMode(QFileDialog::ExistingFile);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    boxes_.Run(box);
    if (box.result() != QDialog::Accepted || box.selectedFiles().isEmpty()) return;
    const QString path = box.selectedFiles().first();
    const std::string folder = QFileInfo(path).absolutePath().toLocal8Bit().toStdString();
    if (folder != folder_) {
        folder_ = folder;
        changed_();
    }
    Load(path, SoundfontFrom::Menu);
}

QString SoundfontChooser::StartFolder() const {
    const std::string playing = output_.ProgramNames().empty() ? std::string() : output_.SoundfontPath();
    for (const std::string& candidate :
         {playing.empty() ? playing : QFileInfo(QString::fromLocal8Bit(playing.c_str())).absolutePath().toLocal8Bit().toStdString(),
          folder_, std::string(kSystemFolder)}) {
        const QString folder = QString::fromLocal8Bit(candidate.c_str());
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

void SoundfontChooser::DragEnter(QDragEnterEvent* event) {
    if (CanLoad() && !DraggedSoundfont(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void SoundfontChooser::Drop(QDropEvent* event) {
    const QString path = DraggedSoundfont(event->mimeData());
    if (path.isEmpty() || !Load(path, SoundfontFrom::Drop)) return;
    event->acceptProposedAction();
}

void SoundfontChooser::ShowBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    // The pointer says the program works on; the window stays as it is.
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void SoundfontChooser::SoundsChanged() {
    const auto result = output_.FinishSoundfontLoad();
    if (!output_.LoadingSoundfont()) {
        busySoon_->stop();
        ShowBusy(false);
    }
    if (result && result->empty() && !asked_.empty() && output_.SoundfontPath() == asked_) chosen_ = asked_;
    if (result && !result->empty())
        boxes_.Warn(dialog_, QString::fromUtf8(texts::kSoundfontNotLoaded).arg(QString::fromLocal8Bit(result->c_str())));
    changed_();
}

QString SoundfontChooser::UsersSoundfontName() const {
    if (output_.ProgramNames().empty()) return {};
    return QFileInfo(QString::fromLocal8Bit(output_.SoundfontPath().c_str())).fileName();
}
