#pragma once

// The keys as images: the picture (560 x 70) and its marks, the picture at
// device resolution, and the keys as shapes of whole device pixels at any
// size and range; and which of their pixels a pointer position is on. The
// widget paints them and routes events; the hit test reads the same
// geometry.

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

#include "KeyMap.h"
#include "KeyboardGeometry.h"
#include "NoteLogic.h"
#include "NoteNames.h"

class QPainter;

struct KeysImage {
    // What comes in from MIDI input: amber, apart from the blue of what is played here.
    static constexpr QRgb kInputWhite = qRgb(0xF6, 0xC2, 0x6B), kInputBlack = qRgb(0xB0, 0x5A, 0x00);
    // The split's line and the line under the second part's keys.
    static constexpr QRgb kSecondPart = qRgb(0x1F, 0x9D, 0x55);
    // The picture as an image, for painting and for tests.
    static const QImage& PictureImage();
    // The picture with the given picture keys (0..47) marked as sounding,
    // and those that come in from MIDI input in a colour of their own; a
    // note of the input below or above the picture marks that edge.
    enum Edge : uint8_t { kLowEdge = 1, kHighEdge = 2 };
    static QImage MarkedPicture(const std::vector<int32_t>& keys, const std::vector<int32_t>& inputKeys = {},
                                uint8_t edges = 0);
    // The picture pixel drawn under a pointer position (logical, as Qt
    // reports it) on a screen of this device pixel ratio.
    static QPoint PicturePixel(QPointF position, qreal devicePixelRatio);
    // image (560 x 70) at device resolution, each device pixel showing the
    // image pixel that PicturePixel gives for it: what the window paints,
    // so that every screen pixel plays the key drawn under it.
    static QImage AtDeviceResolution(const QImage& image, qreal devicePixelRatio);
    // Where the keys are at a window size (logical) on a screen of this
    // ratio: the picture's own up to the size it grows from (none: it never
    // grows), else shapes in device pixels that fill the window, placed at
    // origin in its top-level window.
    static KeyboardGeometry GeometryFor(QSize size, std::optional<QSize> growsFrom, qreal devicePixelRatio,
                                        KeyRange range = {}, bool shapes = false, QPoint origin = {});
    // What the shapes show besides the keys: the marks (as MarkedPicture
    // marks), the note of key 0 and the names.
    struct Look {
        std::vector<int32_t> keys, inputKeys;
        uint8_t edges = 0;
        int32_t keyZeroNote = 36;
        NoteNaming naming;
        KeyLayout layout = KeyLayout::Letters;
    };
    // The keys as shapes, at device resolution.
    static QImage ShapesImage(const KeyboardGeometry& geometry, qreal devicePixelRatio, const Look& look);
    // The line between picture key key - 1 and key, in the geometry's
    // pixels: down a black key's side to the black keys' bottom, along it to
    // the white keys' border, and down that; empty unless both keys are shown.
    static std::vector<QPoint> SplitPath(const KeyboardGeometry& geometry, int32_t key);
    // Over the keys drawn with geometry: the split's line (SplitPath, or at
    // the end that takes every key) and a line under the second part's keys,
    // px device pixels to a logical one; nothing with one part. keyZeroNote:
    // the note key 0 plays at the Octave now.
    static void PaintParts(QPainter& painter, const KeyboardGeometry& geometry, const SecondPart& part,
                           int32_t keyZeroNote, qreal px);
    // The pixel of the geometry a pointer position (logical) is on.
    static QPoint GeometryPixel(const KeyboardGeometry& geometry, QPointF position, qreal devicePixelRatio);

};
