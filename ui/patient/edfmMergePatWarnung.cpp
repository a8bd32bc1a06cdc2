/*
 * Asks whether an examination is to go to the old or the new record after two patient records were
 * merged. The constructor lays out the question with two empty patient lines, and FormShow fills
 * them through PatientenZeile and sets the starting answer. The installed factory builds one
 * dialog per question and hands it to the caller as a unique_ptr.
 */
#include "ui/patient/edfmMergePatWarnung.h"

#include "controls/SuperButtonKomp.h"
#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "records/edcPatient.h"

#include <QLabel>
#include <QRadioButton>

#include <utility>

namespace orv {

namespace {

// An invalid or null variant becomes an empty string, so the caller needs just one isEmpty test
// for missing and blank values.
QString wertText(const QVariant& v) {
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace

TfmMergePatWarnung::TfmMergePatWarnung(TExtDB*, TPatient* patAlt, TPatient* patNeu)
    : TMergeFrageDialog("fmMergePatWarnung", QSize(421, 246)), patAlt_(patAlt), patNeu_(patNeu) {
    zeile("Label1",
          QStringLiteral("Eine Patientenzusammenführung hat stattgefunden.  Die Daten des Patienten (alt)"),
          QRect(16, 8, 389, 34));
    // Both patient lines start empty and get their text in FormShow, so the pointers are kept. The
    // patients must therefore still exist when the dialog is shown.
    lbPatSrc_ = zeile("lbPatSrc", QString(), QRect(16, 44, 389, 17));
    zeile("Label4", QStringLiteral("wurden dem Patienten (neu)"), QRect(16, 64, 389, 17));
    lbPatDest_ = zeile("lbPatDest", QString(), QRect(16, 84, 389, 17));
    zeile("Label3", QStringLiteral("zugeordnet."), QRect(16, 104, 389, 17));
    zeile("Label6", QStringLiteral("Was möchten Sie tun?"), QRect(16, 132, 389, 17));
    for (QLabel* l : {lbPatSrc_, lbPatDest_}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    // Only a user's choice of the old record closes at once.
    rbtnDestPat_ =
        antwort("rbtnDestPat", QStringLiteral("Die Untersuchung dem neuen Patientendatensatz zuordnen."),
                QRect(16, 154, 389, 19), 1, false);
    rbtnSrcPat_ =
        antwort("rbtnSrcPat",
                QStringLiteral("Die Untersuchung dennoch dem alten (obsoleten) Patientendatensatz zuordnen."),
                QRect(16, 176, 400, 19), 2, true);
    OKKnopf(QRect(154, 208, 113, 25));
}

TfmMergePatWarnung::~TfmMergePatWarnung() = default;

QString TfmMergePatWarnung::PatientenZeile(TPatient* patient) {
    if (!patient)
        return QString();
    try {
        QString geburt;
        const QVariant v = patient->EsName(QStringLiteral("GebDatum"))->vWert;
        const QDateTime dt = wallClockFromVariant(v);
        // A date that converts to 0.0 counts as not entered, just like a null or invalid one, and
        // leaves the birth date out of the line.
        if (v.isValid() && !v.isNull() && dt.isValid() && toTDateTime(dt) != 0.0)
            geburt = de::formatDate(dt.date());
        // What the patient lacks is left out, not shown as an empty "ID: ".
        QString zeile = patient->GetasAnzeigeName();
        if (!geburt.isEmpty())
            zeile += QStringLiteral(" (* ") + geburt + QLatin1Char(')');
        const std::pair<const char*, const char*> kennungen[] = {{"ID", "IntID"}, {"FNr", "ExtID"}};
        for (const auto& [titel, eigenschaft] : kennungen) {
            const QString wert = wertText(patient->EsName(QLatin1String(eigenschaft))->vWert).trimmed();
            // With IntID "17" and a blank ExtID the line ends in ", ID: 17" and has no FNr part.
            // Both places are filled by one arg call, so a "%2" inside a value is not replaced.
            if (!wert.isEmpty())
                zeile += QStringLiteral(", %1: %2").arg(QLatin1String(titel), wert);
        }
        return zeile;
    } catch (const std::exception&) {
        // A line that cannot be built stays empty: the question must still be asked.
        return QString();
    }
}

void TfmMergePatWarnung::FormShow() {
    lbPatSrc_->setText(PatientenZeile(patAlt_));
    lbPatDest_->setText(PatientenZeile(patNeu_));
    rbtnDestPat_->setChecked(true);
    bbtnOK_->setFocus();
}

void installMergePatWarnung() {
    setMergePatWarnungFactory([](TExtDB* owner, TPatient* patAlt, TPatient* patNeu) {
        return std::make_unique<TfmMergePatWarnung>(owner, patAlt, patNeu);
    });
}

} // namespace orv
