#include "KeysMenus.h"

#include <QActionGroup>
#include <QMenu>

#include <functional>
#include <utility>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "InputChooser.h"
#include "KeyboardArea.h"
#include "SoundfontChooser.h"
#include "TakeSaver.h"
#include "Texts.h"

namespace {

// One group of exclusive choices in menu; choose gets each one's value.
template <class T, class Choose>
void Choices(QMenu& menu, QObject* owner, const T& now, std::initializer_list<std::pair<QString, T>> items,
             const QString& prefix, Choose choose) {
    auto* group = new QActionGroup(&menu);
    int i = 0;
    for (const auto& [text, value] : items) {
        QAction* a = menu.addAction(text);
        a->setObjectName(prefix + QString::number(i++));
        a->setCheckable(true);
        a->setChecked(now == value);
        group->addAction(a);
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

}  // namespace

void AddKeyboardMenu(QMenu& menu, CQuinelDlg& dialog) {
    CKeyWnd& keys = *dialog.Keyboard();
    Check(menu, &dialog, texts::kComputerKeyboardItem, "computerKeyboardItem", keys.ComputerKeyboard(),
          [&dialog](bool on) { dialog.SetComputerKeyboard(on); });
    Check(menu, &dialog, texts::kPerformanceItem, "performanceItem", dialog.PerformanceControls(),
          [&dialog](bool on) { dialog.SetPerformanceControls(on); });
    dialog.Soundfonts().AddMenuItem(menu);
    dialog.Takes().AddMenuItem(menu);
    if (InputChooser* inputs = dialog.Inputs()) inputs->AddMenu(menu);
    // The keys' own options after the ones that were there before them.
    AddKeysMenus(menu, &dialog, dialog.Keys(), keys);
    dialog.Takes().AddKeptMenu(menu);
}
