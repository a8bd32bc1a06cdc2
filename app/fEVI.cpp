/*
 * Shows a version report in a fixed-size dialog and lets the user print it, write it to a file or
 * set up the printer. SetLines fills the read-only view, but the two output buttons do not read
 * that view: they call the TEVI owner's Info with eviPrinter or eviFile. The printer dialog works
 * on the printer handed in through SetPrinter. The close button, Return, Enter and Escape share
 * one path, which accepts the dialog.
 */
#include "app/fEVI.h"

#include "app/EVIKomp.h"
#include "app/ShellStyle.h"
#include "controls/SuperButtonKomp.h"
#include "controls/XPrinter.h"
#include "platform/MessageService.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>

namespace orv {

TfmEVI::TfmEVI(TEVI* owner, QWidget* parent) : QDialog(parent), evi_(owner) {
    setObjectName(QStringLiteral("fmEVI"));
    setWindowTitle(QStringLiteral("Version Info"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    styleShellForm(this);
    setFixedSize(607, 343);
    centerOnScreen(this);

    memInfo_ = new QPlainTextEdit(this);
    memInfo_->setObjectName(QStringLiteral("memInfo"));
    memInfo_->setGeometry(0, 0, 609, 297);
    memInfo_->setReadOnly(true);
    memInfo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memInfo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The Monospace hint lets Qt choose another fixed-pitch font where Courier New is not
    // installed, so characters keep equal widths.
    TFont mono(QStringLiteral("Courier New"), 8, clWindowText);
    QFont qf = mono.toQFont();
    qf.setStyleHint(QFont::Monospace);
    memInfo_->setFont(qf);

    bbtnDrucken_ = makeShellButton(this, QStringLiteral("bbtnDrucken"), QStringLiteral("&Drucken"),
                                   QRect(88, 304, 75, 25), [this] { bbtnDruckenClick(); });
    bbtnDruckerEinrichten_ =
        makeShellButton(this, QStringLiteral("bbtnDruckerEinrichten"), QStringLiteral("Drucker &einrichten"),
                        QRect(176, 304, 129, 25), [this] { bbtnDruckerEinrichtenClick(); });
    bbtnFile_ = makeShellButton(this, QStringLiteral("bbtnFile"), QStringLiteral("Datei&ausgabe"),
                                QRect(312, 304, 105, 25), [this] { bbtnFileClick(); });
    bbtnClose_ = makeShellButton(this, QStringLiteral("bbtnClose"), QStringLiteral("Schließen"),
                                 QRect(506, 304, 87, 25), [this] { bbtnCloseClick(); });
}

void TfmEVI::SetLines(const QStringList& lines) {
    // Replaces the whole text, so a second call does not append.
    memInfo_->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfmEVI::bbtnDruckenClick() {
    if (evi_)
        evi_->Info(eviPrinter);
}

void TfmEVI::bbtnDruckerEinrichtenClick() {
    // printer_ is null until SetPrinter is called, and that case ends in the same message as an
    // unavailable printer. The dialog edits the printer behind GetHandle directly, so its result
    // needs no reading here.
    if (printer_ && printer_->GetPrinterAvailable()) {
        QPrintDialog PSDlg(printer_->GetHandle(), this);
        PSDlg.setObjectName(QStringLiteral("PSDlg"));
        PSDlg.exec();
        return;
    }
    showMessage(QStringLiteral("Keine Drucker installiert!"), QStringLiteral("Hinweis"),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void TfmEVI::bbtnFileClick() {
    if (evi_)
        evi_->Info(eviFile);
}

void TfmEVI::bbtnCloseClick() {
    accept();
}

void TfmEVI::keyPressEvent(QKeyEvent* event) {
    // QDialog would turn Escape into a rejection; caught here, it accepts like the button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        bbtnCloseClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orv
