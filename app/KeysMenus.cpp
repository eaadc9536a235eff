#include "KeysMenus.h"

#include <QActionGroup>
#include <QMenu>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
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

}  // namespace

void AddKeysMenus(QMenu& menu, CQuinelDlg& dialog) {
    CKeyWnd& keys = *dialog.Keyboard();

    QMenu* range = Submenu(menu, texts::kKeysMenu, "keysMenu");
    auto* group = new QActionGroup(range);
    for (const int32_t count : KeyRange::kChoices) {
        QAction* a = range->addAction(QString::number(count));
        a->setObjectName(QString("keys%1").arg(count));
        a->setCheckable(true);
        a->setChecked(keys.Range() == *KeyRange::OfKeys(count));
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, &dialog, [&dialog, count] {
            dialog.SetKeyRange(*KeyRange::OfKeys(count));
        }, Qt::QueuedConnection);
    }

    QMenu* names = Submenu(menu, texts::kNoteNamesMenu, "noteNamesMenu");
    using K = NoteNaming::Keys;
    using L = NoteNaming::Language;
    const NoteNaming now = keys.Naming();
    auto with = [&dialog, now](auto field) {
        return [&dialog, now, field](auto value) {
            NoteNaming next = now;
            next.*field = value;
            dialog.SetNoteNaming(next);
        };
    };
    Choices<K>(*names, &dialog, now.keys,
               {{"Off", K::Off}, {"On the C keys", K::C}, {"On every white key", K::White}, {"On every key", K::All}},
               "namesOn", with(&NoteNaming::keys));
    names->addSeparator();
    Choices<int32_t>(*names, &dialog, now.middleC,
                     {{"Middle C is C3", 3}, {"Middle C is C4", 4}, {"Middle C is C5", 5}}, "middleC",
                     with(&NoteNaming::middleC));
    names->addSeparator();
    Choices<L>(*names, &dialog, now.language,
               {{QString::fromUtf8("English (C D E … B)"), L::English}, {QString::fromUtf8("German (… A H)"), L::German},
                {QString::fromUtf8("Fixed Do (Do Re Mi …)"), L::FixedDo}},
               "language", with(&NoteNaming::language));

    QAction* mark = menu.addAction(QString::fromUtf8(texts::kMarkPlayedItem));
    mark->setObjectName("markPlayedItem");
    mark->setCheckable(true);
    mark->setChecked(keys.MarkPlayed());
    QObject::connect(mark, &QAction::toggled, &dialog, [&dialog](bool on) { dialog.SetMarkPlayed(on); },
                     Qt::QueuedConnection);

    QAction* line = menu.addAction(QString::fromUtf8(texts::kSoundingLineItem));
    line->setObjectName("soundingLineItem");
    line->setCheckable(true);
    line->setChecked(dialog.SoundingLineShown());
    QObject::connect(line, &QAction::toggled, &dialog, [&dialog](bool on) { dialog.SetSoundingLine(on); },
                     Qt::QueuedConnection);

    QMenu* layouts = Submenu(menu, texts::kKeyLayoutMenu, "keyLayoutMenu");
    Choices<KeyLayout>(*layouts, &dialog, keys.Layout(),
                       {{QString::fromUtf8(texts::kLettersLayout), KeyLayout::Letters},
                        {QString::fromUtf8(texts::kPianoLayout), KeyLayout::Piano}},
                       "layout", [&dialog](KeyLayout l) { dialog.SetKeyLayout(l); });
}
