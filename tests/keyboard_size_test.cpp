// The keyboard grown past the picture's size: the keys fill it as shapes of
// whole device pixels, the hit test follows what is drawn, and the pointer
// plays the key drawn under it at any scale (run with QT_SCALE_FACTOR 1,
// 1.5 and 2).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <set>

#include "CKeyWnd.h"
#include "FakeSettings.h"
#include "KeyboardGeometry.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "RecordingPort.h"

namespace {

struct Size {
    int width, height, line;
};
// Device pixels: the picture's size as shapes, a pixel past it, wide, tall,
// at scales 1.5, 2 and 3, and larger than any screen.
const Size kSizes[] = {{560, 70, 1},     {561, 71, 1},     {1040, 70, 1},   {600, 400, 1},
                       {1500, 180, 1},   {1120, 140, 2},   {3840, 420, 3},  {9001, 2003, 2}};

int KeyOf(const KeyHit& hit) { return hit.octaveIndex * 12 + hit.semitone; }

// Every pixel plays a key; along the bottom row the 28 white keys come in
// order, each as wide as the others give or take a pixel and no narrower
// than the picture's; along the top row every key comes in order, and the
// black keys only there.
TEST(KeyboardGeometry, TheKeysFillTheSizeInOrderAndNoneIsSmallerThanThePicturesKeys) {
    for (const Size& s : kSizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const KeyboardGeometry g(s.width, s.height, s.line);
        // Each key's columns along a row, in order.
        auto row = [&](int y) {
            std::vector<std::pair<int, int>> runs;  // key, columns
            for (int x = 0; x < s.width; ++x) {
                const auto hit = g.Hit(x, y);
                if (!hit) return std::vector<std::pair<int, int>>{};
                if (runs.empty() || runs.back().first != KeyOf(*hit))
                    runs.push_back({KeyOf(*hit), 0});
                ++runs.back().second;
            }
            return runs;
        };
        const auto bottom = row(s.height - 1);
        ASSERT_EQ(bottom.size(), 28u);
        int narrowest = s.width, widest = 0;
        for (size_t i = 0; i < bottom.size(); ++i) {
            EXPECT_FALSE(IsBlackKey(bottom[i].first % 12));
            if (i) EXPECT_GT(bottom[i].first, bottom[i - 1].first);
            narrowest = std::min(narrowest, bottom[i].second);
            widest = std::max(widest, bottom[i].second);
        }
        EXPECT_LE(widest - narrowest, 1);
        EXPECT_GE(narrowest, 20 * s.width / 560);
        const auto top = row(0);
        ASSERT_EQ(top.size(), 48u);
        for (size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i].first, int(i));
        for (int key = 1; key < 48; key += 2 + (key % 12 == 3 || key % 12 == 10)) {
            const int width = top[size_t(key)].second;
            EXPECT_GE(width, 19 * s.width / 560 - 1) << "black key " << key;
        }
        // A black key ends where the black rows do; below, only white keys.
        EXPECT_EQ(g.BlackBottom() + 1, (36 * s.height + 35) / 70);
        for (int x = 0; x < s.width; ++x)
            ASSERT_FALSE(IsBlackKey(g.Hit(x, g.BlackBottom() + 1)->semitone)) << "column " << x;
        for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{-1, 0}, {0, -1}, {s.width, 0}, {0, s.height}})
            EXPECT_FALSE(g.Hit(x, y).has_value()) << x << "," << y;
    }
}

// What the window draws for a key is where the hit test finds it: marked,
// a key changes colour only on pixels that play it, and on most of them
// (all but its line and its letter).
TEST(KeyboardGeometry, AKeyIsDrawnWhereItPlays) {
    for (const Size& s : {kSizes[1], kSizes[4], kSizes[5]}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const KeyboardGeometry g(s.width, s.height, s.line);
        const QImage plain = CKeyWnd::ShapesImage(g, s.line, {}, {}, 0);
        for (int key = 0; key < 48; ++key) {
            const QImage marked = CKeyWnd::ShapesImage(g, s.line, {key}, {}, 0);
            int changed = 0, own = 0, stray = 0;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    const bool mine = KeyOf(*g.Hit(x, y)) == key;
                    const bool differs = plain.pixel(x, y) != marked.pixel(x, y);
                    own += mine;
                    changed += mine && differs;
                    stray += !mine && differs;
                }
            EXPECT_EQ(stray, 0) << "key " << key << " is drawn where another plays";
            EXPECT_GE(changed * 4, own * 3) << "key " << key << ": " << changed << " of " << own << " pixels";
        }
    }
}

// A keyboard window grown in a host, over a recording port.
struct Grown {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    FakeSettings source;
    std::unique_ptr<MidiOutput> output = RecordingOutput(log);
    QWidget host;
    CKeyWnd* keys = nullptr;

    explicit Grown(QSize size) {
        keys = new CKeyWnd(source, output->Sender(), &host);
        output->SetBeforePortClose([this] { keys->EndAllNotes(); });
        output->StartOutput();
        keys->SetGrowsFrom({560, 72});
        keys->setGeometry(QRect(QPoint(0, 0), size));
        host.resize(size);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    ~Grown() { output->StopOutput(); }
    // A press and release on the device pixel (x, y): the note it played
    // (-1: none) and its velocity.
    std::pair<int, int> Click(int x, int y) {
        const qreal ratio = keys->devicePixelRatioF();
        const QPointF at(x / ratio, y / ratio);
        log->Clear();
        QMouseEvent press(QEvent::MouseButtonPress, at, keys->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(keys, &press);
        std::pair<int, int> played{-1, 0};
        for (const auto& m : log->Messages())
            if (m.size() == 3 && (m[0] & 0xF0) == 0x90) played = {m[1], m[2]};
        QMouseEvent release(QEvent::MouseButtonRelease, at, keys->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(keys, &release);
        return played;
    }
};

// Up to the size it grows from, the picture shows as before; past it, the
// shapes fill the window at device resolution, and at every key's edges
// the pointer plays the key drawn there.
TEST(KeyboardGrown, ThePointerPlaysTheKeyDrawnUnderItAtTheKeysEdges) {
    Grown rig({1210, 230});
    const qreal ratio = rig.keys->devicePixelRatioF();
    const KeyboardGeometry g = CKeyWnd::GeometryFor(rig.keys->size(), QSize(560, 72), ratio);
    ASSERT_FALSE(g.IsPicture());
    const QImage drawn = rig.keys->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shapes = CKeyWnd::ShapesImage(g, ratio, {}, {}, 0);
    ASSERT_EQ(drawn.size(), shapes.size());
    EXPECT_TRUE(drawn == shapes) << "the window paints something else";

    const int base = 12 * rig.source.values.octaveIndex;
    std::set<std::pair<int, int>> points;
    for (int w = 0; w <= 28; ++w)
        for (int dx : {-1, 0, 1})
            for (int y : {0, g.BlackBottom(), g.BlackBottom() + 1, g.Height() - 1})
                points.insert({g.WhiteLeft(std::min(w, 28)) + dx, y});
    for (int o = 0; o < 4; ++o)
        for (int b = 0; b < 5; ++b)
            for (int x : {g.Black(o, b).from - 1, g.Black(o, b).from, (g.Black(o, b).from + g.Black(o, b).to) / 2,
                          g.Black(o, b).to, g.Black(o, b).to + 1})
                for (int y : {0, g.BlackBottom() / 2, g.BlackBottom(), g.BlackBottom() + 1})
                    points.insert({x, y});
    int wrong = 0;
    std::string first;
    for (auto [x, y] : points) {
        const auto hit = g.Hit(x, y);
        const int expected = hit ? base + KeyOf(*hit) : -1;
        const int played = rig.Click(x, y).first;
        if (played != expected && wrong++ == 0)
            first = "device pixel " + std::to_string(x) + "," + std::to_string(y) + " plays " +
                    std::to_string(played) + ", drawn " + std::to_string(expected);
    }
    EXPECT_EQ(wrong, 0) << first;
}

// Velocity by height runs over each key's own rows at any size: soft at
// its top, full at its bottom.
TEST(KeyboardGrown, VelocityByHeightRunsOverTheGrownKeys) {
    Grown rig({1000, 400});
    rig.keys->Notes().SetVelocityByHeight(true);
    const KeyboardGeometry g = CKeyWnd::GeometryFor(rig.keys->size(), QSize(560, 72), rig.keys->devicePixelRatioF());
    const auto black = g.Black(1, 0);
    const int cx = (black.from + black.to) / 2, ex = g.WhiteLeft(10) - 4;  // C#, E beside F
    EXPECT_EQ(rig.Click(cx, g.BlackBottom()).second, 127);
    EXPECT_LT(rig.Click(cx, 1).second, 20);
    EXPECT_EQ(rig.Click(ex, g.Height() - 1).second, 127);
    EXPECT_LT(rig.Click(ex, 1).second, 20);
    const int middle = rig.Click(ex, g.Height() / 2).second;
    EXPECT_GT(middle, 40);
    EXPECT_LT(middle, 90);
}

}  // namespace
