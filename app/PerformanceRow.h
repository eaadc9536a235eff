#pragma once

// Owns the row of performance controls under the keyboard: velocity and
// its number, By height, Sustain and the pitch bend, and how each plays the
// keyboard's note logic. Built hidden, in tab order after the keyboard.

#include <QObject>

#include <functional>
#include <QPoint>

#include <vector>

class CKeyWnd;
class DialogLayout;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QStyle;
class QWidget;

class PerformanceRow final : public QObject {
    Q_OBJECT
public:
    // Its widgets are the dialog's, placed by layout, drawn with style.
    // beforeSend runs before a control of the row sends (a settling Device
    // list opens first).
    PerformanceRow(QWidget* dialog, const DialogLayout& layout, CKeyWnd& keyboard, QStyle* style,
                   std::function<void()> beforeSend);
    void SetShown(bool shown);
    bool Shown() const { return shown_; }
    // Under a keyboard grown by dy pixels: the row moves down with it.
    void SetDown(int dy);
    // The velocity every note plays (1..127), and by click height.
    void SetVelocity(int velocity);
    void SetVelocityByHeight(bool on);

signals:
    // The velocity or By height changed.
    void changed();

private:
    void Build(QWidget* dialog, const DialogLayout& layout);
    void Connect();
    // The row's controls show what the note logic has now.
    void ShowExpression();

    CKeyWnd& keyboard_;
    std::function<void()> beforeSend_;
    bool shown_ = false;
    std::vector<QWidget*> widgets_;
    std::vector<QPoint> places_;  // where each is under the keyboard of the picture's size
    QSlider* velocity_ = nullptr;
    QLabel* velocityNumber_ = nullptr;
    QCheckBox* byHeight_ = nullptr;
    QPushButton* sustain_ = nullptr;
    QSlider* bend_ = nullptr;
};
