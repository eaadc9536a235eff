#pragma once

// Between the dialog and the kept setup: puts what was kept (with the
// command line over it) onto the dialog at start, and writes what the user
// changes, a moment after the change and once more at the end.

#include <QObject>

#include "KeptSetup.h"

class CQuinelDlg;
class QTimer;

class SetupKeeper final : public QObject {
public:
    // start: what the run starts from, the command line's choices in it.
    SetupKeeper(CQuinelDlg& dialog, KeptSetup& kept, const KeptValues& start);
    // Before the window shows: the keyboard's part, and the window's place
    // if it is on a screen now.
    void Apply();
    // The MIDI input is up: its options, and its sources unless the
    // command line named some.
    void ApplyInput(bool namedSources, const ReportFn& report);
    // Writes what changed now (at the end of the run).
    void Flush();

    static constexpr int kWriteAfterMs = 500;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    KeptValues Now() const;
    // Window positions mean nothing on Wayland: the compositor places them.
    static bool PositionsKept();

    CQuinelDlg& dialog_;
    KeptSetup& kept_;
    KeptValues start_;
    QTimer* soon_;
    std::optional<std::pair<int, int>> lastPosition_;  // while it showed
    bool applied_ = false;  // the kept size is in place: what comes after is the user's
};
