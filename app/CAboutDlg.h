#pragma once

#include <QDialog>

// The About box: icon, name and version, our notice, OK; and the user's
// own soundfont, when one plays.
class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* owner, const QString& soundfont = QString());
};
