// The one-page findings report of an examination: header, the four findings texts, footer.
#include "storage/extdbKomplett.h"

#include "db/RepBefundForm.h"
#include "exams/edcIPN.h"
#include "exams/edcIPNPar.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "exams/edcLBDMPar.h"
#include "holter/edcLZEKG.h"
#include "holter/edcLZEKGPar.h"
#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcUParAufn.h"
#include "records/edcUParAusw.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcUTrEDat.h"
#include "training/edcUTrKDat.h"

#include <QDateTime>

namespace orv {

namespace {

constexpr int kStrGebAm = 15173;
constexpr int kStrID = 15174;
constexpr int kStrUDatum = 15175;
constexpr int kStrIndikation = 15303;

// A property value as text: dates as "dd.mm.yyyy", with " hh:nn:ss" when they carry a time of day,
// numbers with a decimal comma.
QString alsText(const QVariant& v) {
    // The variant's type group decides the format, so a null or unset property prints as an empty
    // text, not as "0" or a default date. Types without a case of their own, such as whole numbers
    // and strings, take Qt's plain conversion.
    switch (varType(v)) {
    case varEmpty:
    case varNull:
        return {};
    case varDate:
        // One date group covers three Qt types, so the stored type is asked first: a pure date or
        // a pure time must not pass through the date-and-time path below.
        if (v.metaType().id() == QMetaType::QDate)
            return de::formatDate(v.toDate());
        if (v.metaType().id() == QMetaType::QTime)
            return de::formatTime(v.toTime());
        {
            const QDateTime t = wallClockFromVariant(v);
            // Midnight counts as "no time of day": 05.03.2024 00:00:00 prints as "05.03.2024",
            // while 05.03.2024 14:30:00 keeps its time. A value recorded exactly at midnight
            // therefore looks like a date alone.
            return t.time() == QTime(0, 0) ? de::formatDate(t.date()) : de::formatDateTime(t);
        }
    case varSingle:
    case varDouble:
        return de::formatFloat(v.toDouble());
    default:
        return v.toString();
    }
}

// The record must not be null and must have the named property, since the result is dereferenced
// at once. The callers check the record first.
QString eigenschaftText(TDBObject* record, const char* name) {
    return alsText(record->EsName(QLatin1String(name))->vWert);
}

// A date property in its own display format (asFormat), or as text without one.
QString formatiert(TDBObject* record, const char* name, const QString& format) {
    const QVariant v = record->EsName(QLatin1String(name))->vWert;
    // Only a real date value is formatted; a missing one falls back to an empty text. A period
    // whose end is not set therefore prints as "05.03.2024 08:00 - ", with nothing after the dash.
    if (format.isEmpty() || varIsEmptyOrNull(v) || varType(v) != varDate)
        return alsText(v);
    return wallClockFromVariant(v).toString(format);
}

// The stored bytes of a blob property, from the stream's start; empty without a content stream.
QByteArray inhalt(TDBObject* record, const char* name) {
    TEigenschaft* e = record->EsName(QLatin1String(name));
    if (e->stAkt == nullptr)
        return {};
    // The stream may have been left anywhere by an earlier reader, and readAll starts at the
    // current position; without this seek the text could come out cut or empty.
    e->stAkt->seek(0);
    QByteArray bytes = e->stAkt->readAll();
    // Leaves the shared stream at its start for the next reader, not at the position it had before
    // the call.
    e->stAkt->seek(0);
    return bytes;
}

void texteLaden(RepBefundForm& form, TDBObject* record) {
    // Pairs each property of the findings record with the form area that shows it. A record passed
    // in must have all four properties.
    static const std::pair<const char*, const char*> kTexte[] = {{"Kommentar", "qrrtKommentar"},
                                                                 {"Befund", "qrrtBefund"},
                                                                 {"Medikation", "qrrtMedikation"},
                                                                 {"Diagnose", "qrrtDiagnose"}};
    for (const auto& [property, area] : kTexte) {
        const QByteArray bytes = inhalt(record, property);
        // An empty text is not loaded, so its area stays as it was. That is why the caller clears
        // the areas before calling this.
        if (!bytes.isEmpty())
            form.LoadRichText(QLatin1String(area), bytes);
    }
}

// Recording and evaluation records of the kinds that keep them in TUParAufn / TUParAusw.
std::pair<TUParAufn*, TUParAusw*> ekgTeile(TUntersuchung* u) {
    // The cast also matches classes derived from TRuheEKG. Both pointers are borrowed from the
    // examination, and either can be null although the kind matches, so callers test the half they
    // use.
    if (auto* r = dynamic_cast<TRuheEKG*>(u))
        return {r->uparAufn, r->uparAusw};
    if (auto* b = dynamic_cast<TBelastungsEKG*>(u))
        return {b->uparAufn, b->uparAusw};
    if (auto* y = dynamic_cast<TRhythmusEKG*>(u))
        return {y->uparAufn, y->uparAusw};
    if (auto* l = dynamic_cast<TLaktatTest*>(u))
        return {l->uParAufn, l->uParAusw};
    return {nullptr, nullptr};
}

// The date line of the first kind whose record exists; false when none does.
bool datumsZeile(TUntersuchung* u, QString& zeile) {
    if (TUParAufn* aufn = ekgTeile(u).first) {
        zeile = eigenschaftText(aufn, "UBeginn");
        return true;
    }
    // The kind and its record are tested together: a training without this record falls through to
    // the end and gives no date line.
    if (auto* t = dynamic_cast<TRehaTraining*>(u); t && t->utrKDat) {
        zeile = eigenschaftText(t->utrKDat, "Trainingsbeginn");
        return true;
    }
    if (auto* a = dynamic_cast<TRTAuswertung*>(u); a && a->RTAPar) {
        TEigenschaft* beginn = a->RTAPar->EsName(QStringLiteral("ABeginn"));
        TEigenschaft* ende = a->RTAPar->EsName(QStringLiteral("AEnde"));
        zeile = formatiert(a->RTAPar, "ABeginn", beginn->asFormat) + QStringLiteral(" - ") +
                formatiert(a->RTAPar, "AEnde", ende->asFormat);
        return true;
    }
    if (auto* m = dynamic_cast<TLangzeitBlutdruckMessung*>(u); m && m->lbdmParAusw) {
        // "dd/mm/yyyy hh:nn" with the German date separator.
        const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
        zeile = formatiert(m->lbdmParAusw, "AnfangsZeitpunkt", format) + QStringLiteral(" - ") +
                formatiert(m->lbdmParAusw, "EndeZeitpunkt", format);
        return true;
    }
    if (auto* i = dynamic_cast<TIPNTest*>(u); i && i->ipnParAufn) {
        zeile = eigenschaftText(i->ipnParAufn, "UntersuchungsBeginn");
        return true;
    }
    // Long-term ECGs end here as well; ErzeugeBefundReport writes their date line itself.
    return false;
}

// The record holding the four texts of the kinds of the first group; null when there is none.
TDBObject* textQuelle(TUntersuchung* u) {
    if (TUParAusw* ausw = ekgTeile(u).second)
        return ausw;
    // The texts come from the edited results, while the date line of the same training is read
    // from utrKDat.
    if (auto* t = dynamic_cast<TRehaTraining*>(u); t && t->utrEdEDat)
        return t->utrEdEDat;
    if (auto* a = dynamic_cast<TRTAuswertung*>(u); a && a->RTABef)
        return a->RTABef;
    if (auto* m = dynamic_cast<TLangzeitBlutdruckMessung*>(u); m && m->lbdmParAusw)
        return m->lbdmParAusw;
    // Also the result for long-term ECGs and TIPNTest, whose records the caller tries next.
    return nullptr;
}

} // namespace

// Fills the labels first, then looks for the findings record and loads its texts. The caller owns
// the returned form. Null means a missing patient or examination, an examination without a
// findings record (both without a message), or an exception, which has already been shown to the
// user.
std::unique_ptr<RepBefundForm>
TExtDBKomplett::ErzeugeBefundReport(TPatient* patDaten, TUntersuchung* usDaten, QString asPraxisName,
                                    QString asPraxisStrasse, QString asPraxisOrt, QString asPraxisTelefon,
                                    QString asFusszeile) {
    if (patDaten == nullptr || usDaten == nullptr)
        return nullptr;
    // An empty footer is replaced by the software name and version, separated by a blank.
    const QString fusszeile =
        asFusszeile.isEmpty() ? asSoftwareName + QLatin1Char(' ') + GetasVersion() : asFusszeile;
    std::unique_ptr<RepBefundForm> form;
    try {
        form = createRepBefundForm(this);
        if (!form)
            throw Error(QString::fromUtf8("Der Befundbericht steht nicht zur Verfügung."));
        auto label = [&](const char* name, const QString& caption) {
            form->SetLabelCaption(QLatin1String(name), caption);
        };
        label("qrlbKlinikName", asPraxisName);
        label("qrlbKlinikStrasse", asPraxisStrasse);
        label("qrlbKlinikOrt", asPraxisOrt);
        label("qrlbKlinikTelefon", asPraxisTelefon);
        label("qrlbPatientenname", patDaten->GetasAnzeigeName());
        const QVariant geburt = patDaten->EsName(QStringLiteral("GebDatum"))->vWert;
        // Unlike alsText, this drops any time of day stored with the birth date. A value that is
        // not a date is printed as its plain text.
        label(
            "qrlbPatientenGeburtsdatum",
            LoadStr(kStrGebAm) + QStringLiteral(": ") +
                (varType(geburt) == varDate ? de::formatDate(geburt.toDateTime().date()) : alsText(geburt)));
        label("qrlbPatientenID", LoadStr(kStrID) + QStringLiteral(": ") + eigenschaftText(patDaten, "ExtID"));
        label("qrlbGroesse", eigenschaftText(patDaten, "AktGroesse") + QStringLiteral(" cm, ") +
                                 eigenschaftText(patDaten, "AktGewicht") + QStringLiteral(" kg"));
        label("qrlbUArt", GetText(usDaten->Ereignis->vWert.toString(), true, QString()));
        label("qrlbVersion", fusszeile);

        QString datum;
        // For a kind without a date line the label is not touched here.
        if (datumsZeile(usDaten, datum))
            label("qrlbUDatum", LoadStr(kStrUDatum) + QStringLiteral(": ") + datum);

        // Must come before the texts are loaded, because empty texts are skipped and would leave
        // earlier content standing in their areas.
        form->ClearRichTexts();
        bool gefunden = false;
        if (TDBObject* quelle = textQuelle(usDaten)) {
            texteLaden(*form, quelle);
            // Set once the record exists, even when all four texts are empty; such an examination
            // still gets a report, with blank areas.
            gefunden = true;
        } else if (auto* lzekg = dynamic_cast<TLangzeitEKG*>(usDaten); lzekg && lzekg->lzekgParAusw) {
            // For this kind the label gets the indication caption; the four texts still go into
            // the same areas as for the others.
            label("QRLabel4", LoadStr(kStrIndikation));
            // datumsZeile returned false for this kind, so the recording period is put into the
            // date label here.
            label("qrlbUDatum",
                  LoadStr(kStrUDatum) + QStringLiteral(": ") + lzekg->GetasAufzeichnungsZeitraum());
            texteLaden(*form, lzekg->lzekgParAusw);
            gefunden = true;
        } else if (auto* ipn = dynamic_cast<TIPNTest*>(usDaten); ipn && ipn->ipnParAusw) {
            texteLaden(*form, ipn->ipnParAusw);
            gefunden = true;
        }
        // Without a findings record the half-filled form is freed on return and no message
        // appears.
        if (!gefunden)
            return nullptr;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return nullptr;
    }
    return form;
}

void TExtDBKomplett::DruckeBefund(TPatient* patDaten, TUntersuchung* usDaten, QString asPraxisName,
                                  QString asPraxisStrasse, QString asPraxisOrt, QString asPraxisTelefon,
                                  QString asFusszeile, bool bVorschau, int nDruckerIndex) {
    // A null form ends the call quietly, since ErzeugeBefundReport has already shown any
    // exception; a second message here would repeat it.
    std::unique_ptr<RepBefundForm> form = ErzeugeBefundReport(
        patDaten, usDaten, asPraxisName, asPraxisStrasse, asPraxisOrt, asPraxisTelefon, asFusszeile);
    if (!form)
        return;
    try {
        // Index 0 is a valid choice; a negative index leaves the form's printer setting unchanged.
        if (nDruckerIndex >= 0)
            form->SetPrinterIndex(nDruckerIndex);
        if (bVorschau)
            form->Preview();
        else
            form->Print();
    } catch (const std::exception& e) {
        // Failures while choosing the printer, previewing or printing are shown here and do not
        // reach the caller, who gets no result telling whether anything was printed.
        showError(messageOf(e));
    }
}

} // namespace orv
