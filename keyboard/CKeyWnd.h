#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "MidiOutput.h"
#include "NoteLogic.h"

// The playable keyboard: paints the picture at its origin, unscaled, and
// hands left-button presses, moves and releases to the note logic. It owns
// the MIDI output: creation starts it (unless told to leave that to its
// owner), destruction ends the note and stops it.
class CKeyWnd final : public QWidget {
    Q_OBJECT
public:
    // source: where a press reads its settings (the dialog); output: not yet
    // started, started here when start is true.
    CKeyWnd(SettingsSource& source, std::unique_ptr<MidiOutput> output, QWidget* parent = nullptr,
            bool start = true);
    ~CKeyWnd() override;

    MidiOutput& Output() { return *output_; }
    NoteLogic& Notes() { return notes_; }
    QSize sizeHint() const override;

    // The picture as an image, for painting and for tests.
    static const QImage& PictureImage();
    // The picture pixel drawn under a pointer position (logical, as Qt
    // reports it) on a screen of this device pixel ratio.
    static QPoint PicturePixel(QPointF position, qreal devicePixelRatio);
    // image (560 x 70) at device resolution, each device pixel showing the
    // image pixel that PicturePixel gives for it: what the window paints,
    // so that every screen pixel plays the key drawn under it.
    static QImage AtDeviceResolution(const QImage& image, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<MidiOutput> output_;
    QImage scaled_;  // the picture at the screen's ratio, made when it changes
    NoteLogic notes_;
};
