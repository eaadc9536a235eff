// Developer tool: draws the application icon at 16, 32 and 48 pixels, the
// same shapes as resources/icons/quinel.svg.
//
//   build/tools/icongen resources/icons
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

// Paints one list of shapes afresh for each size and writes each image as a PNG into the directory
// given as first argument; without one it exits with 2.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    for (int size : {16, 32, 48}) {
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // Shapes below use a 48-unit grid; at 16 pixels a 1.5-unit line is half a pixel wide.
        p.scale(size / 48.0, size / 48.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#24477a"));
        p.drawRoundedRect(QRectF(1, 1, 46, 46), 7, 7);
        p.fillRect(QRectF(7, 9, 34, 30), Qt::white);
        p.fillRect(QRectF(18, 9, 1.5, 30), QColor("#24477a"));
        p.fillRect(QRectF(29, 9, 1.5, 30), QColor("#24477a"));
        // Drawn after the dividers to cover their tops, down to y 26.
        p.fillRect(QRectF(14, 9, 8, 17), QColor("#111111"));
        p.fillRect(QRectF(26, 9, 8, 17), QColor("#111111"));
        p.fillRect(QRectF(7, 37, 34, 2), QColor("#f2b134"));
        // Finish painting before the image is saved.
        p.end();
        img.save(QString("%1/quinel-%2.png").arg(argv[1]).arg(size));
    }
    return 0;
}
