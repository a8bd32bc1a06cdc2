// The small doors of the complete component: XDT codes and lookups, the occupancy window, chip-card
// and blood-pressure lookups, text modules, training zones and the referrer list.
#include "storage/extdbKomplett.h"

#include "db/edcSysPar.h"
#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "platform/MessageService.h"
#include "platform/Win1252.h"
#include "platform/WriteInProgress.h"
#include "records/edcPatient.h"
#include "records/edcZuweiserAdr.h"
#include "storage/StorageInternal.h"
#include "training/edcTrainingsBereich.h"

#include <QBuffer>

#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace orv {

namespace {

std::mutex& factoryMutexDienste() {
    static std::mutex m;
    return m;
}
TextBausteineWindowFactory& textBausteineFactory() {
    static TextBausteineWindowFactory f;
    return f;
}
TrainingsBereicheWindowFactory& trainingsBereicheFactory() {
    static TrainingsBereicheWindowFactory f;
    return f;
}

template <typename F> F installed(F& slot) {
    std::lock_guard lock(factoryMutexDienste());
    return slot;
}

// One row of a code table: the code looked for and the code it gives. Compared exactly.
struct CodePaar {
    const char* von;
    const char* nach;
};

// XDT code to kind code, in the order of testing.
constexpr CodePaar kXDTNachKuerzel[] = {
    {"REHA01", "URTRAIN"},      {"REHA02", "PATTRKDAT"},    {"INFO00", "INFOALLG"},
    {"INFO01", "INFOAKT"},      {"SWUP00", "SWUPDALLG"},    {"EKG00", "UEKG"},
    {"EKG01", "UREKG"},         {"EKG02", "URYEKG"},        {"EKG04", "ULZEKG"},
    {"ERGO00", "UBEKG"},        {"ERGO01", "UBEKG"},        {"ERGO05", "UBEKG_SPIRO"},
    {"LUFU00", "USPIROMETRIE"}, {"LUFU01", "USPIROMETRIE"}, {"LUFU03", "USPIROMVV"},
    {"BDM00", "ULBDM"},         {"BDM01", "ULBDM"},
};

// Kind code to XDT code. Not the inverse of the table above: "SWUPDALLG" gives "SWUPD00" (seven
// characters), which practice systems expect back although they send "SWUP00".
constexpr CodePaar kKuerzelNachXDT[] = {
    {"URTRAIN", "REHA01"},   {"PATTRKDAT", "REHA02"},    {"INFOALLG", "INFO00"},
    {"INFOAKT", "INFO01"},   {"SWUPDALLG", "SWUPD00"},   {"UREKGNK", "EKG01"},
    {"UREKG", "EKG01"},      {"URYEKG", "EKG02"},        {"UBEKG", "ERGO01"},
    {"ULZEKG", "EKG04"},     {"UBEKG_SPIRO", "ERGO05"},  {"USPIROMETRIE", "LUFU01"},
    {"USPIROBGA", "LUFU00"}, {"USPIROSMOKER", "LUFU00"}, {"USPIROMVV", "LUFU03"},
    {"ULBDM", "BDM01"},
};

template <size_t N> QString uebersetze(const CodePaar (&tabelle)[N], const QString& code) {
    for (const CodePaar& p : tabelle)
        if (code == QLatin1String(p.von))
            return QString::fromLatin1(p.nach);
    return {};
}

const QString kZuweiser = QStringLiteral("ZUWEISER");
const QString kStern = QStringLiteral("*");
const SysParKeys kZuweiserKeys = {kZuweiser, kStern, kStern, kStern, kStern};

// The list stream of `liste`, whose stored form is about `sizeHint` bytes.
QByteArray zuweiserStream(TZuweiserAdressen& liste, qsizetype sizeHint) {
    // Room made once: a buffer grown step by step is, for a list of thousands, a block taken from the
    // system and given back at every step.
    QByteArray stream;
    stream.reserve(sizeHint + sizeHint / 4 + 4096);
    QBuffer out(&stream);
    out.open(QIODevice::WriteOnly);
    if (!liste.Write(&out, true))
        throw Error(QStringLiteral("Die Zuweiserliste kann nicht geschrieben werden."));
    return stream;
}

// A whole number of a text; 0 when it is none.
int zahlOderNull(const QVariant& v) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The nearest whole number, halves to the even neighbour; 0 for no number.
int gerundet(const QVariant& v) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return 0;
    const double r = std::nearbyint(d);
    if (r <= -2147483648.0)
        return std::numeric_limits<int>::min();
    if (r >= 2147483647.0)
        return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

QString blobText(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return fromWin1252(v.toByteArray());
    return v.toString();
}

} // namespace

TextBausteineWindowFactory setTextBausteineWindowFactory(TextBausteineWindowFactory factory) {
    std::lock_guard lock(factoryMutexDienste());
    return std::exchange(textBausteineFactory(), std::move(factory));
}

TrainingsBereicheWindowFactory setTrainingsBereicheWindowFactory(TrainingsBereicheWindowFactory factory) {
    std::lock_guard lock(factoryMutexDienste());
    return std::exchange(trainingsBereicheFactory(), std::move(factory));
}

QString TExtDBKomplett::Sprache(const QString& asSprache) const {
    if (!asSprache.isEmpty())
        return asSprache;
    if (!asTxtSprache.isEmpty())
        return asTxtSprache;
    return QStringLiteral("D");
}

// ---------------------------------------------------------------------------------------------------
// XDT

QString TExtDBKomplett::XDTGVK2UKuerzel(QString asXDTGVK) {
    return uebersetze(kXDTNachKuerzel, asXDTGVK);
}

QString TExtDBKomplett::UKuerzel2XDTGVK(QString asUKuerzel) {
    return uebersetze(kKuerzelNachXDT, asUKuerzel);
}

QString TExtDBKomplett::XDTGetPKPatient(QString asPatNr, bool bIntern) {
    VerloreneVerbindungErneuern();
    if (!dmPat)
        return {};
    return bIntern ? dmPat->GetPatPKIntID(asPatNr) : dmPat->GetPatPKExtID(asPatNr);
}

void TExtDBKomplett::XDTGetPKUntersuchung(QString asExtPatNr, QString asXDTGVK, QString asDatum,
                                          QString& asPKPatient, QString& asPKUntersuchung,
                                          QString& asEreignis, bool bExakteZeit) {
    VerloreneVerbindungErneuern();
    const QString asKuerzel = XDTGVK2UKuerzel(asXDTGVK);
    if (!dmPat) {
        asPKPatient.clear();
        asPKUntersuchung.clear();
        return;
    }
    dmPat->XDTSucheUntersuchung(asExtPatNr, asKuerzel, asDatum, asPKPatient, asPKUntersuchung, asEreignis,
                                bExakteZeit);
}

// ---------------------------------------------------------------------------------------------------
// Training places and chip cards

bool TExtDBKomplett::REBelegung(int nPlaetze, int nLeft, int nTop) {
    OnDemand verbindung(*this);
    if (!verbindung.connected())
        return false;
    bool result = false;
    std::unique_ptr<BelegungWindow> eigenes;
    try {
        BelegungWindow* fenster = fmBelegung.get();
        if (fenster == nullptr) {
            eigenes = createBelegungWindow(this);
            if (!eigenes)
                throw Error(QStringLiteral("Das Belegungsfenster steht nicht zur Verfügung."));
            fenster = eigenes.get();
        }
        fenster->SetnPlaetze(nPlaetze);
        fenster->SetbEinzelReserviert(bRehaBelegungEinzelReserviert);
        fenster->SetbGruppeReserviert(bRehaBelegungGruppeReserviert);
        fenster->SetbGruppenBelegung(bRehaBelegungGruppen);
        fenster->SetColor(colPatVerw);
        fenster->SetPatFrame(dmPat.get(), awTyp, bGenExtId);
        fenster->SetTrGrFrame(dmPat.get(), awTyp);
        // -999999 means no position; every value from -999998 on is one.
        if (nLeft <= -999999 || nTop <= -999999)
            fenster->Zentrieren();
        else
            fenster->Platzieren(nLeft, nTop);
        result = fenster->ShowModal() == IDOK;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        result = false;
    }
    return result;
}

TPatient* TExtDBKomplett::LadePatientCCID(quint32 unCCID) {
    if (unCCID == 0)
        return nullptr;
    const QString key = GetPKPatientCCID(unCCID);
    if (key.isEmpty())
        return nullptr;
    return LadePatient(key);
}

QString TExtDBKomplett::GetPKPatientCCID(quint32 unCCID) {
    VerloreneVerbindungErneuern();
    if (!dmPat)
        return {};
    // The chip-card column holds the number as a signed 32-bit value, as the generator hands it out.
    return dmPat->GetPatPKCCID(static_cast<qint32>(unCCID));
}

bool TExtDBKomplett::NeueLBDMVorhanden(QString asPatSur, QString& asPKUntersuchung) {
    VerloreneVerbindungErneuern();
    if (!dmPat) {
        asPKUntersuchung.clear();
        return false;
    }
    return dmPat->FindNeueLBDM(asPatSur, asPKUntersuchung);
}

// ---------------------------------------------------------------------------------------------------
// Text modules and training zones

QString TExtDBKomplett::GetTextBausteine(QString asText, QString asSprache) {
    const QString language = Sprache(asSprache);
    try {
        const TextBausteineWindowFactory factory = installed(textBausteineFactory());
        std::unique_ptr<TextBausteineWindow> fenster =
            factory ? factory(this, language, dmPat.get()) : nullptr;
        if (!fenster)
            return asText;
        fenster->SetErgebnis(asText);
        if (fenster->ShowModal() == IDOK)
            return fenster->GetErgebnis();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    return asText;
}

int TExtDBKomplett::EditTrainingsBereiche(QString asSprache) {
    const QString language = Sprache(asSprache);
    const TrainingsBereicheWindowFactory factory = installed(trainingsBereicheFactory());
    std::unique_ptr<TrainingsBereicheWindow> fenster =
        factory ? factory(this, language, dmPat.get()) : nullptr;
    if (!fenster)
        return 0;
    return fenster->ShowModal();
}

TTrainingsBereichsList* TExtDBKomplett::GetTrainingsBereiche(QString asSprache) {
    VerloreneVerbindungErneuern();
    if (!dmPat)
        return nullptr;
    const QString language = Sprache(asSprache);
    if (!dmPat->OpenTrainingsBereiche(language))
        return nullptr;
    FbQueryModel& ds = dmPat->ibdsTrainingsBereiche;
    auto liste = std::make_unique<TTrainingsBereichsList>(true);
    try {
        ds.fetchAll();
        for (int row = 0; row < ds.fetchedCount(); ++row) {
            auto zone = std::make_unique<TTrainingsBereich>();
            zone->nNummer = zahlOderNull(ds.value(row, QStringLiteral("VCKEY3_")));
            zone->colFarbe = static_cast<quint32>(zahlOderNull(ds.value(row, QStringLiteral("VCKEY5_"))));
            zone->asBezeichnung = ds.value(row, QStringLiteral("VCINHALT_")).toString();
            zone->nVonProzent = ds.value(row, QStringLiteral("NINHALT_")).toInt();
            zone->nBisProzent = gerundet(ds.value(row, QStringLiteral("DPINHALT_")));
            zone->asBeschreibung = blobText(ds.value(row, QStringLiteral("BLINHALT_")));
            liste->Add(zone.release());
        }
        liste->Sort();
    } catch (const std::exception&) {
        dmPat->CloseTrainingsBereiche();
        return nullptr;
    }
    dmPat->CloseTrainingsBereiche();
    return liste.release();
}

// ---------------------------------------------------------------------------------------------------
// Referrer list

TZuweiserAdressen* TExtDBKomplett::LoadZuweiserAdressen() {
    VerloreneVerbindungErneuern();
    ensureDataModule();
    auto liste = std::make_unique<TZuweiserAdressen>(dmPat.get());
    // The version of the row read with the list lets a save that finds the row still there store its
    // changes without reading the list again.
    std::optional<SysParRowVersion> version;
    QBuffer blob;
    blob.setData(GetSysParBlobAndVersion(*dmPat, kZuweiserKeys, version));
    blob.open(QIODevice::ReadOnly);
    // Another version is reported by the list itself (box 15330), which stays empty.
    liste->Read(&blob, false);
    liste->TakeAsStored(blob.data(), version);
    return liste.release();
}

void TExtDBKomplett::SaveZuweiserAdressen(TZuweiserAdressen* zaListe, bool bListeBehalten) {
    if (zaListe == nullptr)
        return;
    VerloreneVerbindungErneuern();
    OhneAusnahme("SaveZuweiserAdressen", [&] { ZuweiserAdressenSchreiben(zaListe, bListeBehalten); });
}

void TExtDBKomplett::ZuweiserAdressenSchreiben(TZuweiserAdressen* zaListe, bool bListeBehalten) {
    // A list that could not be written whole (one read only in part refuses) must not replace the
    // stored one.
    if (!zaListe->PrepareWrite(bListeBehalten))
        return;
    ensureDataModule();
    WriteInProgress schreibt;
    // While the list's row is at the version read or stored here, the database holds the list this one
    // kept: the changes made here are applied onto that and stored at that version, without reading the
    // stored list (what guarantees it: see WriteSysParBlobAtVersion). Where the row moved, or nothing
    // was changed here, the stored list decides below.
    if (const std::optional<SysParRowVersion> read = zaListe->storedVersion()) {
        std::unique_ptr<TZuweiserAdressen> kept = zaListe->KeptStoredList();
        const TZuweiserAdressen::MergeResult merge = zaListe->MergeChangesInto(*kept);
        if (merge.changedHere && merge.conflicts.isEmpty()) {
            const QByteArray bytes = zuweiserStream(*kept, zaListe->storedStreamSize());
            std::optional<SysParRowVersion> written;
            switch (WriteSysParBlobAtVersion(*dmPat, kZuweiserKeys, *read, bytes, written)) {
            case SysParWriteAtVersion::Written:
                zaListe->TakeOverAsStored(std::move(*kept), bytes, written);
                return;
            case SysParWriteAtVersion::Failed:
                return;
            case SysParWriteAtVersion::NotAtVersion:
                break;
            }
        }
    }
    // Other workstations keep the same list: under the row's lock, the changes made here are applied
    // onto the list stored now, so that a referrer added or changed there stays.
    std::unique_ptr<TZuweiserAdressen> merged;
    TZuweiserAdressen::MergeResult merge;
    QByteArray mergedBytes;
    std::optional<SysParRowVersion> written;
    bool readable = true;
    const bool stored = ChangeSysParBlob(
        *dmPat, kZuweiserKeys,
        [&](const QByteArray& bytes) -> std::optional<QByteArray> {
            // Another version is reported by the list (box 15330) and stays stored.
            merged = zaListe->StoredListOf(bytes);
            readable = merged != nullptr;
            if (!readable)
                return std::nullopt;
            mergedBytes = bytes;
            merge = zaListe->MergeChangesInto(*merged);
            if (!merge.changedHere)
                return std::nullopt;
            mergedBytes = zuweiserStream(*merged, bytes.size());
            return mergedBytes;
        },
        &written);
    if (!stored || !readable || !merged)
        return;
    zaListe->TakeOverAsStored(std::move(*merged), mergedBytes, written);
    if (!merge.conflicts.isEmpty())
        showMessage(QStringLiteral("Diese Zuweiser wurden inzwischen an anderer Stelle geändert "
                                   "oder gelöscht:\n%1\n\nIhre Änderungen an diesen Zuweisern wurden nicht "
                                   "gespeichert; die Liste zeigt jetzt den dort gespeicherten Stand. Ihre "
                                   "übrigen Änderungen an der Zuweiserliste wurden gespeichert.")
                        .arg(merge.conflicts.join(QLatin1Char('\n'))),
                    QStringLiteral("Zuweiser-Verwaltung"), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

} // namespace orv
