#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include <functional>
#include <optional>

// A trackbar that reports the end of each mouse gesture on it: a drag of the
// handle or a click on the groove. Keys and the wheel report nothing.
class ReleaseSlider final : public QSlider {
public:
    ReleaseSlider(QWidget* parent, std::function<void(QSlider*)> released);

private:
    void mouseReleaseEvent(QMouseEvent* event) override;

    std::function<void(QSlider*)> released_;
};

// A trackbar that springs back to its middle when let go (the mouse's
// release or a key's), then calls letGo; the wheel does not move it.
class SpringSlider final : public QSlider {
public:
    SpringSlider(QWidget* parent, int minimum, int middle, int maximum, std::function<void()> letGo);

private:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void SpringBack();

    int middle_;
    std::function<void()> letGo_;
};

// A list whose closed field shows a name too long for it with a visible
// "...", and the whole name as its tooltip. The wheel acts on it only once
// it has the focus: a stray scroll over Device would switch the port and
// reset the synth behind it.
class ElidingComboBox final : public QComboBox {
public:
    explicit ElidingComboBox(QWidget* parent);
    // True while a key or the wheel steps the closed list: what it raises
    // (activated) is a step on the way, not yet a choice made.
    bool Stepping() const { return stepping_; }
    // Runs as the list opens, before it shows.
    void SetBeforePopup(std::function<void()> before) { beforePopup_ = std::move(before); }
    void showPopup() override;

private:
    // Sees the keys of the open list.
    class ChoosingKey final : public QObject {
    public:
        explicit ChoosingKey(ElidingComboBox* combo) : combo_(combo) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        ElidingComboBox* combo_;
    };
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    bool stepping_ = false;
    std::function<void()> beforePopup_;
    ChoosingKey chooser_;
    // The time of the Return that made a choice in the open list.
    std::optional<quint64> choseAt_;
};

// A number field that takes only digits from the keyboard; pasted text goes
// through and the dialog's exchange judges it. left(field) runs as it loses
// the focus, before the field itself hears of it.
class DigitsField final : public QLineEdit {
public:
    DigitsField(QWidget* parent, std::function<void(QLineEdit*)> left);
    // No more telling: for an owner on its way out, whose base class still
    // moves the focus as it hides.
    void StopTelling() { left_ = nullptr; }

private:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    std::function<void(QLineEdit*)> left_;
};
