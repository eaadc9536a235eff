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
#include "KeysImage.h"
#include "FakeSettings.h"
#include "KeyboardGeometry.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "RecordingPort.h"

namespace {

struct Size {
    int width, height, line;
    int keys = 48;
};
// Device pixels: the picture's size as shapes, a pixel past it, wide, tall,
// at scales 1.5, 2 and 3, larger than any screen, and every range.
const Size kSizes[] = {{560, 70, 1},      {561, 71, 1},       {1040, 70, 1},      {600, 400, 1},
                       {1500, 180, 1},    {1120, 140, 2},     {3840, 420, 3},     {9001, 2003, 2},
                       {560, 72, 1, 25},  {560, 72, 1, 37},   {580, 72, 1, 49},   {720, 72, 1, 61},
                       {900, 72, 1, 76},  {1040, 70, 1, 88},  {3120, 210, 3, 88}, {2000, 300, 2, 76}};

int KeyOf(const KeyHit& hit) { return PictureKey(hit); }

// Every pixel plays a key; along the bottom row the 28 white keys come in
// order, each as wide as the others give or take a pixel and no narrower
// than the picture's; along the top row the black keys come in order among
// them, and only there.
TEST(KeyboardGeometry, TheKeysFillTheSizeInOrderAndNoneIsSmallerThanThePicturesKeys) {
    for (const Size& s : kSizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", " + std::to_string(s.keys));
        const KeyRange range = *KeyRange::OfKeys(s.keys);
        const KeyboardGeometry g(s.width, s.height, s.line, range);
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
        ASSERT_EQ(bottom.size(), size_t(g.Whites()));
        EXPECT_EQ(g.Whites() * 20, KeyboardGeometry::NaturalWidth(range));
        int narrowest = s.width, widest = 0;
        for (size_t i = 0; i < bottom.size(); ++i) {
            EXPECT_FALSE(IsBlackKey(HitOfKey(bottom[i].first).semitone));
            if (i) {
                EXPECT_GT(bottom[i].first, bottom[i - 1].first);
            }
            narrowest = std::min(narrowest, bottom[i].second);
            widest = std::max(widest, bottom[i].second);
        }
        EXPECT_LE(widest - narrowest, 1);
        const int natural = KeyboardGeometry::NaturalWidth(range);
        EXPECT_GE(narrowest, 20 * s.width / natural);
        // Along the top, every black key, and the white keys that reach up
        // between them, in order.
        const auto top = row(0);
        int blacks = 0;
        for (size_t i = 0; i < top.size(); ++i) {
            if (i) {
                EXPECT_GT(top[i].first, top[i - 1].first);
            }
            if (IsBlackKey(HitOfKey(top[i].first).semitone)) {
                ++blacks;
                EXPECT_GE(top[i].second, 19 * s.width / natural - 1) << "black key " << top[i].first;
            }
        }
        EXPECT_EQ(blacks, range.count - g.Whites());
        // A black key ends where the black rows do; below, only white keys.
        EXPECT_EQ(g.BlackBottom() + 1, (36 * s.height + 35) / 70);
        for (int x = 0; x < s.width; ++x)
            ASSERT_FALSE(IsBlackKey(g.Hit(x, g.BlackBottom() + 1)->semitone)) << "column " << x;
        // The first and last keys are the range's: C to C, E to G, A to C.
        const int ends[2] = {HitOfKey(range.first).semitone, HitOfKey(range.Last()).semitone};
        const std::pair<int, int> expected = s.keys == 76 ? std::pair{4, 7} : s.keys == 88 ? std::pair{9, 0}
                                           : s.keys == 48 ? std::pair{0, 11} : std::pair{0, 0};
        EXPECT_EQ(std::pair(ends[0], ends[1]), expected);
        for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{-1, 0}, {0, -1}, {s.width, 0}, {0, s.height}})
            EXPECT_FALSE(g.Hit(x, y).has_value()) << x << "," << y;
    }
}

// What the window draws for a key is where the hit test finds it: marked,
// a key changes colour only on pixels that play it, and on most of them
// (all but its line and its letter).
TEST(KeyboardGeometry, AKeyIsDrawnWhereItPlays) {
    for (const Size& s : {kSizes[1], kSizes[4], kSizes[5], kSizes[13]}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", " + std::to_string(s.keys));
        const KeyRange range = *KeyRange::OfKeys(s.keys);
        const KeyboardGeometry g(s.width, s.height, s.line, range);
        const QImage plain = KeysImage::ShapesImage(g, s.line, {});
        for (int key = range.first; key <= range.Last(); ++key) {
            KeysImage::Look look;
            look.keys = {key};
            const QImage marked = KeysImage::ShapesImage(g, s.line, look);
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
    const KeyboardGeometry g = KeysImage::GeometryFor(rig.keys->size(), QSize(560, 72), ratio);
    ASSERT_FALSE(g.IsPicture());
    const QImage drawn = rig.keys->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shapes = KeysImage::ShapesImage(g, ratio, {});
    ASSERT_EQ(drawn.size(), shapes.size());
    EXPECT_TRUE(drawn == shapes) << "the window paints something else";

    const int base = 12 * rig.source.values.octaveIndex;
    std::set<std::pair<int, int>> points;
    for (int w = 0; w <= 28; ++w)
        for (int dx : {-1, 0, 1})
            for (int y : {0, g.BlackBottom(), g.BlackBottom() + 1, g.Height() - 1})
                points.insert({g.WhiteLeft(w) + dx, y});
    for (const KeyboardGeometry::Span& b : g.Blacks())
        for (int x : {b.from - 1, b.from, (b.from + b.to) / 2, b.to, b.to + 1})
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
    const KeyboardGeometry g = KeysImage::GeometryFor(rig.keys->size(), QSize(560, 72), rig.keys->devicePixelRatioF());
    const auto black = g.Blacks()[5];  // octave 1's C#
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
