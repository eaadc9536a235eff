/*
 * Runs boxes either in a blocking loop of their own or, with a hook set, through that hook.
 */
#include "ModalBoxes.h"

#include <QMessageBox>

#include "Texts.h"

void ModalBoxes::Run(QDialog& box) const {
    if (hook_) {
        box.open();
        hook_(box);
    } else {
        box.exec();
    }
}

void ModalBoxes::Warn(QWidget* owner, const QString& text) const {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(texts::kAppName), text, QMessageBox::Ok, owner);
    Run(box);
}
