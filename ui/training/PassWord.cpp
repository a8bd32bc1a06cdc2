/*
 * Builds and runs a small modal window that asks for a password and hands the typed text to its
 * caller. ShowModal returns 1 for OK or Enter and 2 for the cancel button, Escape or the window's
 * close button. The text stays readable through Password until the dialog is destroyed.
 */
#include "ui/training/PassWord.h"

#include "controls/SuperButtonKomp.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace orv {

TfmPasswordDlg::TfmPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmPasswordDlg"));
    setWindowTitle(QStringLiteral("Autorisierung erforderlich!"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(233, 93);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    // The label gets its white text from this palette, since child widgets inherit it.
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* label = new QLabel(QStringLiteral("Zum Speichern Passwort eingeben:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(8, 8, 217, 16);
    edPassword_ = new QLineEdit(this);
    edPassword_->setObjectName(QStringLiteral("edPassword"));
    edPassword_->setEchoMode(QLineEdit::Password);
    // The typed text is neither kept by the system's input helpers nor offered for copying.
    edPassword_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    edPassword_->setContextMenuPolicy(Qt::NoContextMenu);
    edPassword_->setGeometry(8, 28, 217, 21);
    auto button = [this](const char* name, const char* caption, int left, void (TfmPasswordDlg::*handler)()) {
        auto* b = new TSuperButton(this);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(left, 60, 75, 25);
        // Only the font name changes; size and style stay as the button had them.
        TFont f = b->fntUp();
        f.Name = QStringLiteral("Tahoma");
        b->SetfntUp(f);
        b->SetOnClick([this, handler](QObject*) { (this->*handler)(); });
    };
    button("OKBtn", "OK", 70, &TfmPasswordDlg::OKBtnClick);
    button("CancelBtn", "Abbrechen", 150, &TfmPasswordDlg::CancelBtnClick);
}

TfmPasswordDlg::~TfmPasswordDlg() {
    edPassword_->clear();
}

int TfmPasswordDlg::ShowModal() {
    // Centred by the middle of both rectangles: with 1920 by 1040 pixels free from 0,0 the window
    // goes to 843,473.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    edPassword_->setFocus();
    return exec();
}

QString TfmPasswordDlg::Password() const {
    return edPassword_->text();
}

void TfmPasswordDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OKBtnClick();
        return;
    }
    // The base class turns Escape into reject, which is overridden to call CancelBtnClick, so the
    // result is 2 and not Qt's usual 0.
    QDialog::keyPressEvent(event);
}

} // namespace orv
