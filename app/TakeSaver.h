#pragma once

// Owns saving what was just played: the keyboard menu's item and Ctrl+S,
// the file dialog, the file written whole or not at all, the warning box
// for one that cannot be written, and the notice when nothing was played.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class CKeyWnd;
class MidiOutput;
class ModalBoxes;
class QMenu;
class QWidget;

class TakeSaver final : public QObject {
public:
    // dialog owns the boxes, run through boxes; before runs before the
    // file dialog opens (what sounds ends, as for any box).
    TakeSaver(QWidget* dialog, const MidiOutput& output, CKeyWnd& keyboard, const ModalBoxes& boxes,
              std::function<void()> before);
    // "Save what I played…", greyed while there is nothing to save.
    void AddMenuItem(QMenu& menu);
    // Asks where, and saves the last take there; nothing played: the notice.
    void Save();
    // Writes the last take to path; false with the reason when it cannot.
    bool SaveTo(const QString& path, QString& error);
    bool HasTake() const;

    static constexpr int kNoticeMs = 3000;

private:
    QWidget* dialog_;
    const MidiOutput& output_;
    CKeyWnd& keyboard_;
    const ModalBoxes& boxes_;
    std::function<void()> before_;
    int64_t savedUpTo_ = 0;  // the last save's time: the next take begins after it
    // What HasTake last found, and when: the ring's count and the time.
    static constexpr int64_t kLookAgainNs = 60'000'000'000;
    mutable bool known_ = false, has_ = false;
    mutable uint64_t knownAt_ = 0;
    mutable int64_t knownNs_ = 0;
};
