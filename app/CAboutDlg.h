#pragma once

#include <QDialog>

// The About box: icon, name and version, our notice, OK.
class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* owner);
};
