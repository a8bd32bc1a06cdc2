// Archived examinations built in memory: the archive copy of an examination object with its findings,
// and a new archived examination for a kind and a period. Nothing is written here; the caller stores
// the result with SpeichereArchivUntersuchung.
#include "storage/extdbKomplett.h"

#include "db/edcBlobDaten.h"
#include "db/edcEigenschaft.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcUTrEDat.h"

#include <QFileInfo>
#include <QIODevice>

#include <memory>

namespace orv {

namespace {

constexpr int kStrHinweis = 15102;
constexpr int kStrNichtArchivierbar = 15328;

// The findings record of a source examination, when it is of the class its code names.
using BefundQuelle = TDBObject* (*)(TUntersuchung*);

template <typename T> TDBObject* uparAusw(TUntersuchung* us) {
    auto* typed = dynamic_cast<T*>(us);
    return typed ? typed->uparAusw : nullptr;
}
TDBObject* trainingBefund(TUntersuchung* us) {
    auto* typed = dynamic_cast<TRehaTraining*>(us);
    return typed ? typed->utrEdEDat : nullptr; // the edited results, not the measured ones
}
TDBObject* lbdmBefund(TUntersuchung* us) {
    auto* typed = dynamic_cast<TLangzeitBlutdruckMessung*>(us);
    return typed ? typed->lbdmParAusw : nullptr;
}
TDBObject* lzekgBefund(TUntersuchung* us) {
    auto* typed = dynamic_cast<TLangzeitEKG*>(us);
    return typed ? typed->lzekgParAusw : nullptr;
}
TDBObject* ipnBefund(TUntersuchung* us) {
    auto* typed = dynamic_cast<TIPNTest*>(us);
    return typed ? typed->ipnParAusw : nullptr;
}
TDBObject* laktatBefund(TUntersuchung* us) {
    auto* typed = dynamic_cast<TLaktatTest*>(us);
    return typed ? typed->uParAusw : nullptr;
}

struct ArchivCode {
    const char* quelle;
    const char* archiv;
    BefundQuelle befund;
};

// The kinds that can be archived; every other code (the spirometry codes, "UBEKG_SPIRO", the
// evaluations, the archive codes themselves) cannot. Compared exactly.
constexpr ArchivCode kArchivCodes[] = {
    {"UREKGNK", "UAREKGNK", uparAusw<TRuheEKGNK>},
    {"UREKG", "UAREKG", uparAusw<TRuheEKG>},
    {"URYEKG", "UARYEKG", uparAusw<TRhythmusEKG>},
    {"UBEKG", "UABEKG", uparAusw<TBelastungsEKG>},
    {"UBEKG_LAKTAT", "UABEKG_LAKTAT", uparAusw<TBelastungsEKG>},
    {"URTRAIN", "UARTRAIN", trainingBefund},
    {"ULBDM", "UALBDM", lbdmBefund},
    {"ULZEKG", "UALZEKG", lzekgBefund},
    {"UIPN", "UAIPN", ipnBefund},
    {"ULAKTAT", "UALAKTAT", laktatBefund},
    {"ULAKTATQARVLT", "UALAKTATQARVLT", laktatBefund},
};

const ArchivCode* findeCode(const QString& code) {
    for (const ArchivCode& c : kArchivCodes)
        if (code == QLatin1String(c.quelle))
            return &c;
    return nullptr;
}

// The whole source stream from its start, appended to the target's; the source keeps its position.
void kopiereBlob(TEigenschaft* ziel, TEigenschaft* quelle) {
    QIODevice* von = quelle->stAkt;
    QIODevice* nach = ziel->stAkt;
    if (von == nullptr || nach == nullptr)
        return;
    const qint64 position = von->pos();
    von->seek(0);
    nach->seek(nach->size());
    QByteArray block;
    while (!(block = von->read(1 << 20)).isEmpty())
        if (nach->write(block) != block.size())
            throw Error(
                QStringLiteral("Der Inhalt von \"%1\" konnte nicht kopiert werden.").arg(ziel->asName));
    von->seek(position);
    nach->seek(0);
}

const char* const kBlobBefunde[] = {"Befund", "Diagnose", "Medikation", "Kommentar"};
const char* const kWertBefunde[] = {"BefundetDurch", "BefundetAm", "Befundet", "XDTExport", "Pathologisch"};

} // namespace

// The notice for a code that cannot be archived, with the code's short text.
static void nichtArchivierbar(TExtDB& component, const QString& code) {
    QString text;
    try {
        text = component.GetText(code, false, QString());
    } catch (const std::exception&) {
    }
    if (text.isEmpty())
        text = code;
    showMessage(LoadStr(kStrNichtArchivierbar).replace(QStringLiteral("%s"), text), LoadStr(kStrHinweis),
                MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

// The document the archive holds: read-only, named by the caller's file, compressed when asked. A file
// that does not exist is refused: the blob would create it empty, and the archive would hold an empty
// document while the host takes the examination as archived.
static void setzeDokument(TArchivUntersuchung& archiv, const QString& documentFile, bool bKomprimiert) {
    if (archiv.blobPDF == nullptr)
        return;
    if (documentFile.isEmpty() || !QFileInfo(documentFile).isFile())
        throw Error(QStringLiteral("Das Dokument \"%1\" ist nicht vorhanden; die Untersuchung wurde nicht "
                                   "archiviert.")
                        .arg(documentFile));
    TEigenschaft* inhalt = archiv.blobPDF->EsName(QStringLiteral("Inhalt"));
    inhalt->SetbReadOnly(true);
    inhalt->SetasFileName(documentFile);
    if (bKomprimiert)
        inhalt->SetbKomprimiert(true);
}

TArchivUntersuchung* TExtDBKomplett::ErzeugeArchivUntersuchung(TUntersuchung* usQuelle,
                                                               QString documentFile) {
    if (usQuelle == nullptr)
        return nullptr;
    std::unique_ptr<TArchivUntersuchung> archiv;
    try {
        const QString code = usQuelle->Ereignis->vWert.toString();
        const ArchivCode* c = findeCode(code);
        if (c == nullptr) {
            nichtArchivierbar(*this, code);
            return nullptr;
        }
        // A source whose class does not match its code is archived without findings.
        TDBObject* befund = c->befund(usQuelle);
        archiv = std::make_unique<TArchivUntersuchung>(QString(), nullptr, QString());
        archiv->SetedbAkt(this);
        archiv->Ereignis->vWert = QString::fromLatin1(c->archiv);
        setzeDokument(*archiv, documentFile, true);
        if (archiv->archivParAufn != nullptr)
            archiv->archivParAufn->EsName(QStringLiteral("OrgUSur"))->vWert = usQuelle->esPK->vWert;
        if (archiv->archivParAusw != nullptr && befund != nullptr) {
            for (const char* name : kBlobBefunde)
                kopiereBlob(archiv->archivParAusw->EsName(QLatin1String(name)),
                            befund->EsName(QLatin1String(name)));
            for (const char* name : kWertBefunde)
                archiv->archivParAusw->EsName(QLatin1String(name))->vWert =
                    befund->EsName(QLatin1String(name))->vWert;
        }
        return archiv.release();
    } catch (const std::exception& e) {
        archiv.reset();
        showError(messageOf(e));
        return nullptr;
    }
}

TArchivUntersuchung* TExtDBKomplett::ErzeugeArchivUntersuchung(QString asEreignis, QString documentFile,
                                                               TDateTime dtBeginn, TDateTime dtEnde) {
    if (asEreignis.isEmpty())
        return nullptr;
    std::unique_ptr<TArchivUntersuchung> archiv;
    try {
        const ArchivCode* c = findeCode(asEreignis);
        if (c == nullptr) {
            nichtArchivierbar(*this, asEreignis);
            return nullptr;
        }
        archiv = std::make_unique<TArchivUntersuchung>(QString(), nullptr, QString());
        archiv->SetedbAkt(this);
        archiv->Ereignis->vWert = QString::fromLatin1(c->archiv);
        setzeDokument(*archiv, documentFile, false);
        if (archiv->archivParAufn != nullptr) {
            archiv->archivParAufn->EsName(QStringLiteral("UBeginn"))->vWert = fromTDateTime(dtBeginn);
            archiv->archivParAufn->EsName(QStringLiteral("UEnde"))->vWert = fromTDateTime(dtEnde);
        }
        return archiv.release();
    } catch (const std::exception& e) {
        archiv.reset();
        showError(messageOf(e));
        return nullptr;
    }
}

} // namespace orv
