#pragma once

// Owns how the user chooses a SoundFont for the built-in synthesizer: the
// keyboard menu's item and its file dialog, a file dropped on the window,
// the warning box for a file that does not load, and the name the About box
// gives the one that plays.

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "SoundfontRecord.h"

class MidiOutput;
class ModalBoxes;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QTimer;
class QWidget;

class SoundfontChooser final : public QObject {
    Q_OBJECT
public:
    // dialog owns the boxes, run through boxes. beforeLoad runs before a
    // load starts (a settling Device list opens first); changed runs on the
    // GUI thread once what the port plays may have changed (its soundfont
    // in, a load ended).
    SoundfontChooser(QWidget* dialog, MidiOutput& output, const ModalBoxes& boxes, std::function<void()> beforeLoad,
                     std::function<void()> changed);
    // Adds "Open a SoundFont…", greyed unless the Device is the built-in
    // synthesizer and no load runs.
    void AddMenuItem(QMenu& menu);
    // Loads the file into the built-in synthesizer, off this thread; one
    // that does not load gets a warning box. False when the Device is not
    // the built-in synthesizer.
    bool Load(const QString& path, SoundfontFrom from);
    // The dialog's drag and drop: a single .sf2 or .sf3 file loads.
    void DragEnter(QDragEnterEvent* event);
    void Drop(QDropEvent* event);
    // The file name of the user's own soundfont while it plays; empty while
    // one the program found by itself plays, which is not news.
    QString UsersSoundfontName() const;
    // The file the user chose here this run (menu, drop) once it plays;
    // empty until then. Kept between runs.
    const std::string& Chosen() const { return chosen_; }

    // The folder the file dialog starts in: that of the SoundFont that
    // plays, else the one last chosen from (kept), else the system's.
    QString StartFolder() const;
    void SetFolder(const std::string& folder) { folder_ = folder; }
    const std::string& Folder() const { return folder_; }
    static constexpr const char* kSystemFolder = "/usr/share/sounds/sf2";

    ~SoundfontChooser() override { ShowBusy(false); }
    // A load longer than this shows the busy pointer until it ends.
    static constexpr int kBusyAfterMs = 300;

private:
    bool CanLoad() const;
    void ShowBusy(bool busy);
    void ChooseFile();
    void SoundsChanged();

    QWidget* dialog_;
    MidiOutput& output_;
    const ModalBoxes& boxes_;
    std::function<void()> beforeLoad_;
    std::function<void()> changed_;
    QTimer* busySoon_;
    bool busy_ = false;
    std::string asked_;   // the latest file asked to load
    std::string chosen_;  // the latest one that loaded
    std::string folder_;  // the one last chosen from in the file dialog
};
