/*
 * Asks whether an examination that is already in the central database is to be transferred once
 * more. The constructor builds the text and the two answers, and FormShow selects the one that
 * does not transfer. The installed factory creates a new dialog for each call.
 */
#include "ui/patient/edfmMiniMergeUsWarnung.h"

#include "controls/SuperButtonKomp.h"

#include <QRadioButton>

namespace orv {

TfmMiniMergeUsWarnung::TfmMiniMergeUsWarnung(TExtDB*)
    : TMergeFrageDialog("fmMiniMergeUsWarnung", QSize(472, 175)) {
    zeile("Label1", QStringLiteral("Diese Untersuchung wurde bereits in die zentrale Datenbank übertragen. "),
          QRect(16, 10, 444, 17));
    zeile("Label6", QStringLiteral("Was möchten Sie tun?"), QRect(16, 34, 444, 17));
    // Either choice of the user answers at once.
    rbtnExport_ = antwort("rbtnExport",
                          QStringLiteral("Die Untersuchung erneut in die zentrale Datenbank übertragen. "),
                          QRect(16, 56, 440, 19), 1, true);
    zeile("Label2",
          QStringLiteral(
              "Die Untersuchung ist dann möglicherweise mehrfach in der zentralen Datenbank vorhanden."),
          QRect(34, 76, 426, 30));
    rbtnNoExport_ = antwort("rbtnNoExport", QStringLiteral("Die Untersuchung nicht übertragen (empfohlen!)"),
                            QRect(16, 108, 440, 19), 2, true);
    OKKnopf(QRect(180, 138, 113, 25));
}

TfmMiniMergeUsWarnung::~TfmMiniMergeUsWarnung() = default;

// The recommended answer is selected on show and not in the constructor, and the focus goes to the
// button, so neither radio button holds it when the question appears.
void TfmMiniMergeUsWarnung::FormShow() {
    rbtnNoExport_->setChecked(true);
    bbtnOK_->setFocus();
}

void installMiniMergeUsWarnung() {
    setMiniMergeUsWarnungFactory(
        [](TExtDB* owner) { return std::make_unique<TfmMiniMergeUsWarnung>(owner); });
}

} // namespace orv
