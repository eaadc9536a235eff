#pragma once

// Places the dialog's controls in dialog units, as its template did, and
// names them for a screen reader.

#include "DialogUnits.h"

class QLabel;
class QString;
class QWidget;

class DialogLayout {
public:
    DialogLayout() = default;  // places nothing until made for a dialog
    DialogLayout(QWidget* dialog, DialogUnits units) : dialog_(dialog), units_(units) {}
    const DialogUnits& Units() const { return units_; }
    QWidget* Place(QWidget* w, int x, int y, int width, int height) const;
    // A label of the dialog's, narrowed where our font would clip it.
    QLabel* Label(const char* text, int x, int y, int w, int h) const;
    // A screen reader says the label's text for its control, and the label
    // leads to it (labelled-by).
    static void Named(QLabel* label, QWidget* control, const QString& name);

private:
    QWidget* dialog_ = nullptr;
    DialogUnits units_;
};
