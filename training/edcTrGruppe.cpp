#include "training/edcTrGruppe.h"

#include "db/eddmPatient.h"
#include "db/PatientLock.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/EditControls.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "platform/WriteInProgress.h"

#include <QDateTime>
#include <QIODevice>
#include <QScopeGuard>
#include <QTime>

#include <mutex>
#include <utility>

namespace orv {

namespace {

constexpr int kStrFehler = 15101;
constexpr int kUnset = -999999;

void errorBox(const QString& text) {
    messageService().messageBox(text, LoadStr(kStrFehler), MB_ICONERROR | MB_TASKMODAL);
}

std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}

TrainingsGruppeWindowFactory& windowFactory() {
    static TrainingsGruppeWindowFactory factory;
    return factory;
}

std::unique_ptr<TEigenschaft> property(const char* name, const char* column, const QVariant& value,
                                       bool blob = false, const QString& format = {}) {
    const QString c = QLatin1String(column);
    auto e = std::make_unique<TEigenschaft>(QLatin1String(name), c, c, false, blob, -1, 0, nullptr, nullptr,
                                            false);
    if (!blob)
        e->vWert = value;
    e->asFormat = format;
    return e;
}

// The place-list blob: every line ended by CR LF.
QByteArray linesToBlob(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += toWin1252(line);
        out += "\r\n";
    }
    return out;
}

// Lines split at CR LF, CR or LF; a final line break adds no line, an empty blob has none.
QStringList blobToLines(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    QString text = fromWin1252(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QByteArray contentOf(TEigenschaft* e) {
    if (!e->stAkt)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

void replaceContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    // Which property failed is for the debug output; staff are told what was not stored.
    const QString text = QStringLiteral("Die Trainingsgruppe kann nicht gespeichert werden.");
    if (!e->stAkt) {
        debugOutput(QStringLiteral("Trainingsgruppe: %1 hat keinen Inhalt").arg(e->asName));
        throw Error(text);
    }
    e->stAkt->seek(0);
    if (e->stAkt->write(bytes) != bytes.size()) {
        debugOutput(QStringLiteral("Trainingsgruppe: %1 kann nicht geschrieben werden").arg(e->asName));
        throw Error(text);
    }
    e->stAkt->seek(0);
}

// Which property is bound to which control of the group window while the dialog runs.
struct Binding {
    const char* property;
    const char* control;
};
const Binding kBindings[] = {
    {"Kuerzel", "edKuerzel"},
    {"Name", "edName"},
    {"TherapieBeginn", "medTherapieBeginn"},
    {"TherapieEnde", "medTherapieEnde"},
    {"GruppenLaufzeit", "edGruppenLaufzeit"},
    {"Wochentag", "cbxWochentag"},
    {"StartZeit", "medStartZeit"},
    {"EndeZeit", "medEndeZeit"},
    {"Beschreibung", "memBeschreibung"},
};

} // namespace

TrainingsGruppeWindowFactory setTrainingsGruppeWindowFactory(TrainingsGruppeWindowFactory factory) {
    std::lock_guard lock(factoryMutex());
    return std::exchange(windowFactory(), std::move(factory));
}

int TTrGruppe::WochentagVon(const QDate& date) {
    // Qt counts Monday 1 to Sunday 7; the group counts Sunday 1 to Saturday 7.
    return date.dayOfWeek() % 7 + 1;
}

TTrGruppe::TTrGruppe(TdmPat* dm, TExtDB* edb, TAnwendung aw)
    : TDBObject(dm), edbOwner(edb), awTyp(aw), dmPatAkt_(dm) {
    asTabellenname = QStringLiteral("tbRTrainGruppe_");
    const QDate today = QDate::currentDate();
    const QTime now = QTime::currentTime();
    AddForeignKey(property("FKTherapeut", "vcTherapeutSur_", QString()));
    AddEigenschaft(property("ErgometerZahl", "nErgometerZahl_", qint32(0)));
    AddEigenschaft(property("Name", "vcName_", QString()));
    AddEigenschaft(property("Kuerzel", "vcKuerzel_", QString()));
    // The window's date boxes hold eight characters: the therapy period shows a two-digit year.
    AddEigenschaft(
        property("TherapieBeginn", "dtTherapieBeginn_", wallClock(today), false, QStringLiteral("dd.MM.yy")));
    AddEigenschaft(
        property("TherapieEnde", "dtTherapieEnde_", wallClock(today), false, QStringLiteral("dd.MM.yy")));
    AddEigenschaft(property("GruppenLaufzeit", "fGruppenLaufzeit_", 0.0));
    AddEigenschaft(property("Wochentag", "nWochentag_", qint32(WochentagVon(today))));
    // TIME columns: the value is a time of day.
    AddEigenschaft(property("StartZeit", "tStartZeit_", now, false, QStringLiteral("hh:mm")));
    AddEigenschaft(property("EndeZeit", "tEndeZeit_", now, false, QStringLiteral("hh:mm")));
    // Keys and names of the places are one list to staff: a box about either names the places.
    AddEigenschaft(property("PatientenKeys", "blPatientenKeys_", {}, true))->asBezeichner =
        QStringLiteral("Belegung der Plätze");
    AddEigenschaft(property("PatientenNamen", "blPatientenNamen_", {}, true))->asBezeichner =
        QStringLiteral("Belegung der Plätze");
    AddEigenschaft(property("Beschreibung", "blBeschreibung_", {}, true));
    BuildQuerySQL();
}

int TTrGruppe::Edit() {
    int result = 0;
    std::unique_ptr<TrainingsGruppeWindow> window;
    try {
        TrainingsGruppeWindowFactory factory;
        {
            std::lock_guard lock(factoryMutex());
            factory = windowFactory();
        }
        if (factory)
            window = factory(edbOwner);
        if (!window)
            throw Error(
                QStringLiteral("Das Fenster der Trainings-Gruppe ist in diesem Programm nicht verfügbar."));
        fmTrainingsGruppe = window.get();
        window->SetPatVerw(dmPatAkt_, awTyp);
        // The place count comes first: the window sizes its place grid by it before anything is filled.
        window->SetnPlaetze(EsName(QStringLiteral("ErgometerZahl"))->vWert.toInt());
        window->SetTrGruppe(this);
        for (const Binding& b : kBindings)
            EsName(QLatin1String(b.property))->ctlEdit = window->Control(QLatin1String(b.control));
        EditFelderFuellen();
        for (;;) {
            window->Platzieren(nEditLeft == kUnset || nEditTop == kUnset, nEditLeft, nEditTop);
            result = window->ShowModal();
            if (result != IDOK || EditFelderLesen())
                break;
        }
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
    }
    // The bindings hold the window's controls: they go with it.
    for (const Binding& b : kBindings)
        EsName(QLatin1String(b.property))->ctlEdit = nullptr;
    fmTrainingsGruppe = nullptr;
    window.reset();
    return result;
}

// The remark is a text blob (Windows-1252, lines ended by CR LF) shown in a memo; the generic fill and
// read-back move only plain values, so the record moves it itself.
QObject* TTrGruppe::BeschreibungMemo() {
    QObject* c = EsName(QStringLiteral("Beschreibung"))->ctlEdit;
    EditControlAccess* access = editControlAccess();
    return c && access && access->kind(c) == EditControlKind::Memo ? c : nullptr;
}

void TTrGruppe::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    if (QObject* memo = BeschreibungMemo()) {
        QString text = fromWin1252(contentOf(EsName(QStringLiteral("Beschreibung"))));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        editControlAccess()->setText(memo, text);
    }
    if (!fmTrainingsGruppe)
        return;
    for (int i = 0; i < slPatientenKeys.size() && i < nPlaetze; ++i)
        fmTrainingsGruppe->SetPlatzKey(i, slPatientenKeys[i]);
    for (int i = 0; i < slPatientenNamen.size() && i < nPlaetze; ++i)
        fmTrainingsGruppe->SetPlatzName(i, slPatientenNamen[i]);
}

bool TTrGruppe::EditFelderLesen() {
    if (fmTrainingsGruppe) {
        slPatientenKeys.clear();
        slPatientenNamen.clear();
        for (int i = 0; i < nPlaetze; ++i) {
            slPatientenKeys << fmTrainingsGruppe->GetPlatzKey(i);
            slPatientenNamen << fmTrainingsGruppe->GetPlatzName(i);
        }
    }
    if (!TDBObject::EditFelderLesen())
        return false;
    if (QObject* memo = BeschreibungMemo()) {
        try {
            QString text = editControlAccess()->text(memo);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                .replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
            replaceContent(EsName(QStringLiteral("Beschreibung")), toWin1252(text));
        } catch (const std::exception& e) {
            errorBox(messageOf(e));
            return false;
        }
    }
    return true;
}

// A place filled here names a patient who must still be stored when the group is: his row is held
// until this transaction ends, so that his delete at another workstation either ran before (and the
// place is refused) or waits for this commit. Guaranteed by the engine's row lock, which every patient
// delete meets.
void TTrGruppe::neuePlatzPatientenHalten(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr || tr == nullptr)
        return;
    QString name = EsName(QStringLiteral("Name"))->vWert.toString().trimmed();
    if (name.isEmpty())
        name = EsName(QStringLiteral("Kuerzel"))->vWert.toString().trimmed();
    const QString was =
        name.isEmpty()
            ? QStringLiteral("Die Trainingsgruppe wurde nicht gespeichert")
            : QStringLiteral("Die Trainingsgruppe \u201E%1\u201C wurde nicht gespeichert").arg(name);
    QStringList neu;
    for (int i = 0; i < slPatientenKeys.size() && i < nPlaetze; ++i) {
        const QString key = slPatientenKeys[i].trimmed();
        if (!key.isEmpty() && !(i < readKeys_.size() && readKeys_[i].trimmed() == key))
            neu << key;
    }
    if (neu.isEmpty())
        return;
    const PatientsLock held = lockPatients(*db, *tr, neu, edbAkt);
    switch (held.lock) {
    case PatientLock::Held:
        return;
    case PatientLock::Gone: {
        int platz = 0;
        while (platz < slPatientenKeys.size() && slPatientenKeys[platz].trimmed() != held.key)
            ++platz;
        throw Error(was + QStringLiteral(": Der Patient \u201E%1\u201C auf Platz %2 ist nicht mehr in der "
                                         "Datenbank; er wurde inzwischen gelöscht.")
                              .arg(slPatientenNamen.value(platz).trimmed())
                              .arg(platz + 1));
    }
    case PatientLock::TimedOut:
        throw Error(patientLockTimedOutText(was, patientForBox(*db, *tr, held.key)));
    }
}

bool TTrGruppe::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::BeforeWrite(db, tr);
    if (tr == nullptr || tr != patientsHeldIn_)
        neuePlatzPatientenHalten(db, tr);
    try {
        replaceContent(EsName(QStringLiteral("PatientenKeys")), linesToBlob(slPatientenKeys));
        replaceContent(EsName(QStringLiteral("PatientenNamen")), linesToBlob(slPatientenNamen));
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
    }
    return true;
}

bool TTrGruppe::AfterRead(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::AfterRead(db, tr);
    slPatientenKeys = blobToLines(contentOf(EsName(QStringLiteral("PatientenKeys"))));
    slPatientenNamen = blobToLines(contentOf(EsName(QStringLiteral("PatientenNamen"))));
    while (slPatientenKeys.size() < nPlaetze)
        slPatientenKeys << QString();
    while (slPatientenNamen.size() < nPlaetze)
        slPatientenNamen << QString();
    readKeys_ = slPatientenKeys;
    readNames_ = slPatientenNamen;
    return true;
}

namespace {

QStringList paddedPlacesTrGruppe(QStringList list) {
    while (list.size() < TTrGruppe::nPlaetze)
        list << QString();
    return list;
}

// Restores the flag of the place columns when the update leaves.
class PlacesAsideTrGruppe {
public:
    PlacesAsideTrGruppe(TEigenschaft* keys, TEigenschaft* names) : keys_(keys), names_(names) {
        keysWas_ = std::exchange(keys_->bNoUpdate, true);
        namesWas_ = std::exchange(names_->bNoUpdate, true);
    }
    ~PlacesAsideTrGruppe() {
        keys_->bNoUpdate = keysWas_;
        names_->bNoUpdate = namesWas_;
    }
    PlacesAsideTrGruppe(const PlacesAsideTrGruppe&) = delete;
    PlacesAsideTrGruppe& operator=(const PlacesAsideTrGruppe&) = delete;

private:
    TEigenschaft* keys_;
    TEigenschaft* names_;
    bool keysWas_ = false;
    bool namesWas_ = false;
};

QString placeTextTrGruppe(const QString& name, const QString& key) {
    if (!name.trimmed().isEmpty())
        return name.trimmed();
    return key.trimmed().isEmpty() ? QStringLiteral("frei") : QStringLiteral("belegt");
}

} // namespace

namespace {

// The group window's labels; the place count is what the group selection names it by.
constexpr PropertyCaption kTrGruppeCaptions[] = {
    {u"ErgometerZahl", u"Anzahl der Plätze"},
    {u"Name", u"Name"},
    {u"Kuerzel", u"Kürzel"},
    {u"TherapieBeginn", u"Therapiebeginn"},
    {u"TherapieEnde", u"Therapieende"},
    {u"GruppenLaufzeit", u"Gruppenlaufzeit"},
    {u"Wochentag", u"Wochentag"},
    {u"StartZeit", u"Uhrzeit (Beginn)"},
    {u"EndeZeit", u"Uhrzeit (Ende)"},
    {u"Beschreibung", u"Bemerkung"},
};

} // namespace

QString TTrGruppe::windowLabel(const TEigenschaft& e) const {
    return captionIn(kTrGruppeCaptions, e.asName);
}

QString TTrGruppe::shownInBox() const {
    const QString name =
        elEigenschaften->EigenschaftPerName(QStringLiteral("Name"))->vWert.toString().trimmed();
    return name.isEmpty() ? shownAs : name;
}

bool TTrGruppe::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    // A box about the group names it as staff know it.
    shownAs = EsName(QStringLiteral("Name"))->vWert.toString().trimmed();
    TEigenschaft* keysE = EsName(QStringLiteral("PatientenKeys"));
    TEigenschaft* namesE = EsName(QStringLiteral("PatientenNamen"));
    if (db == nullptr || readKeys_.isEmpty() || !keysE || !namesE)
        return TDBObject::UpdateInDB(db, datasets, tr);
    const QStringList mineK = paddedPlacesTrGruppe(slPatientenKeys);
    const QStringList mineN = paddedPlacesTrGruppe(slPatientenNamen);
    bool changedHere = false;
    for (int i = 0; i < nPlaetze; ++i)
        changedHere = changedHere || mineK[i] != readKeys_[i] || mineN[i] != readNames_[i];
    if (!changedHere)
        return TDBObject::UpdateInDB(db, datasets, tr);
    QStringList mergedK = mineK;
    QStringList mergedN = mineN;
    QStringList conflicts;
    bool ok = false;
    bool writtenAtOnce = false;
    {
        WriteInProgress schreibt;
        OperationTransaction tx(*this, db, tr);
        const auto notHeldAfter = qScopeGuard([this] { patientsHeldIn_ = nullptr; });
        try {
            tx.startAny();
            // The patients first, then the group's row: a wait for a patient does not hold the group.
            neuePlatzPatientenHalten(db, tx.get());
            patientsHeldIn_ = tx.get();
            // Still at the version read here, the row holds the places read here: the places set here go
            // in as they are, with the rest of the record, in the one update that takes the row.
            if (updateIfUnchangedSinceRead(db, tx.get())) {
                AfterWrite(db, tx.get());
                tx.commit();
                bNeu = false;
                ok = true;
                writtenAtOnce = true;
            } else {
                const QString gone = QStringLiteral("Die Trainingsgruppe wurde inzwischen gelöscht.");
                const QList<QByteArray> stored = lockRowColumns(db, tx.get(), {keysE, namesE}, gone);
                const QStringList storedK = paddedPlacesTrGruppe(blobToLines(stored[0]));
                const QStringList storedN = paddedPlacesTrGruppe(blobToLines(stored[1]));
                mergedK = storedK;
                mergedN = storedN;
                for (int i = 0; i < nPlaetze; ++i) {
                    if (mineK[i] == readKeys_[i] && mineN[i] == readNames_[i])
                        continue;
                    const bool storedAsRead = storedK[i] == readKeys_[i] && storedN[i] == readNames_[i];
                    if (storedAsRead || storedK[i] == mineK[i]) {
                        mergedK[i] = mineK[i];
                        mergedN[i] = mineN[i];
                    } else {
                        conflicts << QStringLiteral("Platz %1: dort %2, hier %3")
                                         .arg(i + 1)
                                         .arg(placeTextTrGruppe(storedN[i], storedK[i]),
                                              placeTextTrGruppe(mineN[i], mineK[i]));
                    }
                }
                {
                    // The record stores the rest of the row; the places are written after it, so that a
                    // statement of all columns cannot leave them empty.
                    PlacesAsideTrGruppe aside(keysE, namesE);
                    ok = TDBObject::UpdateInDB(db, datasets, tx.get());
                }
                if (ok) {
                    writeRowColumns(db, tx.get(),
                                    {{keysE, linesToBlob(mergedK)}, {namesE, linesToBlob(mergedN)}}, gone);
                    tx.commit();
                }
            }
        } catch (const std::exception& e) {
            tx.rollback();
            errorBox(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
            ok = false;
        }
    }
    if (ok) {
        slPatientenKeys = mergedK;
        slPatientenNamen = mergedN;
        readKeys_ = mergedK;
        readNames_ = mergedN;
    }
    // Otherwise the record's own update told the lists.
    if (writtenAtOnce)
        UpdateOther(datasets);
    if (ok && !conflicts.isEmpty()) {
        const QString name = EsName(QStringLiteral("Name"))->vWert.toString().trimmed();
        showMessage(
            QStringLiteral("In der Trainingsgruppe \u201E%1\u201C wurden inzwischen an anderer "
                           "Stelle diese Plätze anders belegt:\n%2\n\nIhre Belegung dieser Plätze "
                           "wurde nicht gespeichert; dort steht jetzt die andere Belegung. Ihre übrigen "
                           "Änderungen wurden gespeichert.")
                .arg(name.isEmpty() ? QStringLiteral("(leer)") : name, conflicts.join(QLatin1Char('\n'))),
            QStringLiteral("Trainings-Gruppe"), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    }
    return ok;
}

} // namespace orv
