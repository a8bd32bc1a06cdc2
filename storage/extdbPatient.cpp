// Loading a patient by key and the redirection of examinations of merged patients.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "storage/StorageInternal.h"

namespace orv {

// Loads the patient stored under asPK and hands him to the caller, who owns him. Null comes back
// for an empty key, for a key that finds no row and for a failure, so callers must test the
// result; no exception leaves the method.
TPatient* TExtDBKomplett::LadePatient(QString asPK) {
    debugOutput(QStringLiteral("In LadePatient"));
    const QString asDB = dmPat ? dmPat->ibdbZelkova.databaseName() : QString();
    if (asPK.isEmpty()) {
        debugOutput(QStringLiteral("PPK leer, DB: %1").arg(asDB));
        return nullptr;
    }
    BusyCursor cursor;
    const ExtDBSettingsScope settings;
    VerloreneVerbindungErneuern();
    std::unique_ptr<TPatient> patient;
    try {
        patient = std::make_unique<TPatient>(awTyp, dmPat.get(), false);
        patient->SetedbAkt(this);
        // The key goes in before the read, which gets no other hint of which patient is wanted.
        patient->esPK->vWert = asPK;
        const bool gelesen = patient->ReadFromDB(dmPat ? &dmPat->ibdbZelkova : nullptr, nullptr);
        const QString asName = patient->EsName(QStringLiteral("Name"))->vWert.toString();
        // A key that names no stored patient gives no patient: an empty one would take the examinations
        // a merge redirection moves to it.
        if (!gelesen || patient->bNeu || asName.isEmpty()) {
            debugOutput(
                QStringLiteral("Patientendatensatz nicht korrekt gelesen, DB: %1, PPK: %2").arg(asDB, asPK));
            // Only a record that was not read or still counts as new is dropped here. One that was
            // read but has an empty name is logged too, yet still returned.
            if (!gelesen || patient->bNeu)
                return nullptr;
            return patient.release();
        }
        debugOutput(QStringLiteral("Patientendatensatz  gelesen, DB: %1, PPK: %2, AN: %3")
                        .arg(asDB, asPK, patient->GetasAnzeigeName()));
        return patient.release();
    } catch (const Error& e) {
        debugOutput(e.message());
        // An Error is shown to the user as well as logged; whatever else is thrown ends in the log
        // alone.
        showMessage(e.message(), LoadStr(storage_detail::kStrFehler), MB_OK | MB_ICONERROR);
        return nullptr;
    } catch (...) {
        debugOutput(QStringLiteral("In Catch (...)"));
        return nullptr;
    }
}

// Cuts the key out from between the two markers: in "ab<PZPK>4711</PZPK>" auf is 2, start 8 and zu
// 12, so the four characters "4711" are returned.
QString TExtDBKomplett::MergeZielSchluessel(const QString& asArchiv) {
    static const QString kAuf = QStringLiteral("<PZPK>");
    static const QString kZu = QStringLiteral("</PZPK>");
    const qsizetype auf = asArchiv.indexOf(kAuf);
    const qsizetype zu = asArchiv.indexOf(kZu);
    // Without the opening marker there is no key, whatever stands before a closing one.
    if (auf < 0 || zu < 0)
        return {};
    const qsizetype start = auf + kAuf.size();
    const qsizetype laenge = zu - start;
    // Adjacent markers give length 0, and a closing marker ahead of the opening one a negative
    // length; both count as no key.
    return laenge > 0 ? asArchiv.mid(start, laenge) : QString();
}

TPatient* TExtDBKomplett::GetMergePatientDest(TPatient* patDaten) {
    if (patDaten == nullptr)
        return nullptr;
    BusyCursor cursor;
    // The save redirects before it connects: the re-read and the load need the connection.
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return nullptr;
    // Reads into the caller's own object, so Archiv is examined as it stands after this read.
    patDaten->ReadFromDB(&dmPat->ibdbZelkova, nullptr);
    const QString key = MergeZielSchluessel(patDaten->VFName(QStringLiteral("Archiv"))->vWert.toString());
    if (key.isEmpty())
        return nullptr;
    // One step only: LadePatient does not look at the target's own Archiv, so a chain of merges is
    // not followed.
    return LadePatient(key);
}

// Returns the merge target, owned by the caller, only if the user confirms with OK. Null means no
// redirection, whether there is no target, the window failed or the user declined; patDaten stays
// the caller's in each case.
TPatient* TExtDBKomplett::CheckAndChangeMergePatient(TPatient* patDaten) {
    if (patDaten == nullptr)
        return nullptr;
    std::unique_ptr<TPatient> ziel(GetMergePatientDest(patDaten));
    if (!ziel)
        return nullptr;
    try {
        std::unique_ptr<MergePatWarnungWindow> fenster =
            storage_detail::createMergePatWarnung(this, patDaten, ziel.get());
        // Without the release, ziel deletes the loaded target on leaving the method.
        if (fenster && fenster->ShowModal() == IDOK)
            return ziel.release();
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("CheckAndChangeMergePatient: ") + messageOf(e));
    } catch (...) {
    }
    return nullptr;
}

} // namespace orv
