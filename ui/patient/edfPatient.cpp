/*
 * Puts the shared patient form into a modal dialog and adds what a window needs: position, size,
 * close check and keys. Showing runs FormShow, which loads the form's state first and then sizes
 * the dialog by it. OK, cancel, Enter, Escape and the close button all end in done, where
 * FormCloseQuery can refuse.
 */
#include "ui/patient/edfPatient.h"

#include "controls/SuperButtonKomp.h"
#include "db/extdb.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace orv {

TfmPatient::TfmPatient(QWidget* owner) : QDialog(owner), form_(this, PatientMasterData::Variant::Dialog) {
    setObjectName(QStringLiteral("fmPatient"));
    setWindowTitle(QStringLiteral("Patient"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(895, PatientMasterData::kClientHeight);

    // The distributor's logo, shown only for the distributor's installations.
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("pnVarlo"));
    logo->setGeometry(760, 636, 120, 34);
    logo->setVisible(false);

    form_.bbtnOK->SetOnClick([this](QObject*) { bbtnOKClick(); });
    form_.bbtnCancel->SetOnClick([this](QObject*) { bbtnCancelClick(); });
    form_.sbtnErweitert->SetOnClick([this](QObject*) { sbtnErweitertClick(); });

    // The dialog sees every key before the control that has the focus.
    installEventFilter(this);
    // This has to come after the controls are built: a widget added later would get its keys
    // without the dialog seeing them first.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

TfmPatient::~TfmPatient() = default;

// A coordinate below -999998 asks for centring, and one of the two is enough: place(-999999, 10)
// centres and ignores the 10. The choice is remembered, because ErweitertAnwenden changes the
// width and must then centre again.
void TfmPatient::place(int left, int top) {
    centred_ = left < -999998 || top < -999998;
    if (centred_) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    } else {
        move(left, top);
    }
}

// Returns the value given to done: 1 for OK, 2 for cancel, Escape or closing the window.
int TfmPatient::ShowModal() {
    return exec();
}

void TfmPatient::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfmPatient::FormShow() {
    // This comes first because it reads the stored "Details" state, which ErweitertAnwenden below
    // uses for the width and then writes back.
    const QString caption = form_.formShow(true);
    if (form_.patAkt)
        setWindowTitle(caption);
    bool logo = false;
    if (TExtDB* db = form_.ext())
        logo = db->bVARLO;
    findChild<QWidget*>(QStringLiteral("pnVarlo"))->setVisible(logo);
    ErweitertAnwenden();
    form_.applyRhythmus();
    raise();
    activateWindow();
}

void TfmPatient::ErweitertAnwenden() {
    const int breite = form_.applyWidth();
    // The size must be set before centring, which uses width() and height(). On a 1920 by 1080
    // screen the 888 wide view goes to x 516, y 203 and the 420 wide one to x 750.
    setFixedSize(breite, PatientMasterData::kClientHeight);
    if (centred_) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect monitor = screen->geometry();
            move((monitor.width() - width()) / 2, (monitor.height() - height()) / 2);
        }
    }
    form_.storeErweitert();
}

void TfmPatient::sbtnErweitertClick() {
    // The grouped button changed its state by itself; assigning it brings bevel and font along.
    form_.setDetailsDown(form_.detailsDown());
    ErweitertAnwenden();
}

void TfmPatient::bbtnOKClick() {
    done(1);
}

void TfmPatient::bbtnCancelClick() {
    done(2);
}

bool TfmPatient::FormCloseQuery(int result) {
    if (form_.patAkt && result == 1)
        return form_.patAkt->MussFelderChecken();
    return true;
}

// When the check refuses, QDialog::done is not reached, so the modal loop goes on and the input
// stays in place.
void TfmPatient::done(int result) {
    if (!FormCloseQuery(result))
        return;
    QDialog::done(result);
}

void TfmPatient::reject() {
    done(2);
}

bool TfmPatient::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The key goes no further: a memo gets no new line.
            form_.bbtnOK->Click();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            form_.bbtnCancel->Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The dialog is made without an owner widget and belongs to the caller of the factory.
void installPatientDialog() {
    setPatientDialogFactory([] { return std::make_unique<TfmPatient>(); });
}

} // namespace orv
