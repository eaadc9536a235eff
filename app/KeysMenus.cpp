/*
 * Builds the keyboard's context menu from the state the dialog and the keyboard have at that
 * moment, so the check marks are right only for a menu built afresh. Choices about the keys go
 * through KeyboardArea, not straight to the keyboard, so that the setup's change is reported.
 * Their handlers are queued to the dialog and hold references to its parts, which must live as
 * long as it does. The parts' panel stays open beside the dialog, with an event filter on the
 * keyboard that turns clicks into split points.
 */
#include "KeysMenus.h"

#include <QActionGroup>
#include <QMouseEvent>
#include <QMenu>

#include <functional>
#include <utility>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "InputChooser.h"
#include "KeyboardArea.h"
#include "PartsPanel.h"
#include "SoundfontChooser.h"
#include "TakeSaver.h"
#include "Texts.h"

namespace {

// One group of exclusive choices in menu; choose gets each one's value.
template <class T, class Choose>
void Choices(QMenu& menu, QObject* owner, const T& now, std::initializer_list<std::pair<QString, T>> items,
             const QString& prefix, Choose choose) {
    // A QActionGroup is exclusive unless told otherwise, so checking one item unchecks the rest.
    auto* group = new QActionGroup(&menu);
    int i = 0;
    for (const auto& [text, value] : items) {
        QAction* a = menu.addAction(text);
        // The names count from 0 in the order of items: with the prefix "middleC", the choice for
        // 4 is "middleC1". Reordering items renames them.
        a->setObjectName(prefix + QString::number(i++));
        a->setCheckable(true);
        a->setChecked(now == value);
        group->addAction(a);
        // triggered comes only for the item picked, where toggled would come for the one it
        // unchecks as well. The value is copied into the handler, since items is gone by the time
        // it runs.
        QObject::connect(a, &QAction::triggered, owner, [choose, value = value] { choose(value); }, Qt::QueuedConnection);
    }
}

QMenu* Submenu(QMenu& menu, const char* title, const char* name) {
    QMenu* sub = menu.addMenu(QString::fromUtf8(title));
    sub->setObjectName(name);
    return sub;
}

// A choice that comes once the menu has closed and given the focus back.
QAction* Check(QMenu& menu, QObject* owner, const char* text, const char* name, bool now,
               std::function<void(bool)> toggled) {
    QAction* a = menu.addAction(QString::fromUtf8(text));
    a->setObjectName(name);
    a->setCheckable(true);
    a->setChecked(now);
    // Connected after setChecked, so showing the present state does not count as a choice.
    QObject::connect(a, &QAction::toggled, owner, std::move(toggled), Qt::QueuedConnection);
    return a;
}

void AddKeysMenus(QMenu& menu, QObject* owner, KeyboardArea& area, const CKeyWnd& keys) {

    QMenu* range = Submenu(menu, texts::kKeysMenu, "keysMenu");
    auto* group = new QActionGroup(range);
    for (const int32_t count : KeyRange::kChoices) {
        QAction* a = range->addAction(QString::number(count));
        a->setObjectName(QString("keys%1").arg(count));
        a->setCheckable(true);
        // OfKeys is dereferenced unchecked here and in the handler, so each count in kChoices must
        // be one it has a range for. If the keyboard's range matches none of them, no item is
        // checked.
        a->setChecked(keys.Range() == *KeyRange::OfKeys(count));
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, owner, [&area, count] {
            area.SetKeyRange(*KeyRange::OfKeys(count));
        }, Qt::QueuedConnection);
    }

    QMenu* names = Submenu(menu, texts::kNoteNamesMenu, "noteNamesMenu");
    using K = NoteNaming::Keys;
    using L = NoteNaming::Language;
    const NoteNaming now = keys.Naming();
    // Makes a handler for one field of the naming: it copies the naming the menu was built with,
    // replaces that field and sets the whole. With names Off and middle C at 4, picking "Middle C
    // is C5" sets Off and 5.
    auto with = [&area, now](auto field) {
        return [&area, now, field](auto value) {
            NoteNaming next = now;
            next.*field = value;
            area.SetNoteNaming(next);
        };
    };
    Choices<K>(*names, owner, now.keys,
               {{"Off", K::Off}, {"On the C keys", K::C}, {"On every white key", K::White}, {"On every key", K::All}},
               "namesOn", with(&NoteNaming::keys));
    names->addSeparator();
    Choices<int32_t>(*names, owner, now.middleC,
                     {{"Middle C is C3", 3}, {"Middle C is C4", 4}, {"Middle C is C5", 5}}, "middleC",
                     with(&NoteNaming::middleC));
    names->addSeparator();
    Choices<L>(*names, owner, now.language,
               {{QString::fromUtf8("English (C D E … B)"), L::English}, {QString::fromUtf8("German (… A H)"), L::German},
                {QString::fromUtf8("Fixed Do (Do Re Mi …)"), L::FixedDo}},
               "language", with(&NoteNaming::language));

    Check(menu, owner, texts::kMarkPlayedItem, "markPlayedItem", keys.MarkPlayed(),
          [&area](bool on) { area.SetMarkPlayed(on); });
    Check(menu, owner, texts::kSoundingLineItem, "soundingLineItem", area.SoundingLineShown(),
          [&area](bool on) { area.SetSoundingLine(on); });

    QMenu* layouts = Submenu(menu, texts::kKeyLayoutMenu, "keyLayoutMenu");
    Choices<KeyLayout>(*layouts, owner, keys.Layout(),
                       {{QString::fromUtf8(texts::kLettersLayout), KeyLayout::Letters},
                        {QString::fromUtf8(texts::kPianoLayout), KeyLayout::Piano}},
                       "layout", [&area](KeyLayout l) { area.SetKeyLayout(l); });
}

// While the parts' panel is open, a key pressed on the keyboard is also
// its split point.
class SplitByClick final : public QObject {
public:
    // A child of the panel, so it is deleted with the panel and clicks stop moving the split
    // point.
    SplitByClick(PartsPanel& panel, CKeyWnd& keys) : QObject(&panel), panel_(panel), keys_(keys) {
        keys_.installEventFilter(this);
    }
    ~SplitByClick() override { keys_.removeEventFilter(this); }

private:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            // KeyAt counts keys of the picture, and KeyZeroNote makes a note of that: key 12 on a
            // keyboard whose key zero plays 36 is note 48.
            const int32_t key = keys_.KeyAt(press->position().toPoint());
            if (press->button() == Qt::LeftButton && key != CKeyWnd::kNoKey) panel_.KeyClicked(key + keys_.KeyZeroNote());
        }
        // The event is never taken, so the press that sets the split point also reaches the
        // keyboard.
        return false;
    }
    PartsPanel& panel_;
    CKeyWnd& keys_;
};

// Keeps to one panel at a time: an open one is found by the object name its constructor gives it,
// and is brought to the front instead.
void OpenPartsPanel(CQuinelDlg& dialog) {
    if (auto* open = dialog.findChild<QDialog*>("partsPanel")) {
        open->raise();
        open->activateWindow();
        return;
    }
    KeyboardArea& area = dialog.Keys();
    auto* panel = new PartsPanel(&dialog, dialog.Keyboard()->Notes().Second(),
                                 [&area](const SecondPart& part) { area.SetSecondPart(part); });
    // Without this a closed panel would remain the dialog's hidden child, and the next call would
    // find and raise it instead of opening one.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    new SplitByClick(*panel, *dialog.Keyboard());
    panel->show();
}

void AddPartsMenus(QMenu& menu, CQuinelDlg& dialog, int keyUnder) {
    KeyboardArea& area = dialog.Keys();
    CKeyWnd& keys = *dialog.Keyboard();
    menu.addSeparator();
    Check(menu, &dialog, texts::kLatchItem, "latchItem", keys.Notes().Latch(), [&area](bool on) { area.SetLatch(on); });
    QAction* panel = menu.addAction(QString::fromUtf8(texts::kPartsItem));
    panel->setObjectName("partsItem");
    QObject::connect(panel, &QAction::triggered, &dialog, [&dialog] { OpenPartsPanel(dialog); }, Qt::QueuedConnection);
    if (keyUnder == CKeyWnd::kNoKey) return;
    const int32_t note = keyUnder + keys.KeyZeroNote();
    // A key whose note falls outside 0..127 gets no split item: key 100 over a key zero of 36
    // would be note 136.
    if (note < 0 || note > 127) return;
    QAction* here = menu.addAction(QString::fromUtf8(texts::kSetSplitItem));
    here->setObjectName("setSplitItem");
    // The part is read when the choice runs, not when the menu is built, so its channel, program
    // and other fields stay as they are by then. Only the mode and the split note change.
    QObject::connect(here, &QAction::triggered, &dialog, [&area, &keys, note] {
        SecondPart part = keys.Notes().Second();
        part.mode = SecondPart::Mode::Split;
        part.splitNote = note;
        area.SetSecondPart(part);
    }, Qt::QueuedConnection);
}

}  // namespace

// The order of the calls is the order of the items in the menu.
void AddKeyboardMenu(QMenu& menu, CQuinelDlg& dialog, int keyUnder) {
    CKeyWnd& keys = *dialog.Keyboard();
    Check(menu, &dialog, texts::kComputerKeyboardItem, "computerKeyboardItem", keys.ComputerKeyboard(),
          [&dialog](bool on) { dialog.SetComputerKeyboard(on); });
    Check(menu, &dialog, texts::kPerformanceItem, "performanceItem", dialog.PerformanceControls(),
          [&dialog](bool on) { dialog.SetPerformanceControls(on); });
    dialog.Soundfonts().AddMenuItem(menu);
    dialog.Takes().AddMenuItem(menu);
    // Inputs() may be null; the menu then has no input entry.
    if (InputChooser* inputs = dialog.Inputs()) inputs->AddMenu(menu);
    // The keys' own options after the ones that were there before them.
    AddKeysMenus(menu, &dialog, dialog.Keys(), keys);
    AddPartsMenus(menu, dialog, keyUnder);
    dialog.Takes().AddKeptMenu(menu);
}
