#pragma once

#include <QImage>
#include <QPoint>

#include <optional>
#include <string>

#include "Process.h"

// An Xvfb on a display it picks itself; DISPLAY points at it while it runs.
class XvfbDisplay {
public:
    ~XvfbDisplay() { Stop(); }
    bool Start(const std::string& size = "1024x768x24");
    void Stop() { xvfb_.Stop(); }

private:
    Child xvfb_;
};

// The keyboard picture, black on white, 560 x 70.
QImage KeyboardImage();
// Where the whole keyboard picture shows on the screen, if it does.
std::optional<QPoint> FindKeyboard(const QImage& screen);
// The same, where what is drawn over the keys in ignored is any colour
// (the split's line).
std::optional<QPoint> FindKeyboardUnder(const QImage& screen, QRgb ignored);
// Where a black-and-white image shows on the screen, pixel for pixel, if it does.
std::optional<QPoint> FindImage(const QImage& screen, const QImage& image, std::optional<QRgb> ignored = std::nullopt);

// The screen now, taken with ImageMagick's import.
QImage Screenshot(const std::string& path);

// Where a window is on the screen and its size, as xdotool sees it.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
Geometry WindowGeometry(const std::string& window);

// For benchmarks that click a key: C (note 60 at the first octave setting)
// on QUINEL's keyboard as the screen shows it now, if it does; and a point
// fromBottom pixels above the middle of a window's lower edge, a white key
// of a peer whose piano fills the bottom of its window.
std::optional<QPoint> QuinelMiddleC();
std::optional<QPoint> NearBottomMiddle(const std::string& window, int fromBottom);

// The first window whose title contains name, as xdotool sees it; waits
// for it up to the timeout. Empty when none came.
std::string FindWindow(const std::string& name, double seconds = 10);
