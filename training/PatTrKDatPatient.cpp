// What the training key data ask of the patient that owns them.
#include "training/edcpattrkdat.h"

namespace orv {

int patientAge(const TPatient*) {
    return 0;
}

QString patientDisplayName(const TPatient*) {
    return {};
}

TExtDB* patientComponent(const TPatient*) {
    return nullptr;
}

void RegisterPatTrKDat() {}

} // namespace orv
