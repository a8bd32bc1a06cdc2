// What the training key data ask of the patient that owns them, and their registration with the patient
// record.
#include "records/edcPatient.h"
#include "training/edcpattrkdat.h"

namespace orv {

int patientAge(const TPatient* patient) {
    if (!patient)
        return 0;
    return const_cast<TPatient*>(patient)->EsName(QStringLiteral("AktAlter"))->vWert.toInt();
}

QString patientDisplayName(const TPatient* patient) {
    return patient ? const_cast<TPatient*>(patient)->GetasAnzeigeName() : QString();
}

QString TPatTrKDat::shownInBox() const {
    return patOwner != nullptr ? patOwner->shownInBox() : shownAs;
}

TExtDB* patientComponent(const TPatient* patient) {
    return patient ? patient->GetedbOwner() : nullptr;
}

void RegisterPatTrKDat() {
    SetPatTrKDatCreator([](TPatient* owner) { return std::make_unique<TPatTrKDat>(owner); });
}

} // namespace orv
