#include "CKeyWnd.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "KeyboardPicture.h"

namespace {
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

const QImage& CKeyWnd::PictureImage() {
    static const QImage image = MakeImage();
    return image;
}

CKeyWnd::CKeyWnd(SettingsSource& source, std::unique_ptr<MidiOutput> output, QWidget* parent, bool start)
    : QWidget(parent), output_(std::move(output)), notes_(output_->Sender(), source) {
    setObjectName("Keyboard");
    setAccessibleName("Keyboard");
    setAccessibleDescription("Four octaves of piano keys. Press a key with the mouse to play it, drag to glide "
                             "from key to key, release to end the note.");
    setFocusPolicy(Qt::NoFocus);
    // The picture covers what it paints; nothing needs erasing under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kKeyboardWidth, kKeyboardHeight);
    // Hover moves too: one that comes with the button up during a gesture
    // means the release went to another window.
    setMouseTracking(true);
    output_->SetBeforePortClose([this] { notes_.EndSoundingNote(); });
    // Another window taking the keyboard focus (a popup, a message box,
    // another program) takes the pointer with it. Our own window gaining it,
    // as a click on it does, changes nothing.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused != window()->windowHandle()) notes_.EndSoundingNote();
    });
    if (start) output_->StartOutput();
}

CKeyWnd::~CKeyWnd() {
    output_->StopOutput();  // ends a sounding note first, through the hook
}

QSize CKeyWnd::sizeHint() const { return {kKeyboardWidth, kKeyboardHeight}; }

QPoint CKeyWnd::PicturePixel(QPointF position, qreal devicePixelRatio) {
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

QImage CKeyWnd::AtDeviceResolution(const QImage& image, qreal ratio) {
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

void CKeyWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // At the origin, one screen pixel for one picture pixel or, on a
    // high-DPI screen, the picture made at device resolution by the same
    // rule the pointer follows: crisp, and each pixel plays what it shows.
    const qreal ratio = devicePixelRatioF();
    if (scaled_.isNull() || scaled_.devicePixelRatio() != ratio) scaled_ = AtDeviceResolution(PictureImage(), ratio);
    painter.drawImage(0, 0, scaled_);
    // Beyond the picture (a window larger than 560 x 70) only the dialog's colour shows.
    const QRegion rest = QRegion(rect()) - QRegion(0, 0, kKeyboardWidth, kKeyboardHeight);
    for (const QRect& r : rest) painter.fillRect(r, palette().window());
}

void CKeyWnd::mousePressEvent(QMouseEvent* event) {
    // A double click arrives here too (QWidget's default), so a fast second
    // click plays its note like any other press.
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = PicturePixel(event->position(), devicePixelRatioF());
    notes_.PointerDown(p.x(), p.y());
}

void CKeyWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        notes_.EndSoundingNote();
        return;
    }
    const QPoint p = PicturePixel(event->position(), devicePixelRatioF());
    notes_.PointerMove(p.x(), p.y());
}

void CKeyWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    notes_.PointerUp();
}

bool CKeyWnd::event(QEvent* event) {
    // Losing the pointer while the button is held: the release will never
    // come to us, so end the note now. While we hold the pointer Qt sends no
    // Leave, so a Leave means a popup or another window took it.
    switch (event->type()) {
    case QEvent::Leave:
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
    case QEvent::WindowBlocked:
        notes_.EndSoundingNote();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void CKeyWnd::hideEvent(QHideEvent* event) {
    notes_.EndSoundingNote();
    QWidget::hideEvent(event);
}
