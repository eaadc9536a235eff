/*
 * Lays out a fixed-size box in dialog units, built whole in the constructor. Passing a soundfont
 * name adds one line and makes the box taller; OK closes it through QDialog's own accept.
 */
#include "CAboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "AppIcon.h"
#include "DialogUnits.h"
#include "Texts.h"

CAboutDlg::CAboutDlg(QWidget* owner, const QString& soundfont) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8(texts::kAboutTitle));
    setFont(DialogFont());
    const DialogUnits du(font());
    // A line more for the user's own soundfont, above OK.
    const int extra = soundfont.isEmpty() ? 0 : 10;
    // Without a soundfont the box is 71 units high and OK starts at 48; with one, 81 and 58, so
    // the 16-unit button keeps 7 units below it.
    setFixedSize(du.X(166), du.Y(71 + extra));

    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    const QRect iconRect = du.ToPixels(11, 17, 20, 20);
    icon->setGeometry(iconRect);
    icon->setPixmap(AppIcon().pixmap(32, 32));

    auto* name = new QLabel(QString::fromUtf8(texts::kTitle), this);
    name->setGeometry(du.ToPixels(40, 10, 119, 8));
    auto* notice = new QLabel(QString::fromUtf8(texts::kAboutNotice), this);
    notice->setObjectName("notice");
    notice->setGeometry(du.ToPixels(40, 25, 119, 8));

    if (!soundfont.isEmpty()) {
        auto* font = new QLabel(this);
        font->setObjectName("soundfont");
        font->setGeometry(du.ToPixels(40, 38, 119, 8));
        const QString text = QString::fromUtf8(texts::kAboutSoundfont).arg(soundfont);
        // A long text loses its middle, so its start and its end stay readable; the tooltip and
        // the accessible name carry it whole.
        font->setText(font->fontMetrics().elidedText(text, Qt::ElideMiddle, font->width()));
        font->setToolTip(text);
        font->setAccessibleName(text);
    }

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    ok->setGeometry(du.ToPixels(56, 48 + extra, 50, 16));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
