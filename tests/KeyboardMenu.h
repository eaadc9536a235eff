#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include <functional>

#include "CKeyWnd.h"

// Opens the keyboard's context menu and hands it to act, then closes it;
// the items' queued actions have run when this returns.
inline void WithKeyboardMenu(CKeyWnd* keys, const std::function<void(QMenu&)>& act) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        shown = true;
        act(*menu);
        menu->close();
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), keys->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(keys, &e);
    QApplication::processEvents();
    EXPECT_TRUE(shown);
}

