#pragma once

// Owns how the dialog's boxes run: message boxes, the About box, the file
// dialog. Each runs modal over the dialog; a test sets a hook instead.

#include <QString>

#include <functional>

class QDialog;
class QWidget;

class ModalBoxes {
public:
    // Runs box modal until it closes; with a hook, opens it (window modal)
    // and hands it to the hook, which must close it before returning.
    void Run(QDialog& box) const;
    // A warning owned by owner, with its text, a warning icon and OK, titled
    // with the application's name.
    void Warn(QWidget* owner, const QString& text) const;
    // Tests: null for the boxes' own modal loops again.
    void SetHook(std::function<void(QDialog&)> hook) { hook_ = std::move(hook); }

private:
    std::function<void(QDialog&)> hook_;
};
