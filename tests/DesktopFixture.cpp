/*
 * Runs an X server for a test and finds things on its screen through command-line tools, whose
 * output goes to temporary files and is read back. The display comes first: its number reaches the
 * later tools through DISPLAY in this process's environment. A screenshot becomes an image, the
 * image is searched for the keyboard picture, and the place found is turned into a point to click.
 * Windows are found by title, and the id found is what the geometry functions take.
 */
#include "DesktopFixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <cstdlib>
#include <sstream>

#include "KeyboardPicture.h"
#include "TestSupport.h"

bool XvfbDisplay::Start(const std::string& size) {
    // Xvfb picks a free display and writes its number once it is ready.
    const std::string displayFile = TempPath("display");
    // -noreset: tests start one program after another, and a server left
    // without clients resets, refusing the next one meanwhile.
    if (!xvfb_.Start({"Xvfb", "-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp", "-noreset"}, displayFile))
        return false;
    std::string number;
    // While the file is still empty the extraction fails and number stays empty, which is also how
    // a timeout shows below.
    PollUntil(5, [&] { return bool(std::istringstream(Slurp(displayFile)) >> number); },
              std::chrono::milliseconds(25));
    unlink(displayFile.c_str());
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

std::optional<QPoint> FindImage(const QImage& screen, const QImage& image, std::optional<QRgb> ignored) {
    const int w = image.width(), h = image.height();
    auto black = [](const QImage& i, int x, int y) { return qGray(i.pixel(x, y)) < 128; };
    // A pixel in the ignored colour only excuses a mismatch. The mask leaves out alpha, so
    // 0xFFFF0000 and 0x00FF0000 count as the same red.
    auto matches = [&](int ox, int oy) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (black(screen, ox + x, oy + y) != black(image, x, y) &&
                    !(ignored && (screen.pixel(ox + x, oy + y) & 0xFFFFFF) == (*ignored & 0xFFFFFF)))
                    return false;
        return true;
    };
    // Goes row by row, so the topmost match wins, then the leftmost. The bounds let the image
    // touch the screen's edges: 560 pixels on a 1024 wide screen are tried at ox 0 to 464. An
    // image larger than the screen gets no round at all.
    for (int oy = 0; oy + h <= screen.height(); ++oy)
        for (int ox = 0; ox + w <= screen.width(); ++ox)
            if (black(screen, ox, oy) == black(image, 0, 0) && black(screen, ox + w - 1, oy + h - 1) == black(image, w - 1, h - 1) &&
                matches(ox, oy))
                return QPoint(ox, oy);
    return std::nullopt;
}

QImage KeyboardImage() {
    const KeyboardPixels& px = KeyboardPicture();
    QImage picture(kKeyboardWidth, kKeyboardHeight, QImage::Format_RGB32);
    for (int y = 0; y < kKeyboardHeight; ++y)
        for (int x = 0; x < kKeyboardWidth; ++x)
            picture.setPixel(x, y, px[size_t(y * kKeyboardWidth + x)] ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return picture;
}

std::optional<QPoint> FindKeyboard(const QImage& screen) { return FindImage(screen, KeyboardImage()); }
std::optional<QPoint> FindKeyboardUnder(const QImage& screen, QRgb ignored) {
    return FindImage(screen, KeyboardImage(), ignored);
}

QImage Screenshot(const std::string& path) {
    // A null image has no size, so a search for the keyboard in it ends in nullopt.
    if (RunCommand({"import", "-window", "root", path}) != 0) return {};
    return QImage(QString::fromStdString(path));
}

std::string FindWindow(const std::string& name, double seconds) {
    const std::string ids = TempPath("desktop-ids");
    std::string window;
    PollUntil(
        seconds,
        [&] {
            RunCommand({"xdotool", "search", "--onlyvisible", "--name", name}, ids, 5);
            return bool(std::istringstream(Slurp(ids)) >> window);
        },
        std::chrono::milliseconds(50));
    unlink(ids.c_str());
    return window;
}

Geometry WindowGeometry(const std::string& window) {
    const std::string out = TempPath("geometry");
    RunCommand({"xdotool", "getwindowgeometry", "--shell", window}, out);
    std::ifstream in(out);
    std::map<std::string, int> v;
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos) v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    std::remove(out.c_str());
    // A name that was not printed reads as 0, since the map creates it on access.
    return {v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
}

std::optional<QPoint> QuinelMiddleC() {
    const auto origin = FindKeyboard(Screenshot(TempPath("key-shot") + ".png"));
    if (!origin) return std::nullopt;
    return QPoint(origin->x() + 285, origin->y() + 50);
}

std::optional<QPoint> NearBottomMiddle(const std::string& window, int fromBottom) {
    // A window at 10, 20 of 800 x 600 with fromBottom 30 gives 415, 590.
    const Geometry g = WindowGeometry(window);
    return QPoint(g.x + g.width / 2 + 5, g.y + g.height - fromBottom);
}
