/*
 * Presents the keyboard widget to Qt's accessibility layer as a group of buttons. Install
 * registers Factory, which wraps a CKeyWnd in a KeysAccessible; that object makes its children on
 * first request and keeps their ids in children_. A child stores just its index and asks the
 * window for range, note and rectangle at each query, so it follows changes without being rebuilt.
 */
#include "KeysAccessible.h"

#include "CKeyWnd.h"
#include "NoteNames.h"

namespace {

// One key: what it plays, named; its place on the screen.
class KeyAccessible final : public QAccessibleInterface {
public:
    KeyAccessible(KeysAccessible* parent, CKeyWnd* keys, int index) : parent_(parent), keys_(keys), index_(index) {}
    bool isValid() const override { return keys_ != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent_->window(); }
    QAccessibleInterface* parent() const override { return parent_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return {};
        // For a range from key -15 and a KeyZeroNote of 36, index 0 is key -15 and note 21.
        const int note = Key() + keys_->KeyZeroNote();
        return note >= 0 && note <= 127 ? QString::fromStdString(NoteName(note, keys_->Naming())) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QRect r = keys_->KeyRect(Key());
        // Qt expects screen coordinates here, so the window's local corner is mapped and the size
        // kept.
        return QRect(keys_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const int note = Key() + keys_->KeyZeroNote();
        s.disabled = note < 0 || note > 127;
        return s;
    }

private:
    int Key() const { return keys_->Range().first + index_; }
    KeysAccessible* parent_;
    CKeyWnd* keys_;
    int index_;
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // The class name is what makes the static_cast below valid; null leaves other objects to other
    // factories.
    if (className == QLatin1String("CKeyWnd") && object && object->isWidgetType())
        return new KeysAccessible(static_cast<CKeyWnd*>(object));
    return nullptr;
}

}  // namespace

KeysAccessible::KeysAccessible(CKeyWnd* keys) : QAccessibleWidget(keys, QAccessible::Grouping) {}

// Registered children belong to Qt's cache, so they are released by id; 0 marks a place nobody
// asked for.
KeysAccessible::~KeysAccessible() {
    for (QAccessible::Id id : children_)
        if (id) QAccessible::deleteAccessibleInterface(id);
}

CKeyWnd* KeysAccessible::keys() const { return static_cast<CKeyWnd*>(widget()); }

int KeysAccessible::childCount() const { return keys()->Range().count; }

QAccessibleInterface* KeysAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    // Made once per place; a range change keeps them, each reading its key anew.
    if (children_.size() < size_t(childCount())) children_.resize(size_t(childCount()), 0);
    QAccessible::Id& id = children_[size_t(index)];
    // Registering hands the child to Qt's cache. The const_cast is needed because this method is
    // const while the child keeps a non-const parent.
    if (!id) id = QAccessible::registerAccessibleInterface(
                 new KeyAccessible(const_cast<KeysAccessible*>(this), keys(), index));
    return QAccessible::accessibleInterface(id);
}

int KeysAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Compares against children already made, and creates none.
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i] && QAccessible::accessibleInterface(children_[i]) == child) return int(i);
    return -1;
}

QAccessibleInterface* KeysAccessible::childAt(int x, int y) const {
    const QPoint local = keys()->mapFromGlobal(QPoint(x, y));
    const int key = keys()->KeyAt(local);
    // Keys may be negative, indices not: with a range from -15, key 0 is child 15.
    return key == CKeyWnd::kNoKey ? nullptr : child(key - keys()->Range().first);
}

void KeysAccessible::Install() {
    // The static's initialiser runs once, however often this is called; the comma gives the void
    // call a value.
    static const bool installed = (QAccessible::installFactory(&Factory), true);
    (void)installed;
}
