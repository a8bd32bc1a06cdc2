#include "training/edcTrGruppe.h"

#include "db/eddmPatient.h"
#include "platform/DateTime.h"
#include "platform/EditControls.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"

#include <QDateTime>
#include <QIODevice>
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
    if (!e->stAkt)
        throw Error(QStringLiteral("%1: kein Inhalt zum Schreiben").arg(e->asName));
    e->stAkt->seek(0);
    if (e->stAkt->write(bytes) != bytes.size())
        throw Error(QStringLiteral("%1: der Inhalt kann nicht geschrieben werden").arg(e->asName));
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
    AddEigenschaft(property("PatientenKeys", "blPatientenKeys_", {}, true));
    AddEigenschaft(property("PatientenNamen", "blPatientenNamen_", {}, true));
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

bool TTrGruppe::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TDBObject::BeforeWrite(db, tr);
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
    return true;
}

} // namespace orv
