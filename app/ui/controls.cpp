#include "controls.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QStyleFactory>

// Resources live in a static library, so they are registered by hand before the first use.
static void initPictures()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(sorvex);
        return true;
    }();
    (void)done;
}

namespace sorvex {

void ApplyDialogLook(QApplication &application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // A narrow face at 10 pixels lets the longest item of each list fit its control.
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(DIALOG_FONT_PIXELS);
    application.setFont(font);
}

QIcon Picture(const QString &name)
{
    initPictures();
    return QIcon(QStringLiteral(":/pictures/%1.svg").arg(name));
}

PictureButton::PictureButton(const QString &picture, const QString &tip, QWidget *parent)
    : QPushButton(parent)
{
    SetPicture(picture);
    setToolTip(tip);
    setAccessibleName(tip);
    setAutoDefault(false);
}

void PictureButton::SetPicture(const QString &picture)
{
    m_strPicture = picture;
    setIcon(Picture(picture));
}

void PictureButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    const int side = qMax(8, qMin(width(), height()) - 4);
    setIconSize(QSize(side, side));
}

MultiLineEdit::MultiLineEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(2);
}

void MultiLineEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ControlModifier)) {
        event->ignore(); // the dialog presses its default button
        return;
    }
    if (enter) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace sorvex
