#pragma once

#include <QAccessibleWidget>

#include <vector>

class CKeyWnd;

// The keyboard window to a screen reader: one button per key, named by its
// note and octave as the keys name them ("C4", "F♯3"), where it is drawn;
// a key beyond notes 0 to 127 is unavailable.
class KeysAccessible final : public QAccessibleWidget {
public:
    explicit KeysAccessible(CKeyWnd* keys);
    ~KeysAccessible() override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Installed once: every keyboard window gets one.
    static void Install();

private:
    CKeyWnd* keys() const;
    mutable std::vector<QAccessible::Id> children_;
};
