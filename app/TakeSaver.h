#pragma once

// Owns saving what was just played: the keyboard menu's item and Ctrl+S,
// the file dialog (in the folder used last, a dated name suggested), the
// file written whole or not at all, the warning box for one that cannot be
// written, the notices; and at the exit, the take not saved kept among the
// kept takes, which the menu offers to save too.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "KeptTakes.h"
#include "Report.h"

class CKeyWnd;
class MidiOutput;
class ModalBoxes;
class QMenu;
class QWidget;

class TakeSaver final : public QObject {
public:
    // dialog owns the boxes, run through boxes; before runs before the
    // file dialog opens (what sounds ends, as for any box); changed: the
    // folder to start in changed.
    TakeSaver(QWidget* dialog, const MidiOutput& output, CKeyWnd& keyboard, const ModalBoxes& boxes,
              std::function<void()> before, std::function<void()> changed);
    // "Save what I played…", greyed while there is nothing to save.
    void AddMenuItem(QMenu& menu);
    // "Takes kept at exit", greyed while none is.
    void AddKeptMenu(QMenu& menu);
    // Asks where, and saves the take not saved yet there, or else the one
    // saved last again; nothing played: the notice.
    void Save();
    // Writes the take not saved yet to path; false with the reason when it cannot.
    bool SaveTo(const QString& path, QString& error);
    bool HasTake() const;

    // Where takes are kept at the exit; none until set.
    void SetKeptTakes(KeptTakes kept) { kept_ = std::move(kept); }
    const KeptTakes& Kept() const { return kept_; }
    // At the exit: the take not saved yet is kept, and a line says where.
    void KeepAtExit(const ReportFn& report);
    // The folder the file dialog starts in (the last saved to); empty: the
    // user's music folder, else home.
    void SetFolder(const std::string& folder) { folder_ = folder; }
    const std::string& Folder() const { return folder_; }
    QString StartFolder() const;

    static constexpr int kNoticeMs = 3000;

private:
    // The take not saved yet, as a file; empty for none.
    std::string Unsaved(int64_t now) const;
    // Asks where, with name suggested, and writes file there; true once written.
    bool SaveAs(const std::string& file, const QString& name);
    bool Write(const QString& path, const std::string& file, QString& error);

    QWidget* dialog_;
    const MidiOutput& output_;
    CKeyWnd& keyboard_;
    const ModalBoxes& boxes_;
    std::function<void()> before_, changed_;
    KeptTakes kept_{QString()};
    std::string folder_;
    int64_t savedUpTo_ = 0;  // the last save's time: the next take begins after it
    std::string lastSaved_;  // the file saved last, offered again until more is played
    // What HasTake last found, and when: the ring's count and the time.
    static constexpr int64_t kLookAgainNs = 60'000'000'000;
    mutable bool known_ = false, has_ = false;
    mutable uint64_t knownAt_ = 0;
    mutable int64_t knownNs_ = 0;
};
