#include "KeysImage.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "HitTest.h"
#include "KeyboardPicture.h"

namespace {

// The sounding keys' colours: the white keys' and the black keys' own
// colour gives way to a blue of the same lightness side, so black labels
// stay on a light key and white labels on a dark one.
constexpr QRgb kMarkedWhite = qRgb(0x9C, 0xC8, 0xF0), kMarkedBlack = qRgb(0x1F, 0x5F, 0xA8);
constexpr int kEdgeWidth = 3;
// The names of notes: a blue-grey apart from the letters' black and white.
constexpr QRgb kNameInk = qRgb(0x2A, 0x5D, 0x8F), kNameOnBlack = qRgb(0xA8, 0xC8, 0xE8);
// Keys beyond notes 0 to 127 at this Octave: greyed, playing nothing.
constexpr QRgb kGreyedWhite = qRgb(0xC8, 0xC8, 0xC8), kGreyedBlack = qRgb(0x70, 0x70, 0x70);

QImage MakeImage() {
    QImage image(kKeyboardWidth, kKeyboardHeight, QImage::Format_RGB32);
    const KeyboardPixels& px = KeyboardPicture();
    for (int y = 0; y < kKeyboardHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kKeyboardWidth; ++x)
            line[x] = px[size_t(y * kKeyboardWidth + x)] ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

}  // namespace

const QImage& KeysImage::PictureImage() {
    static const QImage image = MakeImage();
    return image;
}

QImage KeysImage::MarkedPicture(const std::vector<int32_t>& keys, const std::vector<int32_t>& inputKeys, uint8_t edges) {
    QImage image = PictureImage().copy();
    const QImage& plain = PictureImage();
    auto mark = [&](int32_t key, QRgb white, QRgb black) {
        const bool isBlack = IsBlackKey(HitOfKey(key).semitone);
        const QRgb own = isBlack ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        for (const PixelRect& r : KeyArea(key))
            for (int y = r.y0; y <= r.y1; ++y)
                for (int x = r.x0; x <= r.x1; ++x)
                    if (plain.pixel(x, y) == own) image.setPixel(x, y, isBlack ? black : white);
    };
    for (int32_t key : inputKeys) mark(key, kInputWhite, kInputBlack);
    for (int32_t key : keys) mark(key, kMarkedWhite, kMarkedBlack);  // what is played here shows over it
    for (int y = 0; y < kKeyboardHeight; ++y)
        for (int x = 0; x < kEdgeWidth; ++x) {
            if (edges & kLowEdge) image.setPixel(x, y, kInputBlack);
            if (edges & kHighEdge) image.setPixel(kKeyboardWidth - 1 - x, y, kInputBlack);
        }
    return image;
}

QPoint KeysImage::PicturePixel(QPointF position, qreal devicePixelRatio) {
    // The pointer sits on a device pixel's corner (position * ratio is a
    // whole number); the picture, scaled without smoothing, shows at each
    // device pixel the picture pixel under that pixel's centre. Rounding
    // the position instead puts hits half a picture pixel off.
    const qreal half = 0.5 / devicePixelRatio;
    // The last screen pixel of a row may straddle the picture's edge; it
    // shows the picture's last pixel.
    auto pixel = [half](qreal at, int size) {
        const int p = int(std::floor(at + half));
        return at >= 0 && at < size ? std::min(p, size - 1) : p;
    };
    return {pixel(position.x(), kKeyboardWidth), pixel(position.y(), kKeyboardHeight)};
}

QImage KeysImage::AtDeviceResolution(const QImage& image, qreal ratio) {
    if (ratio == 1.0) return image;
    const int w = int(std::ceil(image.width() * ratio)), h = int(std::ceil(image.height() * ratio));
    QImage out(w, h, image.format());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QPoint p = PicturePixel(QPointF(x / ratio, y / ratio), ratio);
            line[x] = image.pixel(p);
        }
    }
    out.setDevicePixelRatio(ratio);
    return out;
}

KeyboardGeometry KeysImage::GeometryFor(QSize size, std::optional<QSize> growsFrom, qreal ratio, KeyRange range,
                                      bool shapes, QPoint origin) {
    if (range == KeyRange{} && !shapes &&
        (!growsFrom || (size.width() <= growsFrom->width() && size.height() <= growsFrom->height())))
        return {};
    // The device pixels the window covers: from the one nearest its origin
    // to the one nearest its far edge (at a fractional scale, its size in
    // device pixels rounded may be one more than it shows).
    auto covered = [ratio](int at, int length) {
        return int(std::lround((at + length) * ratio) - std::lround(at * ratio));
    };
    // Lines of whole device pixels, the same width everywhere.
    return KeyboardGeometry(covered(origin.x(), size.width()), covered(origin.y(), size.height()),
                            std::max(1, int(std::floor(ratio + 0.01))), range);
}

QPoint KeysImage::GeometryPixel(const KeyboardGeometry& geometry, QPointF position, qreal ratio) {
    if (geometry.IsPicture()) return PicturePixel(position, ratio);
    // The pointer sits on the corner of the device pixel it is on.
    return {int(std::floor(position.x() * ratio + 0.5)), int(std::floor(position.y() * ratio + 0.5))};
}

QImage KeysImage::ShapesImage(const KeyboardGeometry& g, qreal ratio, const Look& look) {
    QImage image(g.Width(), g.Height(), QImage::Format_RGB32);
    QPainter p(&image);
    auto playable = [&](int32_t key) { return key + look.keyZeroNote >= 0 && key + look.keyZeroNote <= 127; };
    auto colour = [&](int32_t key) {
        const bool black = IsBlackKey(HitOfKey(key).semitone);
        if (!playable(key)) return QColor(black ? kGreyedBlack : kGreyedWhite);
        if (std::binary_search(look.keys.begin(), look.keys.end(), key)) return QColor(black ? kMarkedBlack : kMarkedWhite);
        if (std::find(look.inputKeys.begin(), look.inputKeys.end(), key) != look.inputKeys.end())
            return QColor(black ? kInputBlack : kInputWhite);
        return black ? QColor(Qt::black) : QColor(Qt::white);
    };
    const int line = g.Line(), last = g.Height() - 1;
    QFont font("DejaVu Sans");
    font.setStyleStrategy(QFont::PreferAntialias);
    // The same letters at every scale (Qt would hint them only at scale 1).
    font.setHintingPreference(QFont::PreferNoHinting);
    auto text = [&](const QString& t, QRect box, QColor ink, int size, Qt::Alignment align) {
        font.setPixelSize(std::max(size, 6));
        p.setFont(font);
        p.setPen(ink);
        p.drawText(box, Qt::AlignHCenter | align, t);
    };
    auto letter = [&](int32_t key, QRect box, QColor ink, int size) {
        if (const char32_t c = KeyLabel(key, look.layout)) text(QString(QChar(char16_t(c))), box, ink, size, Qt::AlignTop);
    };
    // A name sits at the foot of its key, smaller and in a colour of its
    // own: never taken for the letter above it.
    auto name = [&](int32_t key, QRect box, QColor ink, int size) {
        if (!playable(key) || !NamedOnKey(key + look.keyZeroNote, look.naming)) return;
        const QString n = QString::fromStdString(NoteName(key + look.keyZeroNote, look.naming));
        // As large as fits the key's width.
        font.setPixelSize(std::max(size, 6));
        const int fits = QFontMetrics(font).horizontalAdvance(n);
        if (fits > box.width() - 2) size = std::max(6, size * (box.width() - 2) / std::max(fits, 1));
        text(n, box, ink, size, Qt::AlignBottom);
    };
    const int whiteWidth = g.WhiteLeft(1) - g.WhiteLeft(0);
    const int nameSize = std::min(whiteWidth * 2 / 5, (last - g.BlackBottom()) / 4);
    for (int32_t w = 0; w < g.Whites(); ++w) {
        const int32_t key = g.WhiteKey(w);
        const int x0 = g.WhiteLeft(w), x1 = g.WhiteLeft(w + 1);
        p.fillRect(QRect(x0, 0, x1 - x0, g.Height()), colour(key));
        p.fillRect(QRect(x0, 0, line, g.Height()), Qt::black);
        // The letter low on the key, below the black keys, as the picture has it.
        const int size = std::min(whiteWidth * 11 / 20, (last - g.BlackBottom()) * 2 / 5);
        const int top = g.BlackBottom() + (last - g.BlackBottom()) * 15 / 34;
        letter(key, QRect(x0 + line, top, x1 - x0 - line, last - top), Qt::black, size);
        name(key, QRect(x0 + line, top, x1 - x0 - line, last - top - line - 1), QColor(kNameInk), nameSize);
    }
    for (const KeyboardGeometry::Span& s : g.Blacks()) {
        p.fillRect(QRect(s.from, 0, s.to - s.from + 1, g.BlackBottom() + 1), colour(s.key));
        const int width = s.to - s.from + 1;
        letter(s.key, QRect(s.from, g.BlackBottom() * 2 / 5, width, g.BlackBottom()), Qt::white,
               std::min(width * 3 / 5, g.BlackBottom() * 2 / 5));
        name(s.key, QRect(s.from, 0, width, g.BlackBottom() - 1), QColor(kNameOnBlack), nameSize);
    }
    // The frame, of the lines' width.
    p.fillRect(QRect(0, 0, g.Width(), line), Qt::black);
    p.fillRect(QRect(0, g.Height() - line, g.Width(), line), Qt::black);
    p.fillRect(QRect(g.Width() - line, 0, line, g.Height()), Qt::black);
    const int edge = int(std::lround(kEdgeWidth * ratio));
    if (look.edges & kLowEdge) p.fillRect(QRect(0, 0, edge, g.Height()), QColor(kInputBlack));
    if (look.edges & kHighEdge) p.fillRect(QRect(g.Width() - edge, 0, edge, g.Height()), QColor(kInputBlack));
    return image;
}


std::vector<QPoint> KeysImage::SplitPath(const KeyboardGeometry& g, int32_t key) {
    const KeyRange& range = g.IsPicture() ? KeyRange{} : g.Range();
    if (key <= range.first || key > range.Last()) return {};
    // The picture's keys are its own constants; the shapes', the geometry's.
    std::vector<KeyboardGeometry::Span> blacks = g.Blacks();
    std::vector<std::pair<int32_t, int32_t>> whites;  // left column, key
    if (g.IsPicture()) {
        for (int32_t o = 0; o < 4; ++o) {
            for (int32_t w = 0; w < 7; ++w) whites.push_back({o * kOctaveWidth + w * 20, o * 12 + kWhiteSemitones[w]});
            for (const PictureBlackKey& b : kPictureBlackKeys)
                blacks.push_back({o * kOctaveWidth + b.from, o * kOctaveWidth + b.to, o * 12 + b.semitone});
        }
    } else {
        for (int32_t w = 0; w < g.Whites(); ++w) whites.push_back({g.WhiteLeft(w), g.WhiteKey(w)});
    }
    const int32_t bottom = g.Height() - 1, blackBottom = g.BlackBottom();
    auto black = [&](int32_t k) -> const KeyboardGeometry::Span* {
        for (const KeyboardGeometry::Span& s : blacks)
            if (s.key == k) return &s;
        return nullptr;
    };
    // The border between the white keys at or after key and those before it.
    int32_t border = g.Width();
    for (const auto& [left, white] : whites)
        if (white >= key) {
            border = left;
            break;
        }
    if (const auto* s = black(key)) return {{s->from, 0}, {s->from, blackBottom}, {border, blackBottom}, {border, bottom}};
    if (const auto* s = black(key - 1)) return {{s->to + 1, 0}, {s->to + 1, blackBottom}, {border, blackBottom}, {border, bottom}};
    return {{border, 0}, {border, bottom}};
}

void KeysImage::PaintParts(QPainter& painter, const KeyboardGeometry& g, const SecondPart& part, int32_t keyZeroNote,
                           qreal px) {
    if (part.mode == SecondPart::Mode::Off) return;
    const QColor colour(kSecondPart);
    const int32_t first = g.IsPicture() ? 0 : g.Range().first, last = g.IsPicture() ? 47 : g.Range().Last();
    // The second part's keys, under which the line runs: all of them
    // layered; below the split, which may lie beyond either end.
    const int32_t split = part.mode == SecondPart::Mode::Layer ? last + 1 : part.splitNote - keyZeroNote;
    const std::vector<QPoint> path = SplitPath(g, split);
    const double under = split <= first ? 0 : split > last ? g.Width() : path.empty() ? 0 : path.back().x();
    painter.save();
    const double thick = 3 * px;
    if (under > 0) painter.fillRect(QRectF(0, g.Height() - thick, under, thick), colour);
    QPen pen(colour, 2 * px);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    if (!path.empty()) {
        QPolygonF line;
        for (const QPoint& p : path) line << QPointF(p) + QPointF(0.5 * px, 0);
        painter.drawPolyline(line);
    } else if (part.mode == SecondPart::Mode::Split) {
        // The whole picture is one part's: the line stands at that end.
        const double x = split <= first ? px : g.Width() - px;
        painter.drawLine(QPointF(x, 0), QPointF(x, g.Height()));
    }
    painter.restore();
}
