#include "AppIcon.h"

// The icons live in a static library's resources; register them once.
static void InitIcons() { Q_INIT_RESOURCE(resources); }

QIcon AppIcon() {
    static const QIcon icon = [] {
        InitIcons();
        QIcon i;
        for (int size : {16, 32, 48}) i.addFile(QString(":/icons/quinel-%1.png").arg(size), QSize(size, size));
        return i;
    }();
    return icon;
}
