// The few control kinds the program's dialogs share, and the look they are drawn with.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

class QApplication;

namespace sorvex {

/// Pixel height of the dialog font: every pixel place of the dialogs is laid out for it.
constexpr int DIALOG_FONT_PIXELS = 10;

/// Gives the application the Fusion style and the dialog font.
void ApplyDialogLook(QApplication &application);

/// One of the program's pictures, by file name without ".svg" ("stop", "plus"...).
QIcon Picture(const QString &name);

/// A push button that shows only a picture, with a tooltip that says what it does. The
/// picture follows the button's size.
class PictureButton : public QPushButton
{
public:
    PictureButton(const QString &picture, const QString &tip, QWidget *parent);
    void SetPicture(const QString &picture);
    QString PictureName() const { return m_strPicture; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_strPicture;
};

/// A multi-line edit without word wrap. As in a dialog's edit box, Enter presses the dialog's
/// default button and Tab moves on; Ctrl+Enter starts a new line.
class MultiLineEdit : public QPlainTextEdit
{
public:
    explicit MultiLineEdit(QWidget *parent);
    QString Text() const { return toPlainText(); }
    void SetText(const QString &text) { setPlainText(text); }
    /// Keeps a strip of width pixels free of text at the right edge, for a button there.
    void ReserveRightEdge(int width) { setViewportMargins(0, 0, width, 0); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace sorvex
