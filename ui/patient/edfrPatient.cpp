/*
 * Wraps the shared patient form as an embeddable widget: button clicks go to the handlers the host
 * installs, and size changes to its resize handler. Both constructors wire the buttons and then
 * run FormShow, which takes the caption, the application kind of the database component if there
 * is one, and the width. The second constructor sets the owner before that, because FormShow asks
 * the form for its database component.
 */
#include "ui/patient/edfrPatient.h"

#include "controls/SuperButtonKomp.h"
#include "db/extdb.h"

namespace orv {

TfrPatient::TfrPatient(QWidget* owner) : QWidget(owner), form_(this, PatientMasterData::Variant::Frame) {
    wire();
    FormShow();
}

TfrPatient::TfrPatient(TExtDB* owner, TPatient* patient)
    : QWidget(nullptr), form_(this, PatientMasterData::Variant::Frame) {
    form_.setOwnerExt(owner);
    form_.patAkt = patient;
    wire();
    FormShow();
}

TfrPatient::~TfrPatient() = default;

void TfrPatient::wire() {
    setObjectName(QStringLiteral("frPatient"));
    resize(894, PatientMasterData::kClientHeight);
    // events_ is read at each click, not copied here, so handlers installed after construction
    // take effect and an unset one does nothing.
    form_.bbtnOK->SetOnClick([this](QObject*) {
        if (events_.onOK)
            events_.onOK();
    });
    form_.bbtnCancel->SetOnClick([this](QObject*) {
        if (events_.onCancel)
            events_.onCancel();
    });
    form_.bbtnHelp->SetOnClick([this](QObject*) {
        if (events_.onHelp)
            events_.onHelp();
    });
    form_.sbtnErweitert->SetOnClick([this](QObject*) { sbtnErweitertClick(); });
}

void TfrPatient::FormShow() {
    caption_ = form_.formShow(false);
    if (TExtDB* db = form_.ext())
        form_.SetawTyp(db->awTyp);
    ErweitertAnwenden();
    form_.applyRhythmus();
}

void TfrPatient::ErweitertAnwenden() {
    // One pixel less first, so that the host sees a change of size also when the width stays.
    resize(width() - 1, height());
    resize(form_.applyWidth(), PatientMasterData::kClientHeight);
    form_.storeErweitert();
}

void TfrPatient::sbtnErweitertClick() {
    form_.setDetailsDown(form_.detailsDown());
    ErweitertAnwenden();
}

void TfrPatient::setParentControl(QObject* parent) {
    setParent(qobject_cast<QWidget*>(parent));
    if (parentWidget())
        show();
}

void TfrPatient::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (onResize_)
        onResize_(this);
}

void installPatientFrame() {
    setPatientFrameFactory(
        [](TExtDB* owner, TPatient* patient) { return std::make_unique<TfrPatient>(owner, patient); });
}

} // namespace orv
