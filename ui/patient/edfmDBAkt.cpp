/*
 * Builds and runs the modal question asked when the database structure has to be updated, and
 * turns the user's choice into a result code for the caller. The constructor lays out the texts, a
 * list of programs and three radio buttons from top to bottom. ShowModal preselects the
 * recommended choice and waits in exec() until done() delivers a code. OK, Enter and the close box
 * all lead to done(), and closingByResult_ keeps a close event raised meanwhile from replacing
 * that code.
 */
#include "ui/patient/edfmDBAkt.h"

#include "controls/MLCBRB.h"
#include "controls/ShellLook.h"
#include "controls/SuperButtonKomp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>

namespace orv {

namespace {

// The width of 484 leaves the same margin on both sides, since 16 + 484 + 16 gives the window
// width of 516.
QLabel* text(QWidget* parent, const QString& s, int y, int height, bool bold = false) {
    auto* l = new QLabel(s, parent);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    l->setGeometry(16, y, 484, height);
    return l;
}

} // namespace

TfmDBAkt::TfmDBAkt(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmDBAkt"));
    setWindowTitle(QStringLiteral("Datenbankaktualisierung"));
    setFixedSize(516, 485);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont f(shellFontFamily(QStringLiteral("MS Sans Serif")));
    f.setPixelSize(11);
    setFont(f);

    QLabel* l = text(this,
                     QStringLiteral("Die Struktur der Datenbank muss aktualisiert werden.\n"
                                    "Dazu benötigt diese Software exklusiven Zugriff auf die Datenbank."),
                     16, 32, true);
    l->setObjectName(QStringLiteral("lbStruktur"));
    l = text(this,
             QStringLiteral("Um dies zu gewährleisen muss laufende Software aus der Quenta-Suite,\n"
                            "die auf die Datenbank zugreift,  auf allen Arbeitsplätzen beendet werden:"),
             60, 32);
    l->setObjectName(QStringLiteral("lbBeenden"));

    const QStringList programs = {QStringLiteral("Brivel"),    QStringLiteral("Fendix 24"),
                                  QStringLiteral("Ravenn 24"), QStringLiteral("Dolvik"),
                                  QStringLiteral("Tessor"),    QStringLiteral("Pendrax")};
    const QPixmap icon = style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(16, 16);
    // y carries the layout downwards: six rows of 22 move it from 104 to 236, so the exception
    // text lands at 244, the question at 276 and the radio buttons at 304, 344 and 384. One more
    // program shifts all of these by 22, while the OK button stays at 439.
    int y = 104;
    for (int i = 0; i < programs.size(); ++i) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("imProgramm%1").arg(i + 1));
        image->setPixmap(icon);
        image->setGeometry(40, y, 16, 16);
        auto* name = new QLabel(programs[i], this);
        name->setObjectName(QStringLiteral("lbProgramm%1").arg(i + 1));
        name->setGeometry(64, y, 200, 16);
        y += 22;
    }
    l = text(this,
             QStringLiteral("Ausnahme: diese Software, die auf diesem Arbeitsplatz gerade gestartet wurde."),
             y + 8, 16);
    l->setObjectName(QStringLiteral("lbAusnahme"));
    l = text(this, QStringLiteral("Was möchten Sie tun?"), y + 40, 16, true);
    l->setObjectName(QStringLiteral("lbFrage"));

    auto radio = [this](const char* name, const QString& caption, int top) {
        auto* r = new TMultiRadioButton(caption, this);
        r->setObjectName(QLatin1String(name));
        r->SetMultiLine(true);
        QPalette rp = r->palette();
        rp.setColor(QPalette::WindowText, Qt::white);
        rp.setColor(QPalette::ButtonText, Qt::white);
        r->setPalette(rp);
        r->setGeometry(24, top, 468, 32);
        return r;
    };
    int top = y + 68;
    mrbAkt = radio("mrbAkt",
                   QStringLiteral("Exklusiven Zugriff wie oben beschrieben herstellen und Aktualisierung der "
                                  "Datenbankstruktur erneut versuchen (empfohlen)."),
                   top);
    mrbKeineAkt =
        radio("mrbKeineAkt",
              QStringLiteral("Ohne Aktualisierung weiterarbeiten. ACHTUNG: Dies kann Probleme verursachen. "),
              top + 40);
    mrbEnde = radio("mrbEnde", QStringLiteral("Diese Software jetzt beenden."), top + 80);
    mrbAkt->setChecked(true);

    bbtnOK = new TSuperButton(this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->SetCaption(QStringLiteral("OK"));
    bbtnOK->SetEnabledPanelColor(5855577);
    bbtnOK->SetColor(5855577);
    bbtnOK->setGeometry(516 - 16 - 100, 485 - 16 - 30, 100, 30);
    bbtnOK->SetOnClick([this](QObject*) { bbtnOKClick(); });
    bbtnOK->Loaded();
}

int TfmDBAkt::ShowModal() {
    // The recommended choice is checked whenever the dialog is shown.
    mrbAkt->setChecked(true);
    return exec();
}

void TfmDBAkt::bbtnOKClick() {
    int result = ResultNone;
    if (mrbAkt->isChecked()) {
        result = ResultRetry;
    } else if (mrbKeineAkt->isChecked()) {
        result = ResultContinue;
    } else if (mrbEnde->isChecked()) {
        result = ResultQuit;
    }
    if (result != ResultNone) {
        // Set around done() so that a close event arriving while the dialog closes takes the base
        // class path in closeEvent and the chosen result is kept.
        closingByResult_ = true;
        done(result);
        closingByResult_ = false;
    }
}

// Enter and Escape stop here. QDialog itself would look for a default push button on Enter and
// call reject() on Escape, which would end exec() with Rejected instead of one of the Result
// codes.
void TfmDBAkt::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        bbtnOKClick();
        event->accept();
        return;
    case Qt::Key_Escape:
        // No cancel button: Escape does not close the dialog.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TfmDBAkt::closeEvent(QCloseEvent* event) {
    // A close event counts as the choice to quit only if it does not come from done() and the
    // dialog is still visible; otherwise a result is already set or there is nothing to answer.
    if (!closingByResult_ && isVisible()) {
        // The close box ends the program, like the choice "Diese Software jetzt beenden.".
        closingByResult_ = true;
        done(ResultQuit);
        closingByResult_ = false;
        event->accept();
        return;
    }
    QDialog::closeEvent(event);
}

// The factory builds a new dialog without a parent for each request, and the returned unique_ptr
// makes the requester its owner.
void installDBAktDialog() {
    setDBAktDialogFactory([]() -> std::unique_ptr<DBAktDialog> { return std::make_unique<TfmDBAkt>(); });
}

} // namespace orv
