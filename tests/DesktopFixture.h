#pragma once

#include <QImage>
#include <QPoint>

#include <optional>
#include <string>

#include "JackFixture.h"

// An Xvfb on a display it picks itself; DISPLAY points at it while it runs.
class XvfbDisplay {
public:
    ~XvfbDisplay() { Stop(); }
    bool Start(const std::string& size = "1024x768x24");
    void Stop() { xvfb_.Stop(); }

private:
    Child xvfb_;
};

// Where the whole keyboard picture shows on the screen, if it does.
std::optional<QPoint> FindKeyboard(const QImage& screen);

// The screen now, taken with ImageMagick's import.
QImage Screenshot(const std::string& path);

// The first window whose title contains name, as xdotool sees it; waits
// for it up to the timeout. Empty when none came.
std::string FindWindow(const std::string& name, double seconds = 10);
