/*
 * Keeps two independent factories, one for the patient dialog and one for the patient frame, each
 * in a function-local static built on first use. Installing one leaves the other alone, and a
 * replaced factory goes back to the caller, who can reinstall it later.
 */
#include "records/PatientWindow.h"

#include <utility>

namespace orv {

namespace {
PatientDialogFactory& dialogFactory() {
    static PatientDialogFactory factory;
    return factory;
}
PatientFrameFactory& frameFactory() {
    static PatientFrameFactory factory;
    return factory;
}
} // namespace

PatientDialogFactory setPatientDialogFactory(PatientDialogFactory factory) {
    return std::exchange(dialogFactory(), std::move(factory));
}

PatientFrameFactory setPatientFrameFactory(PatientFrameFactory factory) {
    return std::exchange(frameFactory(), std::move(factory));
}

std::unique_ptr<PatientDialog> createPatientDialog() {
    const PatientDialogFactory& factory = dialogFactory();
    return factory ? factory() : nullptr;
}

std::unique_ptr<PatientFrame> createPatientFrame(TExtDB* owner, TPatient* patient) {
    const PatientFrameFactory& factory = frameFactory();
    return factory ? factory(owner, patient) : nullptr;
}

} // namespace orv
