// On a high-DPI screen (run with QT_SCALE_FACTOR 1.25, 1.5 and 2) every
// screen pixel of the keyboard plays the key drawn under it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "CKeyWnd.h"
#include "KeysImage.h"
#include "MidiOutput.h"
#include "RecordingPort.h"
#include "FakeSettings.h"
#include "OutputSupport.h"

namespace {

// The key of every picture pixel as a colour (0 where nothing plays).
QImage KeyMap() {
    QImage keys(kKeyboardWidth, kKeyboardHeight, QImage::Format_RGB32);
    for (int y = 0; y < kKeyboardHeight; ++y)
        for (int x = 0; x < kKeyboardWidth; ++x) {
            const auto hit = HitTest(x, y);
            keys.setPixel(x, y, hit ? qRgb(1 + hit->octaveIndex * 12 + hit->semitone, 0, 0) : qRgb(0, 0, 0));
        }
    return keys;
}

TEST(KeyboardScale, EveryScreenPixelPlaysTheKeyDrawnUnderIt) {
    auto log = std::make_shared<RecordingLog>();
    FakeSettings source;
    auto output = RecordingOutput(log);
    output->StartOutput();
    QWidget host;
    auto* keys = new CKeyWnd(source, output->Sender(), &host);
    keys->setGeometry(0, 0, kKeyboardWidth, kKeyboardHeight);
    host.resize(kKeyboardWidth, kKeyboardHeight);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const qreal ratio = keys->devicePixelRatioF();
    ASSERT_GT(ratio, 1.0) << "run with QT_SCALE_FACTOR set";

    // What the window paints is the picture made at device resolution...
    const QImage drawn = keys->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = KeysImage::AtDeviceResolution(KeysImage::PictureImage(), ratio);
    ASSERT_EQ(drawn.size(), picture.size());
    EXPECT_TRUE(drawn == picture.convertToFormat(QImage::Format_RGB32)) << "the window paints something else";
    // ... and each screen pixel must play the key of the picture pixel it shows.
    const QImage map = KeysImage::AtDeviceResolution(KeyMap(), ratio);

    int wrong = 0;
    std::string first;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x) {
            // The pointer on this screen pixel, as the platform reports it.
            const QPointF at(x / ratio, y / ratio);
            QMouseEvent press(QEvent::MouseButtonPress, at, keys->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(keys, &press);
            const int expected = qRed(map.pixel(x, y));  // 0: nothing plays here
            const int played = keys->Notes().Pressed()
                                   ? 1 + keys->Notes().CurrentNote() - 12 * keys->Notes().Settings().octave
                                   : 0;
            QMouseEvent release(QEvent::MouseButtonRelease, at, keys->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(keys, &release);
            log->Clear();
            if (played != expected && wrong++ == 0)
                first = "screen pixel " + std::to_string(x) + "," + std::to_string(y) + " shows key " +
                        std::to_string(expected) + ", plays " + std::to_string(played);
        }
    EXPECT_EQ(wrong, 0) << first;

    // The marks of sounding keys follow the same device pixels.
    keys->SetComputerKeyboard(true);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    QApplication::sendEvent(keys, &a);
    const QImage marked = KeysImage::AtDeviceResolution(KeysImage::MarkedPicture({12}), ratio);
    EXPECT_TRUE(keys->grab().toImage().convertToFormat(QImage::Format_RGB32) == marked.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
