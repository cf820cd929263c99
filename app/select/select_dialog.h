// What the directory and files dialogs share: neither has a default button, so Enter presses
// the button that has the focus and elsewhere closes the dialog without writing anything.
#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace sorvex {

class SelectDialog : public QDialog
{
public:
    explicit SelectDialog(QWidget *parent)
        : QDialog(parent)
    {
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        setModal(true);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
                if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
                    button->click();
                else
                    reject();
                return;
            }
        }
        QDialog::keyPressEvent(event);
    }

    // Buttons never become the default, not even the first one when the dialog shows.
    static void NoDefault(QPushButton *button)
    {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
};

} // namespace sorvex
