// Counting a patient's examinations and deleting examinations and patients, with the removal of the
// raw-data files of deleted blob rows once their delete has committed.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "db/SchemaScripts.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/WriteInProgress.h"
#include "records/edcPatient.h"
#include "records/edcUntersuchung.h"
#include "storage/StorageInternal.h"

#include <memory>

namespace orv {

namespace {

QString trace(const char* format, const QString& a, const QString& b, int n) {
    return QString::asprintf(format, qUtf8Printable(a), qUtf8Printable(b), n);
}

QString trace(const char* format, const QString& a, int n) {
    return QString::asprintf(format, qUtf8Printable(a), n);
}

} // namespace

QString TExtDBKomplett::RohdatenOrdner() const {
    return bUseAltDB ? asAltDBRAWPath : GetasRawFilePath();
}

void TExtDBKomplett::RohdatenAufraeumen() {
    // The queue's rows and the files go together.
    WriteInProgress schreibt;
    const QString folder = RohdatenOrdner();
    // Without a folder the queue is kept: emptying it would forget files that still exist.
    if (folder.isEmpty() || !dmPat || !dmPat->ibdbZelkova.connected())
        return;
    try {
        const schema::RawFileCleanup r = schema::deleteQueuedRawFiles(dmPat->ibdbZelkova, folder);
        if (r.failed > 0 || r.refused > 0)
            debugOutput(QStringLiteral("Rohdaten: %1 entfernt, %2 fehlten, %3 abgelehnt, %4 nicht entfernbar")
                            .arg(r.deleted)
                            .arg(r.missing)
                            .arg(r.refused)
                            .arg(r.failed));
    } catch (const std::exception& e) {
        // The queue stays; the next committed delete tries again.
        debugOutput(QStringLiteral("Rohdaten: ") + messageOf(e));
    }
}

int TExtDBKomplett::UntersuchungsAnzahl(QString asPatSur) {
    if (asPatSur.isEmpty())
        return -1;
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return -2;
    if (!dmPat)
        return -4;
    int result = -3;
    fb::Statement& query = dmPat->ibquUCount;
    try {
        dmPat->ibtaDefault.startIfInactive();
        query.prepare();
        query.param(QStringLiteral("vcSelPatSur_")).setString(asPatSur);
        query.execute();
        result = query.next() ? query.field(0).asInteger() : 0;
        debugOutput(trace("UA: %s %i", asPatSur, result));
    } catch (const std::exception&) {
        result = -3;
    }
    try {
        query.close();
    } catch (const std::exception&) {
    }
    return result;
}

bool TExtDBKomplett::UntersuchungLoeschen(QString asPK) {
    bool result = false;
    try {
        // A plain examination deletes its row alone; the sub-records follow the schema's foreign keys.
        auto us = std::make_unique<TUntersuchung>(QStringLiteral("0"), nullptr);
        us->SetedbAkt(this);
        us->esPK->vWert = asPK;
        result = us->DeleteFromDB(dmPat ? &dmPat->ibdbZelkova : nullptr, TDataSetList{}, nullptr);
    } catch (const std::exception& e) {
        showError(messageOf(e));
        result = false;
    }
    if (result)
        RohdatenAufraeumen();
    return result;
}

bool TExtDBKomplett::PatientLoeschen(QString asPatPK) {
    bool result = false;
    try {
        // The record refuses the emergency patient, and every patient while his key cannot be read.
        auto patient = std::make_unique<TPatient>(awTyp, dmPat.get(), false);
        patient->SetedbAkt(this);
        patient->esPK->vWert = asPatPK;
        result = patient->DeleteFromDB(dmPat ? &dmPat->ibdbZelkova : nullptr, TDataSetList{}, nullptr);
    } catch (const std::exception& e) {
        showError(messageOf(e));
        result = false;
    }
    if (result)
        RohdatenAufraeumen();
    return result;
}

bool TExtDBKomplett::UntersuchungPatientLoeschen(QString asUPK, QString asPatPK, int nModus) {
    try {
        debugOutput(trace("UPL: %s %s %i", asUPK, asPatPK, nModus));
        switch (nModus) {
        case 1: {
            const bool ok = UntersuchungLoeschen(asUPK);
            debugOutput(trace("UPL1: %s %s %i", asUPK, asPatPK, nModus));
            return ok;
        }
        case 2: {
            const bool ok = UntersuchungLoeschen(asUPK);
            debugOutput(trace("UPL2: %s %s %i", asUPK, asPatPK, nModus));
            if (!ok)
                return false;
            // The patient goes only when nothing is left of it; a failed count keeps it too.
            const int anzahl = UntersuchungsAnzahl(asPatPK);
            if (anzahl != 0) {
                debugOutput(trace("UPL2 0: %s %i", asPatPK, anzahl));
                return false;
            }
            debugOutput(trace("UPL2 1: %s %i", asPatPK, anzahl));
            return PatientLoeschen(asPatPK);
        }
        case 3:
            return PatientLoeschen(asPatPK);
        default:
            return false;
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

} // namespace orv
