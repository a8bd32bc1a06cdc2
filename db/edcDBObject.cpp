#include "db/edcDBObject.h"

#include "db/ExtDBSettings.h"
#include "db/PatientLock.h"
#include "db/RecordSnapshot.h"
#include "db/VariantType.h"
#include "fb/Attachment.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DataSet.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/EditControls.h"
#include "platform/EDTools.h"
#include "platform/GermanFormat.h"
#include "platform/LinePrinter.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/WriteInProgress.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

namespace orv {

namespace {

const QString kNewSur = QStringLiteral("NEWSUR");
constexpr int kStrFehler = 15101;
constexpr int kStrMussFeld = 15111;
constexpr int kStrKlassenname = 15369;

// The text with its "%s" filled in order: the first with the first value, the next with the next.
QString mitPlatzhaltern(QString text, std::initializer_list<QString> werte) {
    qsizetype at = 0;
    for (const QString& wert : werte) {
        at = text.indexOf(QLatin1String("%s"), at);
        if (at < 0)
            break;
        text.replace(at, 2, wert);
        at += wert.size();
    }
    return text;
}

void errorBox(const QString& text) {
    messageService().messageBox(text, LoadStr(kStrFehler), MB_ICONERROR | MB_TASKMODAL);
}

std::unique_ptr<TEigenschaft> adminField(const QString& name, const QString& column, bool mandatory,
                                         const QVariant& value) {
    auto e = std::make_unique<TEigenschaft>(name, column, column, mandatory, false, -1, 0, nullptr, nullptr,
                                            false);
    e->vWert = value;
    return e;
}

// What staff are told when an update finds its row gone: another workstation deleted what the row
// belongs to. The key and the table mean nothing to them and go to the debug output.
QString deletedMeanwhileSentence(const QString& table, const QString& key, const QString& shownAs) {
    debugOutput(QStringLiteral("Update: der Datensatz %1 in %2 ist nicht mehr vorhanden").arg(key, table));
    const QString t = table.toLower();
    QString what = QStringLiteral("Die Untersuchung (oder ihr Patient) wurde");
    if (t == QLatin1String("tbpatereignis_"))
        what = QStringLiteral("Die Untersuchung wurde");
    else if (t.startsWith(QLatin1String("tbpat")))
        what = QStringLiteral("Der Patient wurde");
    else if (t == QLatin1String("tbrtraingruppe_"))
        what = QStringLiteral("Die Trainingsgruppe wurde");
    else if (t == QLatin1String("tblastprofil_") || t == QLatin1String("tbulastprofil_"))
        what = QStringLiteral("Das Lastprofil wurde");
    if (!shownAs.isEmpty())
        what.insert(what.indexOf(QLatin1String(" wurde")), QStringLiteral(" (%1)").arg(shownAs));
    return what + QStringLiteral(" inzwischen gelöscht; es wurde nichts gespeichert.");
}

// What the change check is handed of the record: nothing but its row and the properties it compares.
RecordRow rowOf(const TDBObject& r) {
    return {r.asTabellenname, r.esPK->asFeldName, r.esPK->asParameterName, keyText(r.esPK.get()),
            r.elEigenschaften.get()};
}

QString joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

// The values the examination parts of several kinds share, as the findings window and the recording data
// name them: a box about a part never shown names them so all the same.
constexpr PropertyCaption kPropertyCaptions[] = {
    {u"BefundetDurch", u"Befundet durch"},
    {u"BefundetAm", u"Befundet am"},
    {u"XDTExport", u"XDT-Export"},
    {u"DarstellungsParameter", u"Darstellung"},
    {u"Ereignis", u"Untersuchungsart"},
    {u"SWName", u"Software"},
    {u"SWVersion", u"Softwareversion"},
    {u"UBeginn", u"Beginn der Untersuchung"},
    {u"UEnde", u"Ende der Untersuchung"},
    {u"Filter35", u"Filter 35 Hz"},
    {u"Filter50", u"Filter 50 Hz"},
    {u"FilterDrift", u"Driftfilter"},
    {u"Kanalbezeichner", u"Kanalbezeichnungen"},
    {u"Flags", u"Aufzeichnungsart"},
    {u"Divers", u"Weitere Angaben"},
    {u"OrgUSur", u"Ursprüngliche Untersuchung"},
    {u"AbtastRate", u"Abtastrate"},
    {u"KanalAnzahl", u"Anzahl der Kanäle"},
    {u"BytesProPunkt", u"Bytes pro Abtastwert"},
    {u"AnfangsZeitpunkt", u"Beginn der Aufzeichnung"},
    {u"EndeZeitpunkt", u"Ende der Aufzeichnung"},
    {u"AusleseDatum", u"Auslesedatum"},
    {u"HES", u"HES-Analyse"},
    {u"VorzeitigkeitProzent", u"Vorzeitigkeit in %"},
};

// A value without its record (none known) is named by its own caption.
QString captionOf(const TEigenschaft* e) {
    const auto* owner =
        e->elListe != nullptr ? dynamic_cast<const TDBObject*>(e->elListe->dboOwner) : nullptr;
    if (owner != nullptr)
        return owner->captionOf(*e);
    if (!e->windowCaption.isEmpty())
        return e->windowCaption;
    return e->asBezeichner.isEmpty() ? e->asName : e->asBezeichner;
}

// A text the column cannot hold, or with characters no one types (NUL and the other control characters
// but tab and line ends, which a paste can carry into a name), is refused here in staff's words: the
// engine would cut it short or refuse it as "string right truncation".
void checkText(const TEigenschaft* e, const QString& text, int capacity) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            throw Error(
                QStringLiteral("\u201E%1\u201C enthält ein Steuerzeichen (Code %2), das nicht "
                               "gespeichert werden kann; es wurde nichts gespeichert. Bitte geben Sie "
                               "den Eintrag neu ein.")
                    .arg(captionOf(e))
                    .arg(c.unicode()));
    }
    // The database's texts are Windows-1252: one byte a character.
    if (capacity >= 0 && text.size() > capacity)
        throw Error(QStringLiteral("\u201E%1\u201C ist %2 Zeichen lang; gespeichert werden können höchstens "
                                   "%3 Zeichen. Es wurde nichts gespeichert; bitte kürzen Sie den Eintrag.")
                        .arg(captionOf(e))
                        .arg(text.size())
                        .arg(capacity));
}

} // namespace

void bindCheckedValue(fb::Statement& st, const TEigenschaft* e) {
    fb::Param param = st.param(e->asParameterName);
    if (varType(e->vWert) == varString)
        checkText(e, e->vWert.toString(), param.textCapacity());
    param.setValue(e->vWert);
}

namespace {

// Binds a blob property: the raw-file reference, the archive or the value itself. The archive is
// removed once the server holds the content.
void bindBlob(fb::Statement& st, TEigenschaft* e) {
    QIODevice* content = e->blobToStore();
    if (content == nullptr) {
        st.param(e->asParameterName).setNull();
        return;
    }
    content->seek(0);
    st.param(e->asParameterName).setBlobFromDevice(*content);
    e->DeleteZipFile();
    if (e->stAkt)
        e->stAkt->seek(0);
}

void bindProperty(fb::Statement& st, TEigenschaft* e) {
    if (e->bBlob)
        bindBlob(st, e);
    else
        bindCheckedValue(st, e);
}

void readColumn(const fb::Statement& st, TEigenschaft* e) {
    const fb::Field field = st.field(e->asFeldName);
    if (e->bBlob) {
        e->prepareBlobRead(field.blobSize());
        if (!field.isNull() && e->stAkt != nullptr) {
            e->stAkt->seek(0);
            field.readBlob(*e->stAkt);
        }
        e->finishBlobRead();
        return;
    }
    e->vWert = field.isNull() ? varNullValue() : field.asVariant();
}

QString shownValue(const QVariant& v) {
    // An empty text is as empty to staff as none: "hier gelesen , dort ..." reads as a slip.
    if (varIsEmptyOrNull(v) || (varType(v) == varString && v.toString().trimmed().isEmpty()))
        return QStringLiteral("(leer)");
    if (varType(v) == varDate) {
        const QDateTime dt = wallClockFromVariant(v);
        return dt.time() == QTime(0, 0) ? de::formatDate(dt.date()) : de::formatDateTime(dt);
    }
    if (varType(v) == varDouble || varType(v) == varSingle)
        return de::formatFloat(v.toDouble());
    if (varType(v) == varBoolean)
        return v.toBool() ? QStringLiteral("ja") : QStringLiteral("nein");
    return v.toString();
}

// The records staff meet by name, by their table; a table that is none of them is named by what its
// name says it holds, never by the name itself.
struct RecordKind {
    const char16_t* table;
    const char16_t* name;
};
constexpr RecordKind kRecordKinds[] = {
    {u"tbPatient_", u"Patientendaten"},
    {u"tbPatTrKDat_", u"Trainings-Stammdaten des Patienten"},
    {u"tbPatTrADat_", u"Anamnese des Patienten"},
    {u"tbRTrainGruppe_", u"Trainingsgruppe"},
    {u"tbPatEreignis_", u"Untersuchung"},
    {u"tbBlobs_", u"Aufzeichnung der Untersuchung"},
    {u"tbLastprofil_", u"Lastprofil"},
    {u"tbULastProfil_", u"Lastprofil der Untersuchung"},
    {u"tbLZEKGHES_", u"Langzeit-EKG-Auswertung"},
    {u"tbUTrDat_", u"Trends der Untersuchung"},
    {u"tbUTrKDat_", u"Trainingsdaten"},
    {u"tbUTrEDat_", u"Trainingsergebnisse"},
    {u"tbUTrTrDat_", u"Trainingsverlauf"},
    {u"tbURTABef_", u"Befund der Trainingsauswertung"},
    {u"tbURTAPar_", u"Trainingsauswertung"},
    {u"tbSystem_", u"Systemeinstellung"},
};
constexpr RecordKind kRecordKindsBySuffix[] = {
    {u"ParAusw_", u"Befund der Untersuchung"},
    {u"ParAufn_", u"Aufnahmedaten der Untersuchung"},
};

void sleepMs(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

bool isIntegerKind(int t) {
    return t == varSmallint || t == varInteger;
}
bool isFloatKind(int t) {
    return t == varSingle || t == varDouble;
}

// A Variant's standard conversion to a number; raises when the value cannot be one.
double toNumber(const QVariant& v) {
    bool ok = false;
    double d = 0;
    if (varType(v) == varString)
        d = de::parseFloat(v.toString(), &ok);
    else
        d = v.toDouble(&ok);
    if (!ok)
        throw Error(QStringLiteral("Der Wert '%1' ist keine gültige Zahl").arg(v.toString()));
    return d;
}

qint64 toInteger(const QVariant& v) {
    const double d = toNumber(v);
    if (!std::isfinite(d) || d > static_cast<double>(std::numeric_limits<qint32>::max()) ||
        d < static_cast<double>(std::numeric_limits<qint32>::min()))
        throw Error(QStringLiteral("Der Wert '%1' ist keine gültige ganze Zahl").arg(v.toString()));
    return static_cast<qint64>(std::llround(d));
}

bool toBoolean(const QVariant& v) {
    switch (varType(v)) {
    case varBoolean:
        return v.toBool();
    case varString: {
        const QString s = v.toString().trimmed();
        if (s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
        return toNumber(v) != 0;
    }
    default:
        return toNumber(v) != 0;
    }
}

// A date as typed into a control. A property shown with a two-digit year ("dd.MM.yy", a masked edit of
// eight characters) also takes its own display back: the year then lies within the hundred years that
// begin fifty years before today.
QDate dateTyped(const QString& text, const QString& format) {
    const QDate d = de::parseDate(text);
    if (d.isValid() || !format.contains(QLatin1String("yy")) || format.contains(QLatin1String("yyyy")))
        return d;
    static const QRegularExpression shortYear(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2})\\s*$"));
    const auto m = shortYear.match(text);
    if (!m.hasMatch())
        return {};
    const int pivot = QDate::currentDate().year() - 50;
    int year = pivot - pivot % 100 + m.captured(3).toInt();
    if (year < pivot)
        year += 100;
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

QString displayText(const TEigenschaft* e) {
    const QVariant& v = e->vWert;
    const int t = varType(v);
    if (isIntegerKind(t))
        return QString::number(v.toLongLong());
    if (isFloatKind(t))
        return de::formatFloat(v.toDouble());
    if (t == varDate && v.typeId() == QMetaType::QTime) {
        // A time of day (a TIME column) has no date to show.
        const QTime tm = v.toTime();
        return tm.toString(e->asFormat.isEmpty() ? QStringLiteral("hh:mm:ss") : e->asFormat);
    }
    if (t == varDate) {
        const QDateTime dt = wallClockFromVariant(v);
        if (e->asFormat.isEmpty())
            return dt.time() == QTime(0, 0) ? de::formatDate(dt.date()) : de::formatDateTime(dt);
        return dt.toString(e->asFormat);
    }
    if (t == varString)
        return v.toString();
    return QString();
}

// A statement of the attachment's kept ones (the checks run with every save): on `db`, or on the
// transaction's own database.
fb::StatementCache::Lease checkStatement(fb::Attachment* db, fb::Transaction* tr, const QString& sql) {
    fb::Attachment* on = db ? db : (tr ? tr->defaultDatabase() : nullptr);
    if (on == nullptr || tr == nullptr)
        throw fb::FbError(QStringLiteral("Die Datenbank der SQL-Anweisung ist nicht verbunden."));
    return on->statementCache().take(*tr, sql);
}

} // namespace

QList<QByteArray> TDBObject::lockRowColumns(fb::Attachment* db, fb::Transaction* tr,
                                            const QList<const TEigenschaft*>& columns, const QString& gone) {
    QStringList names;
    for (const TEigenschaft* c : columns)
        names << c->asFeldName;
    auto leased = checkStatement(db, tr,
                                 QStringLiteral("select ") + names.join(QStringLiteral(", ")) +
                                     QStringLiteral(" from ") + asTabellenname + QStringLiteral(" where ") +
                                     esPK->asFeldName + QStringLiteral(" = :") + esPK->asParameterName +
                                     QStringLiteral(" with lock"));
    if (!leased.fetchFirst([&](fb::Statement& st) {
            st.param(esPK->asParameterName).setString(keyText(esPK.get()));
        }))
        throw Error(gone);
    // Taken only now: the read may have been prepared anew.
    fb::Statement& lock = *leased;
    QList<QByteArray> stored;
    for (int i = 0; i < columns.size(); ++i)
        stored << (lock.field(i).isNull() ? QByteArray() : lock.field(i).asByteArray());
    return stored;
}

void TDBObject::writeRowColumns(fb::Attachment* db, fb::Transaction* tr,
                                const QList<std::pair<const TEigenschaft*, QByteArray>>& values,
                                const QString& gone) {
    QStringList sets;
    for (qsizetype i = 0; i < values.size(); ++i)
        sets << values[i].first->asFeldName + QStringLiteral(" = :v%1").arg(i);
    auto leased = checkStatement(db, tr,
                                 QStringLiteral("update ") + asTabellenname + QStringLiteral(" set ") +
                                     sets.join(QStringLiteral(", ")) + QStringLiteral(" where ") +
                                     esPK->asFeldName + QStringLiteral(" = :") + esPK->asParameterName);
    fb::Statement& st = *leased;
    for (qsizetype i = 0; i < values.size(); ++i)
        st.param(QStringLiteral("v%1").arg(i)).setBlob(values[i].second);
    st.param(esPK->asParameterName).setString(keyText(esPK.get()));
    st.execute();
    if (st.rowsAffected() != 1)
        throw Error(gone);
}

QString keyText(const TEigenschaft* e) {
    return e ? e->vWert.toString() : QString();
}

TDBObject::TDBObject(DBKeySource* dm) : dmPat(dm) {
    esPK = std::make_unique<TEigenschaft>();
    esPK->asName = QStringLiteral("Surrogat");
    esPK->asFeldName = QStringLiteral("vcSurrogat_");
    esPK->asParameterName = QStringLiteral("vcSurrogat_");
    esPK->vWert = kNewSur;

    elEigenschaften = std::make_unique<TEigenschaftsListe>();
    elForeignKeys = std::make_unique<TEigenschaftsListe>();
    elVerwaltungsFelder = std::make_unique<TEigenschaftsListe>();
    elEigenschaften->dboOwner = this;
    elForeignKeys->dboOwner = this;
    elVerwaltungsFelder->dboOwner = this;

    const QDateTime now = nowWallClock();
    AddVerwaltungsFeld(adminField(QStringLiteral("Status"), QStringLiteral("vcStatus_"), false, QString()));
    AddVerwaltungsFeld(adminField(QStringLiteral("Archiv"), QStringLiteral("vcArchiv_"), false, QString()));
    AddVerwaltungsFeld(
        adminField(QStringLiteral("CreateUser"), QStringLiteral("vcCreateUser_"), true, QString()));
    AddVerwaltungsFeld(
        adminField(QStringLiteral("UpdateUser"), QStringLiteral("vcUpdateUser_"), false, QString()));
    AddVerwaltungsFeld(
        adminField(QStringLiteral("CreateDatum"), QStringLiteral("dtCreateDatum_"), true, now));
    AddVerwaltungsFeld(
        adminField(QStringLiteral("UpdateDatum"), QStringLiteral("dtUpdateDatum_"), false, now));

    // Every record reads the retry settings (once per operation, see ExtDBSettingsScope); nothing here
    // may stop a record from being built.
    readExtDBIntegers({{"nLockConflictRetrySleep", 10, &nLockConflictRetrySleep},
                       {"nLockConflictRetries", 15, &nLockConflictRetries}});
}

TDBObject::~TDBObject() = default;

TExtDB* TDBObject::ownerExtDB() const {
    return edbAkt ? edbAkt->extDB() : nullptr;
}

TEigenschaft* TDBObject::AddEigenschaft(std::unique_ptr<TEigenschaft> e) {
    TEigenschaft* raw = e.get();
    elEigenschaften->AddE(std::move(e));
    return raw;
}

TEigenschaft* TDBObject::AddForeignKey(std::unique_ptr<TEigenschaft> e) {
    TEigenschaft* raw = e.get();
    elForeignKeys->AddE(std::move(e));
    return raw;
}

TEigenschaft* TDBObject::AddVerwaltungsFeld(std::unique_ptr<TEigenschaft> e) {
    TEigenschaft* raw = e.get();
    elVerwaltungsFelder->AddE(std::move(e));
    return raw;
}

TEigenschaft* TDBObject::EsName(const QString& name) {
    return elEigenschaften->EigenschaftPerName(name);
}
TEigenschaft* TDBObject::EsNummer(int number) {
    return elEigenschaften->EigenschaftPerNummer(number);
}
TEigenschaft* TDBObject::FKName(const QString& name) {
    return elForeignKeys->EigenschaftPerName(name);
}
TEigenschaft* TDBObject::FKNummer(int number) {
    return elForeignKeys->EigenschaftPerNummer(number);
}
TEigenschaft* TDBObject::VFName(const QString& name) {
    return elVerwaltungsFelder->EigenschaftPerName(name);
}
TEigenschaft* TDBObject::VFNummer(int number) {
    return elVerwaltungsFelder->EigenschaftPerNummer(number);
}

void TDBObject::BuildQuerySQL() {
    const QString T = asTabellenname;
    const QString kCol = esPK->asFeldName;
    const QString kPar = esPK->asParameterName;
    const QString W = QStringLiteral("where ") + kCol + QStringLiteral(" = :") + kPar;
    const QString semi = QStringLiteral(";");

    slSelectPK = {QStringLiteral("select ") + kCol + QStringLiteral(" from ") + T, W, semi};
    slSelect = {QStringLiteral("select * from ") + T, W, semi};
    slDelete = {QStringLiteral("delete from ") + T, W, semi};

    auto assignments = [](const TEigenschaftsListe& list, auto include) {
        QStringList lines;
        for (int i = 0; i < list.Count(); ++i) {
            const TEigenschaft* e = list.Objects(i);
            if (include(e))
                lines << e->asFeldName + QStringLiteral(" = :") + e->asParameterName;
        }
        for (int i = 0; i + 1 < lines.size(); ++i)
            lines[i] += QLatin1Char(',');
        return lines;
    };

    slUpdate = {QStringLiteral("update ") + T, QStringLiteral("set")};
    slUpdate << assignments(*elEigenschaften, [](const TEigenschaft* e) { return !e->bNoUpdate; });
    slUpdate << W << semi;

    slUpdateVF = {QStringLiteral("update ") + T, QStringLiteral("set")};
    slUpdateVF << assignments(*elVerwaltungsFelder, [](const TEigenschaft* e) { return e->bMussFeld; });
    slUpdateVF << W;

    QList<const TEigenschaft*> columns;
    for (int i = 0; i < elForeignKeys->Count(); ++i)
        columns << elForeignKeys->Objects(i);
    for (int i = 0; i < elEigenschaften->Count(); ++i)
        columns << elEigenschaften->Objects(i);

    slInsert = {QStringLiteral("insert into ") + T, QStringLiteral("("), kCol + QStringLiteral(", ")};
    for (int i = 0; i < columns.size(); ++i)
        slInsert << columns[i]->asFeldName +
                        (i + 1 < columns.size() ? QStringLiteral(", ") : QStringLiteral(")"));
    slInsert << QStringLiteral("values (") << QStringLiteral(":") + kPar + QStringLiteral(", ");
    for (int i = 0; i < columns.size(); ++i)
        slInsert << QStringLiteral(":") + columns[i]->asParameterName +
                        (i + 1 < columns.size() ? QStringLiteral(", ") : QStringLiteral(" )"));
    slInsert << semi;
}

fb::Transaction* TDBObject::CheckCreateIBTransaction(fb::Attachment* db, fb::Transaction* tr, bool& created) {
    created = false;
    if (tr != nullptr)
        return tr;
    try {
        auto own = std::make_unique<fb::Transaction>(db, fb::Transaction::readCommittedParams());
        created = true;
        return own.release();
    } catch (const std::exception&) {
        return db ? db->defaultTransaction() : nullptr;
    }
}

namespace {

// Runs a savepoint command in `tr`.
void runInTransaction(fb::Attachment* db, fb::Transaction* tr, const QString& sql) {
    fb::Attachment* on = db ? db : tr->defaultDatabase();
    if (on == nullptr)
        throw fb::FbError(QStringLiteral("Die Datenbank der SQL-Anweisung ist nicht verbunden."));
    fb::executeSavepointCommand(*on, *tr, sql);
}

} // namespace

OperationTransaction::OperationTransaction(TDBObject& record, fb::Attachment* db, fb::Transaction* given)
    : record_(record), db_(db) {
    bool created = false;
    tr_ = record.CheckCreateIBTransaction(db, given, created);
    if (created)
        own_.reset(tr_);
}

OperationTransaction::~OperationTransaction() {
    rollback();
}

void OperationTransaction::readOnly() {
    if (own_ && !own_->active())
        own_->setParams(fb::Transaction::readOnlyCommittedParams());
}

void OperationTransaction::start() {
    if (own_ && !own_->active())
        own_->start();
}

void OperationTransaction::startAny() {
    if (tr_ && !tr_->active())
        tr_->start();
}

void OperationTransaction::undoable() {
    if (own_ || tr_ == nullptr || !tr_->active() || !savepoint_.isEmpty())
        return;
    // Names differ for operations nested in one transaction: going back to an outer one undoes the
    // inner ones too.
    static std::atomic<quint64> next{0};
    const QString name = QStringLiteral("ORV_OP_%1").arg(++next);
    runInTransaction(db_, tr_, QStringLiteral("savepoint ") + name);
    savepoint_ = name;
}

void OperationTransaction::commit() {
    if (own_ && own_->active())
        own_->commit();
    if (!savepoint_.isEmpty()) {
        const QString name = std::exchange(savepoint_, QString());
        if (tr_->active())
            runInTransaction(db_, tr_, QStringLiteral("release savepoint ") + name + QStringLiteral(" only"));
    }
}

void OperationTransaction::rollback() noexcept {
    try {
        if (own_ && own_->active())
            own_->rollback();
        if (!savepoint_.isEmpty()) {
            const QString name = std::exchange(savepoint_, QString());
            if (tr_->active()) {
                runInTransaction(db_, tr_, QStringLiteral("rollback to savepoint ") + name);
                runInTransaction(db_, tr_,
                                 QStringLiteral("release savepoint ") + name + QStringLiteral(" only"));
            }
            record_.writesUndone(tr_);
        }
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Zurücknehmen: ") + messageOf(e));
    } catch (...) {
    }
}

void TDBObject::writesUndone(fb::Transaction* tr) {
    if (tr == nullptr)
        return;
    // Whatever this record wrote in `tr` is taken back as a whole: a value written there before the
    // savepoint is then written once more by the next save, which loses nothing.
    if (snapshot_)
        snapshot_->transactionRolledBack(*tr);
    for (TDBObject* child : lstChildren)
        if (child)
            child->writesUndone(tr);
}

bool TDBObject::BeforeWrite(fb::Attachment*, fb::Transaction*) {
    return true;
}
bool TDBObject::AfterWrite(fb::Attachment*, fb::Transaction*) {
    return true;
}
bool TDBObject::BeforeRead(fb::Attachment*, fb::Transaction*) {
    return true;
}
bool TDBObject::AfterRead(fb::Attachment*, fb::Transaction*) {
    return true;
}

// Runs op, and again after a lock conflict, waiting before each retry; past the configured number
// of retries the conflict goes to the caller.
template <typename Op> bool TDBObject::withRetry(Op&& op) {
    int attempts = 0;
    for (;;) {
        try {
            op();
            return true;
        } catch (const fb::FbError& e) {
            if (!e.isLockConflict())
                throw;
            debugOutput(
                QStringLiteral("Sperrkonflikt in %1 (%2. Mal)").arg(asTabellenname).arg(attempts + 1));
            sleepMs(nLockConflictRetrySleep);
            ++attempts;
            if (attempts > nLockConflictRetries)
                throw;
        }
    }
}

namespace {

// Fills the record from the query's current row.
void readRowInto(TDBObject& r, const fb::Statement& query) {
    for (int i = 0; i < r.elEigenschaften->Count(); ++i)
        readColumn(query, r.elEigenschaften->Objects(i));
    for (int i = 0; i < r.elForeignKeys->Count(); ++i)
        readColumn(query, r.elForeignKeys->Objects(i));
    for (int i = 0; i < r.elVerwaltungsFelder->Count(); ++i) {
        TEigenschaft* e = r.elVerwaltungsFelder->Objects(i);
        const fb::Field field = query.field(e->asFeldName);
        e->vWert = field.isNull() ? QVariant(QString()) : field.asVariant();
    }
}

} // namespace

void TDBObject::forgetRead() {
    snapshot_.reset();
}

void TDBObject::ReadRow(const fb::Statement& query) {
    // Values that did not come from ReadFromDB are no basis for telling what this workstation changed.
    snapshot_.reset();
    readRowInto(*this, query);
}

bool TDBObject::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    const ExtDBSettingsScope settings;
    OperationTransaction tx(*this, db, tr);
    {
        try {
            // The row's version comes with it: what the next write's check rests on.
            QStringList select = slSelect;
            if (!select.isEmpty() && select.first() == QStringLiteral("select * from ") + asTabellenname)
                select.first() = RecordSnapshot::selectAllWithVersion(asTabellenname);
            const QString sql = joined(select);
            tx.start();
            BeforeRead(db, tx.get());
            const auto readRow = [&](fb::Statement& query) {
                query.param(esPK->asParameterName).setString(keyText(esPK.get()));
                query.execute();
                if (query.next()) {
                    snapshot_.reset();
                    readRowInto(*this, query);
                    snapshot_ = RecordSnapshot::ofRow(rowOf(*this), db, query);
                    bNeu = false;
                }
                query.close();
            };
            if (fb::StatementCache::checksColumnsOf(sql)) {
                // Kept prepared on the attachment: a load reads the rows of its record and parts one by
                // one, and preparing each read cost more than the read. The cache prepares it anew where
                // the table's columns changed since (it compares the format number the engine raises
                // with every such change), so no read runs compiled for columns that are gone.
                readRow(*checkStatement(db, tx.get(), sql));
            } else {
                fb::Statement query(db, tx.get());
                query.setSql(sql);
                query.prepare();
                readRow(query);
                query.unprepare();
            }
        } catch (const std::exception& e) {
            errorBox(failureText(e, db, DbVorgang::Laden, shownInBoxWithKind()));
            AfterRead(db, tx.get());
            tx.commit();
            return false;
        }
    }
    AfterRead(db, tx.get());
    tx.commit();
    return true;
}

bool TDBObject::SaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return bNeu ? InsertIntoDB(db, datasets, tr) : UpdateInDB(db, datasets, tr);
}

bool TDBObject::SaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return SaveToDB(db, list, tr);
}

bool TDBObject::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}

QString TDBObject::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return QString();
    WriteInProgress schreibt;
    QString result;
    {
        OperationTransaction tx(*this, db, tr);
        try {
            // Without a data module the database assigns the key; RETURNING tells us which, so the
            // object never holds "NEWSUR" for a stored row. The row's version comes back the same way:
            // the snapshot needs it, and a select after the insert would cost a statement more per
            // record.
            const bool serverKey = dmPat == nullptr;
            QStringList returning;
            if (serverKey)
                returning << esPK->asFeldName;
            returning << RecordSnapshot::versionColumn();
            QStringList lines = slInsert;
            if (!lines.isEmpty() && lines.last() == QStringLiteral(";"))
                lines.removeLast();
            lines << QStringLiteral("returning ") + returning.join(QStringLiteral(", "))
                  << QStringLiteral(";");
            tx.start();
            BeforeWrite(db, tx.get());
            if (!serverKey) {
                fb::StoredProcedure& proc = dmPat->ibspGetSurMul();
                QString key;
                {
                    fb::ProcedureBinding binding(proc, db, tx.get());
                    proc.param(QStringLiteral("NANZAHL_")).setInteger(1);
                    proc.execProc();
                    key = proc.output(QStringLiteral("VCNEWSUR0_")).asString();
                }
                esPK->vWert = key;
            }
            bool returned = false;
            qint64 version = 0;
            {
                // Kept prepared: an examination's save inserts a row into each of its tables, and
                // preparing the insert (with the table's triggers) cost more than the insert itself.
                auto leased = checkStatement(db, tx.get(), joined(lines));
                fb::Statement& st = *leased;
                st.param(esPK->asParameterName).setString(keyText(esPK.get()));
                for (int i = 0; i < elEigenschaften->Count(); ++i)
                    bindProperty(st, elEigenschaften->Objects(i));
                for (int i = 0; i < elForeignKeys->Count(); ++i)
                    bindProperty(st, elForeignKeys->Objects(i));
                withRetry([&] { st.execute(); });
                returned = st.next();
                if (serverKey && returned)
                    esPK->vWert = st.field(esPK->asFeldName).asString();
                version = returned ? st.field(RecordSnapshot::versionColumn()).asInt64() : 0;
            }
            AfterWrite(db, tx.get());
            // Holds once the transaction commits, whoever commits it.
            snapshot_ =
                RecordSnapshot::ofWrittenRow(rowOf(*this), db, tx.get(), returned ? &version : nullptr);
            tx.commit();
            bNeu = false;
            result = keyText(esPK.get());
        } catch (const std::exception& e) {
            tx.rollback();
            result.clear();
            errorBox(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
        }
    }
    UpdateOther(datasets);
    return result;
}

namespace {

// An update refused because another workstation changed a value this one changed too.
class ERecordChangedElsewhere : public Error {
public:
    ERecordChangedElsewhere(const QString& text, std::vector<int> columns)
        : Error(text), columns(std::move(columns)) {}
    std::vector<int> columns;
};

[[noreturn]] void throwChangedElsewhere(const QString& text, const std::vector<ColumnConflict>& conflicts) {
    std::vector<int> columns;
    for (const ColumnConflict& c : conflicts)
        columns.push_back(c.index);
    throw ERecordChangedElsewhere(text, std::move(columns));
}

} // namespace

QString TDBObject::recordKindName() const {
    for (const RecordKind& k : kRecordKinds)
        if (asTabellenname.compare(QString::fromUtf16(k.table), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(k.name);
    for (const RecordKind& k : kRecordKindsBySuffix)
        if (asTabellenname.endsWith(QString::fromUtf16(k.table), Qt::CaseInsensitive))
            return QString::fromUtf16(k.name);
    return QStringLiteral("Datensatz");
}

QString connectionLostText(DbVorgang vorgang, const QString& what) {
    const QString which = what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what);
    const QString lost = QStringLiteral("Die Verbindung zum Datenbankserver ist unterbrochen oder der Server "
                                        "antwortet nicht; ");
    switch (vorgang) {
    case DbVorgang::Laden:
        return lost +
               QStringLiteral("die Daten%1 wurden nicht geladen. Bitte laden Sie sie erneut, sobald die "
                              "Verbindung wieder steht.")
                   .arg(which);
    case DbVorgang::Loeschen:
        return lost + QStringLiteral("es wurde nichts gelöscht%1. Bitte löschen Sie erneut, sobald die "
                                     "Verbindung wieder steht.")
                          .arg(which);
    case DbVorgang::Speichern:
        break;
    }
    return lost +
           QStringLiteral("es wurde nichts gespeichert%1. Die Daten bleiben im Programm erhalten: Bitte "
                          "speichern Sie erneut, sobald die Verbindung wieder steht.")
               .arg(which);
}

namespace {

// The box of an operation refused because another transaction holds a row it needs. It names the place
// only where the engine tells it (rowHolder): this program's other window, or another workstation;
// otherwise "an anderer Stelle", without guessing where.
QString rowHeldText(DbVorgang vorgang, const QString& what, RowHolder holder) {
    const QString where = holder == RowHolder::ThisProgram        ? QStringLiteral(" in einem anderen Fenster "
                                                                                 "dieses Programms")
                          : holder == RowHolder::OtherWorkstation ? QStringLiteral(" an einem anderen "
                                                                                 "Arbeitsplatz")
                                                                  : QStringLiteral(" an anderer Stelle");
    const QString held = QStringLiteral("Die Daten%1 werden gerade%2 bearbeitet; ")
                             .arg(what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what), where);
    // "Bitte <tun> Sie … erneut": this program's own window lets go only when staff end their work there.
    const auto again = [holder](const QString& tun) {
        return holder == RowHolder::ThisProgram
                   ? QStringLiteral("Bitte %1 erneut, sobald die Bearbeitung dort abgeschlossen ist.").arg(tun)
                   : QStringLiteral("Bitte %1 in einem Moment erneut.").arg(tun);
    };
    switch (vorgang) {
    case DbVorgang::Laden:
        return held + QStringLiteral("sie wurden nicht geladen. ") + again(QStringLiteral("laden Sie sie"));
    case DbVorgang::Loeschen:
        return held + QStringLiteral("es wurde nichts gelöscht. ") + again(QStringLiteral("löschen Sie"));
    case DbVorgang::Speichern:
        break;
    }
    return held + QStringLiteral("es wurde nichts gespeichert. Die Daten bleiben im Programm erhalten: ") +
           again(QStringLiteral("speichern Sie"));
}

// The box of an operation the database refused for a reason no sentence explains.
// A practice's own exception text, written for its staff, stands under the sentence.
QString refusedText(DbVorgang vorgang, const QString& what, const QString& practiceText, qint64 code) {
    const QString which = what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what);
    const QString fehlercode = (practiceText.isEmpty() ? QString() : QLatin1Char('\n') + practiceText) +
                               QStringLiteral("\n\nFehlercode: %1").arg(code);
    switch (vorgang) {
    case DbVorgang::Laden:
        return QStringLiteral("Die Datenbank hat das Laden abgelehnt; die Daten%1 wurden nicht geladen.")
                   .arg(which) +
               fehlercode;
    case DbVorgang::Loeschen:
        return QStringLiteral("Die Datenbank hat das Löschen abgelehnt; es wurde nichts gelöscht%1.")
                   .arg(which) +
               fehlercode;
    case DbVorgang::Speichern:
        break;
    }
    return QStringLiteral(
               "Die Datenbank hat das Speichern abgelehnt; es wurde nichts gespeichert%1. Die Daten "
               "bleiben im Programm erhalten.")
               .arg(which) +
           fehlercode;
}

} // namespace

QString failureText(const std::exception& e, fb::Attachment* db, DbVorgang vorgang, const QString& what) {
    const auto* fe = dynamic_cast<const fb::FbError*>(&e);
    const bool lost = (fe != nullptr && fe->isConnectionLost()) || (db != nullptr && db->lost());
    // A row another workstation holds: met at once by a transaction that does not wait (the engine's
    // update conflict, 335544336 first in its chain), or after a wait that ended. Staff are told which
    // record is being worked on there; the engine's words and code are in the debug output already.
    if (!lost && fe != nullptr && fe->isLockConflict())
        return rowHeldText(vorgang, what,
                           db != nullptr ? rowHolder(*db, fe->holdingTransaction()) : RowHolder::Unknown);
    // A commit whose answer did not come may have stored what was to be stored: its own words say so. A load
    // stores nothing, whenever it broke.
    const bool commit = fe != nullptr && fe->stage() == fb::FailureStage::Commit;
    // A statement or commit the engine refused for a reason no sentence explains (a practice's check or
    // trigger, a missing right): the transaction is rolled back, so staff are told what was not done; the
    // engine's text is in the debug output, its code in the box.
    if (!lost && fe != nullptr && fe->isUnexplained())
        return refusedText(vorgang, what, fe->practiceText(), fe->errorCode());
    if (!lost || (commit && vorgang != DbVorgang::Laden))
        return messageOf(e);
    return connectionLostText(vorgang, what);
}

QString captionIn(std::span<const PropertyCaption> table, const QString& property) {
    for (const PropertyCaption& c : table)
        if (property.compare(QStringView(c.property), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(c.caption);
    return {};
}

QString TDBObject::windowLabel(const TEigenschaft& e) const {
    return captionIn(kPropertyCaptions, e.asName);
}

QString TDBObject::captionOf(const TEigenschaft& e) const {
    if (!e.windowCaption.isEmpty())
        return e.windowCaption;
    if (!e.asBezeichner.isEmpty() && e.asBezeichner != e.asName)
        return e.asBezeichner;
    if (const QString label = windowLabel(e); !label.isEmpty())
        return label;
    return e.asBezeichner.isEmpty() ? e.asName : e.asBezeichner;
}

QString TDBObject::quotedInBox() const {
    const QString shown = shownInBox();
    return shown.isEmpty() ? shown : QStringLiteral("\u201E%1\u201C").arg(shown);
}

QString TDBObject::shownInBoxWithKind() const {
    const QString shown = shownInBox();
    const QString kind = QStringLiteral("\u201E%1\u201C").arg(recordKindName());
    return shown.isEmpty() ? kind : kind + QStringLiteral(", ") + shown;
}

QString TDBObject::deletedMeanwhileText(const QString& table, const QString& key) const {
    return deletedMeanwhileSentence(table, key, shownInBox());
}

QStringList TDBObject::conflictLines(const std::vector<ColumnConflict>& conflicts) const {
    QStringList lines;
    for (const ColumnConflict& c : conflicts) {
        const TEigenschaft* e = elEigenschaften->Objects(c.index);
        if (e->bBlob)
            lines << QStringLiteral("%1: dort geändert").arg(captionOf(*e));
        else
            lines << QStringLiteral("%1: hier gelesen %2, dort gespeichert %3")
                         .arg(captionOf(*e), shownValue(c.readHere), shownValue(c.storedThere));
    }
    // Values staff know as one (a group's place keys and names) are named once.
    lines.removeDuplicates();
    return lines;
}

// `outcome` says what was not done and what staff may do now.
QString TDBObject::refusalText(const std::vector<ColumnConflict>& conflicts, const QString& outcome) const {
    debugOutput(QStringLiteral("Update: %1 %2 an einem anderen Arbeitsplatz geändert")
                    .arg(asTabellenname, keyText(esPK.get())));
    const QString shown = shownInBox();
    const QString which = shown.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(shown);
    return QStringLiteral("\u201E%1\u201C%2 wurde inzwischen an anderer Stelle geändert:\n%3\n\n%4")
        .arg(recordKindName(), which, conflictLines(conflicts).join(QLatin1Char('\n')), outcome);
}

QStringList TDBObject::lockChangedSinceRead(fb::Attachment* db, fb::Transaction* tr) {
    changedSinceRead_.clear();
    const RecordRow row = rowOf(*this);
    if (!snapshot_ || !snapshot_->fits(row, db))
        return {};
    const std::vector<ColumnConflict> conflicts = snapshot_->lockChangedSinceRead(row, db, tr);
    if (conflicts.empty())
        return {};
    debugOutput(QStringLiteral("Löschen: %1 %2 an einem anderen Arbeitsplatz geändert")
                    .arg(asTabellenname, keyText(esPK.get())));
    for (const ColumnConflict& c : conflicts)
        changedSinceRead_.push_back(c.index);
    return conflictLines(conflicts);
}

bool TDBObject::deleteIfUnchangedSinceRead(fb::Attachment* db, fb::Transaction* tr) {
    const RecordRow row = rowOf(*this);
    return snapshot_ && snapshot_->fits(row, db) && snapshot_->deleteIfUnchanged(row, db, tr);
}

void TDBObject::takeChangedSinceRead(fb::Attachment* db) {
    takeStoredColumns(db, std::exchange(changedSinceRead_, {}));
}

// After a refusal: the columns that conflicted take what the row holds now (read in a transaction of
// their own), everything else keeps what was typed here and is written by the next save.
void TDBObject::takeStoredColumns(fb::Attachment* db, const std::vector<int>& columns) {
    if (!snapshot_ || columns.empty())
        return;
    OperationTransaction tx(*this, db, nullptr);
    try {
        tx.readOnly();
        tx.start();
        QStringList names;
        for (int i : columns)
            names << elEigenschaften->Objects(i)->asFeldName;
        fb::Statement st(db, tx.get());
        st.setSql(QStringLiteral("select ") + names.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                  asTabellenname + QStringLiteral("\nwhere ") + esPK->asFeldName + QStringLiteral(" = :") +
                  esPK->asParameterName);
        st.param(esPK->asParameterName).setString(keyText(esPK.get()));
        st.execute();
        if (st.next()) {
            for (int i : columns) {
                readColumn(st, elEigenschaften->Objects(i));
                snapshot_->takeHeld(rowOf(*this), i);
            }
        }
        st.close();
        AfterRead(db, tx.get());
        tx.commit();
    } catch (const std::exception& e) {
        tx.rollback();
        errorBox(failureText(e, db, DbVorgang::Laden, shownInBoxWithKind()));
    }
}

// Only what this workstation changed since it read (or stored) the row is written, and only while the
// row still holds what it read there: another workstation's change of the same value is not
// overwritten, one of another value survives.
void TDBObject::updateChanged(fb::Attachment* db, fb::Transaction* tr) {
    std::vector<int> changed;
    std::vector<ColumnConflict> alike;
    withRetry([&] {
        BeforeWrite(db, tr);
        changed = snapshot_->changedHere(rowOf(*this));
        std::vector<int> compared = changed;
        if (bBlobsStetsGeprueft)
            for (int i = 0; i < elEigenschaften->Count(); ++i)
                if (elEigenschaften->Objects(i)->bBlob && !elEigenschaften->Objects(i)->bNoUpdate &&
                    std::find(changed.begin(), changed.end(), i) == changed.end())
                    compared.push_back(i);
        alike.clear();
        // A blob compared but held here as read is in conflict only when the row holds another value
        // than the one read (the row's version decides first, as for every compared column); it is never
        // among those written. Nothing to write and the row guarded by the caller's lock (see
        // rowGuardedIn): compared without a lock of its own. No other transaction can commit a version
        // of the row before this one ends, so what the compare finds stays so until the commit; and
        // nothing is written that could overwrite anything.
        const bool lockRow = !changed.empty() || rowGuardedIn != tr;
        const std::vector<ColumnConflict> conflicts =
            snapshot_->lockAndCompare(rowOf(*this), db, tr, compared, &alike, lockRow);
        if (!conflicts.empty())
            throwChangedElsewhere(
                refusalText(conflicts,
                            QStringLiteral("Es wurde nichts gespeichert. Diese Werte zeigen jetzt, was dort "
                                           "gespeichert wurde; Ihre übrigen Änderungen sind erhalten. Bitte "
                                           "prüfen Sie sie und speichern Sie erneut.")),
                conflicts);
        // Stored alike at the other workstation already: nothing to write.
        for (const ColumnConflict& a : alike)
            changed.erase(std::remove(changed.begin(), changed.end(), a.index), changed.end());
        if (changed.empty())
            return;
        auto leased = checkStatement(db, tr, changedColumnsUpdate(changed, QString(), QString()));
        leased->param(esPK->asParameterName).setString(keyText(esPK.get()));
        for (int i : changed)
            bindProperty(*leased, elEigenschaften->Objects(i));
        leased->execute();
    });
    for (const ColumnConflict& a : alike)
        snapshot_->takeHeld(rowOf(*this), a.index);
    snapshot_->written(rowOf(*this), db, tr, changed);
}

// The update of the `changed` properties by the key (and `condition`). Kept prepared by its text, which
// names the columns written: staff change the same few fields save after save, and the prepare cost more
// than the update. A change of the tables at this attachment lets go of it (the cache counts its
// clearings); one at another workstation has it prepared anew (the cache compares the table's format).
QString TDBObject::changedColumnsUpdate(const std::vector<int>& changed, const QString& condition,
                                        const QString& returning) const {
    QStringList lines = {QStringLiteral("update ") + asTabellenname, QStringLiteral("set")};
    for (size_t i = 0; i < changed.size(); ++i) {
        const TEigenschaft* e = elEigenschaften->Objects(changed[i]);
        lines << e->asFeldName + QStringLiteral(" = :") + e->asParameterName +
                     (i + 1 < changed.size() ? QStringLiteral(",") : QString());
    }
    lines << QStringLiteral("where ") + esPK->asFeldName + QStringLiteral(" = :") + esPK->asParameterName;
    if (!condition.isEmpty())
        lines << QStringLiteral("and ") + condition;
    if (!returning.isEmpty())
        lines << QStringLiteral("returning ") + returning;
    lines << QStringLiteral(";");
    return joined(lines);
}

// What guarantees it: as for the delete (RecordSnapshot::deleteIfUnchanged), the update names the version
// read here, and the engine compares it on the row version it replaces: a version another transaction
// committed since (a write or only a lock) leaves no row to update, one it holds uncommitted makes the
// update fail with the engine's conflict (at once, or after the wait of a transaction that waits). The
// update's own lock then holds the row until `tr` ends, without a locked version written before it.
bool TDBObject::updateIfUnchangedSinceRead(fb::Attachment* db, fb::Transaction* tr) {
    // An update: a refusal before it is told no longer, whichever way this one goes.
    bChangedElsewhere_ = false;
    const RecordRow row = rowOf(*this);
    if (!snapshot_ || !snapshot_->fits(row, db))
        return false;
    const std::optional<qint64> read = snapshot_->versionToWriteAt(db, tr);
    if (!read)
        return false;
    std::vector<int> changed;
    std::optional<qint64> own;
    withRetry([&] {
        BeforeWrite(db, tr);
        changed = snapshot_->changedHere(row);
        if (changed.empty())
            return;
        const QString version = RecordSnapshot::versionColumn();
        auto leased = checkStatement(
            db, tr,
            changedColumnsUpdate(changed, version + QStringLiteral(" = :ORV_GELESENE_VERSION"), version));
        fb::Statement& st = *leased;
        st.param(esPK->asParameterName).setString(keyText(esPK.get()));
        st.param(QStringLiteral("ORV_GELESENE_VERSION")).setInt64(*read);
        for (int i : changed)
            bindProperty(st, elEigenschaften->Objects(i));
        st.execute();
        own.reset();
        // No row at that version: the values returned are empty.
        if (st.next() && !st.field(version).isNull())
            own = st.field(version).asInt64();
    });
    if (!own)
        return false;
    snapshot_->writtenAtReadVersion(row, tr, changed, *own);
    return true;
}

// Without a snapshot of the row (never read here, or read in another database) every property is
// written, as the record holds it.
void TDBObject::updateWhole(fb::Attachment* db, fb::Transaction* tr) {
    const QString key = keyText(esPK.get());
    fb::Statement st(db, tr);
    st.setSql(joined(slUpdate));
    withRetry([&] {
        st.unprepare();
        BeforeWrite(db, tr);
        st.param(esPK->asParameterName).setString(key);
        for (int i = 0; i < elEigenschaften->Count(); ++i) {
            TEigenschaft* e = elEigenschaften->Objects(i);
            if (!e->bNoUpdate)
                bindProperty(st, e);
        }
        st.prepare();
        st.execute();
    });
    // An update that touched no row did not store anything: say so instead of reporting success.
    if (st.rowsAffected() == 0)
        throw ERowDeletedMeanwhile(asTabellenname, key);
    st.unprepare();
    snapshot_ = RecordSnapshot::ofWrittenRow(rowOf(*this), db, tr);
}

bool TDBObject::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    WriteInProgress schreibt;
    bool ok = false;
    bChangedElsewhere_ = false;
    QString refusal;
    std::vector<int> conflicting;
    {
        OperationTransaction tx(*this, db, tr);
        try {
            tx.start();
            tx.undoable();
            if (snapshot_ && snapshot_->fits(rowOf(*this), db))
                updateChanged(db, tx.get());
            else
                updateWhole(db, tx.get());
            AfterWrite(db, tx.get());
            // The values written count as the row's once the transaction commits, whoever commits it.
            tx.commit();
            bNeu = false;
            ok = true;
        } catch (const ERecordChangedElsewhere& e) {
            tx.rollback();
            bChangedElsewhere_ = true;
            refusal = e.message();
            conflicting = e.columns;
        } catch (const ERowDeletedMeanwhile& e) {
            tx.rollback();
            errorBox(deletedMeanwhileText(e.table, e.key));
        } catch (const std::exception& e) {
            tx.rollback();
            errorBox(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
        }
    }
    if (bChangedElsewhere_) {
        errorBox(refusal);
        takeStoredColumns(db, conflicting);
    }
    UpdateOther(datasets);
    return ok;
}

bool TDBObject::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    WriteInProgress schreibt;
    bool ok = false;
    QString refusal;
    {
        OperationTransaction tx(*this, db, tr);
        try {
            tx.start();
            tx.undoable();
            const QString key = keyText(esPK.get());
            // A row read here goes only while it holds what this workstation saw: a value another
            // workstation stored since would otherwise go with it unseen. At the version read here it
            // goes at once; otherwise the row's lock keeps what the compare found until the delete.
            const bool deleted = !rowLockedBeforeItsDelete() && deleteIfUnchangedSinceRead(db, tx.get());
            const QStringList changed = deleted ? QStringList() : lockChangedSinceRead(db, tx.get());
            if (!changed.isEmpty()) {
                const QString shown = shownInBox();
                const QString which = shown.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(shown);
                throw ERecordChangedElsewhere(
                    QStringLiteral("\u201E%1\u201C%2 wurde inzwischen an anderer Stelle "
                                   "geändert:\n%3\n\n%4")
                        .arg(recordKindName(), which, changed.join(QLatin1Char('\n')),
                             QStringLiteral("Es wurde nichts gelöscht. Diese Werte zeigen jetzt, was dort "
                                            "gespeichert wurde. Bitte prüfen Sie sie und löschen Sie erneut, "
                                            "wenn es dabei bleibt.")),
                    changedSinceRead_);
            }
            if (!deleted) {
                // Kept prepared: the delete's triggers make its prepare cost more than the delete.
                auto st = checkStatement(db, tx.get(), joined(slDelete));
                st->param(esPK->asParameterName).setString(key);
                st->execute();
                if (st->rowsAffected() == 0)
                    debugOutput(QStringLiteral("Löschen: der Datensatz %1 in %2 war schon gelöscht")
                                    .arg(key, asTabellenname));
            }
            tx.commit();
            ok = true;
        } catch (const ERecordChangedElsewhere& e) {
            tx.rollback();
            refusal = e.message();
        } catch (const std::exception& e) {
            tx.rollback();
            errorBox(failureText(e, db, DbVorgang::Loeschen, shownInBoxWithKind()));
        }
    }
    if (!refusal.isEmpty()) {
        errorBox(refusal);
        takeChangedSinceRead(db);
    }
    UpdateOther(datasets);
    return ok;
}

bool TDBObject::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return DeleteFromDB(db, list, tr);
}

bool TDBObject::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    WriteInProgress schreibt;
    OperationTransaction tx(*this, db, tr);
    try {
        fb::Statement st(db, tx.get());
        st.setSql(joined(slUpdateVF));
        tx.start();
        withRetry([&] {
            st.unprepare();
            st.param(esPK->asParameterName).setString(keyText(esPK.get()));
            for (int i = 0; i < elVerwaltungsFelder->Count(); ++i) {
                TEigenschaft* e = elVerwaltungsFelder->Objects(i);
                if (e->bMussFeld)
                    bindCheckedValue(st, e);
            }
            st.prepare();
            st.execute();
        });
        if (st.rowsAffected() == 0)
            throw ERowDeletedMeanwhile(asTabellenname, keyText(esPK.get()));
        tx.commit();
        st.unprepare();
        return true;
    } catch (const ERowDeletedMeanwhile& e) {
        tx.rollback();
        errorBox(deletedMeanwhileText(e.table, e.key));
        return false;
    } catch (const std::exception& e) {
        tx.rollback();
        errorBox(failureText(e, db, DbVorgang::Speichern, shownInBoxWithKind()));
        return false;
    }
}

bool TDBObject::UpdateOther(const TDataSetList& datasets) {
    try {
        for (DataSet* ds : datasets) {
            if (!ds)
                continue;
            ds->setActive(false);
            ds->setActive(true);
        }
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

bool TDBObject::PKEinzig(fb::Attachment* db, const QString& key, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    OperationTransaction tx(*this, db, tr);
    try {
        fb::Statement query(db, tx.get());
        query.setSql(joined(slSelectPK));
        tx.start();
        query.param(esPK->asParameterName).setString(key);
        query.prepare();
        query.execute();
        const bool empty = !query.next();
        query.close();
        tx.commit();
        query.unprepare();
        return empty;
    } catch (const std::exception& e) {
        tx.rollback();
        errorBox(messageOf(e));
        return false;
    }
}

QString TDBObject::pkCandidate(const QString& prefix2, const QDateTime& now, quint32 seed, int attempt) {
    // Prefix, 14 digits of local time (year, month, day, hour, minute, second), ten digits. The digits
    // come from a generator seeded per second and per attempt, so tries within one second differ.
    QString key = prefix2 + now.toString(QStringLiteral("yyyyMMddhhmmss"));
    QRandomGenerator gen(seed ^ (static_cast<quint32>(attempt) * 0x9E3779B9u));
    for (int i = 0; i < 10; ++i)
        key += QChar(u'0' + static_cast<char16_t>(gen.bounded(10)));
    return key;
}

bool TDBObject::CreatePK(fb::Attachment* db, const QString& prefix, fb::Transaction* tr) {
    try {
        QString p;
        if (prefix.isEmpty())
            p = QStringLiteral("##");
        else if (prefix.size() == 1)
            p = prefix + QLatin1Char('#');
        else
            p = prefix.left(2);
        const QDateTime now = QDateTime::currentDateTime();
        const quint32 seed =
            static_cast<quint32>(now.toSecsSinceEpoch()) ^ QRandomGenerator::system()->generate();
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QString candidate = pkCandidate(p, now, seed, attempt);
            if (PKEinzig(db, candidate, tr)) {
                esPK->vWert = candidate;
                return true;
            }
        }
        return false;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

int TDBObject::Edit() {
    return 0;
}

bool TDBObject::EditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr, bool bLesen) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return EditAndSaveToDB(db, list, tr, bLesen);
}

bool TDBObject::EditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                                bool bLesen) {
    for (;;) {
        if (bLesen)
            ReadFromDB(db, tr);
        const int result = Edit();
        if (result == IDOK) {
            bool saved = false;
            {
                // A refused save leaves nothing of itself in the caller's transaction, and no row locked
                // there, when its box is shown and while the dialog is shown again: the boxes wait until
                // the savepoint is gone back to.
                DeferredBoxes boxes;
                std::optional<OperationTransaction> step;
                if (tr != nullptr && tr->active()) {
                    step.emplace(*this, db, tr);
                    step->undoable();
                }
                saved = SaveToDB(db, datasets, tr);
                if (step && saved)
                    step->commit();
                else if (step)
                    step->rollback();
            }
            if (saved)
                return true;
            continue;
        }
        if (result == IDYES)
            return true;
        // What is shown again and compared by a later save is what is stored: the caller's transaction
        // may hold writes it can still undo, which an own transaction does not see. A row only that
        // transaction holds (inserted there, not yet committed) is read there.
        if (tr != nullptr && !bNeu) {
            ReadFromDB(db, nullptr);
            if (bNeu)
                ReadFromDB(db, tr);
        } else {
            ReadFromDB(db, tr);
        }
        return false;
    }
}

void TDBObject::EditFelderFuellen() {
    EditControlAccess* access = editControlAccess();
    if (!access)
        return;
    try {
        for (int i = 0; i < elEigenschaften->Count(); ++i) {
            TEigenschaft* e = elEigenschaften->Objects(i);
            QObject* c = e->ctlEdit;
            if (!c)
                continue;
            if (const QString shown = access->caption(c); !shown.isEmpty())
                e->windowCaption = shown;
            const int t = varType(e->vWert);
            switch (access->kind(c)) {
            case EditControlKind::Edit:
            case EditControlKind::MaskEdit:
            case EditControlKind::Label:
            case EditControlKind::Memo:
                access->setText(c, displayText(e));
                break;
            case EditControlKind::FloatSpinEdit:
                if (isIntegerKind(t) || t == varDouble) {
                    access->setFloatValue(c, toNumber(e->vWert));
                } else {
                    e->vWert = 0.0;
                    access->setFloatValue(c, 0);
                }
                break;
            case EditControlKind::CSpinEdit:
            case EditControlKind::SpinEdit: {
                const bool shown = isIntegerKind(t) || t == varDouble || t == varBoolean ||
                                   (t == varByte && access->kind(c) == EditControlKind::CSpinEdit);
                if (shown) {
                    access->setIntValue(c,
                                        t == varBoolean ? (e->vWert.toBool() ? -1 : 0) : toInteger(e->vWert));
                } else {
                    e->vWert = 0;
                    access->setIntValue(c, 0);
                }
                break;
            }
            case EditControlKind::JvSpinEdit:
                if (isIntegerKind(t) || t == varDouble) {
                    switch (access->spinValueType(c)) {
                    case SpinValueType::Float:
                        access->setFloatValue(c, toNumber(e->vWert));
                        break;
                    case SpinValueType::Integer:
                        access->setIntValue(c, toInteger(e->vWert));
                        break;
                    case SpinValueType::Other:
                        break;
                    }
                } else {
                    e->vWert = 0;
                    access->setIntValue(c, 0);
                }
                break;
            case EditControlKind::CheckBox:
            case EditControlKind::RadioButton: {
                const bool unchecked = t == varEmpty || t == varNull || t == varOleStr || t == varUnknown;
                access->setChecked(c, unchecked ? false : toBoolean(e->vWert));
                break;
            }
            case EditControlKind::RichEdit:
                if (e->bBlob && e->stAkt) {
                    e->stAkt->seek(0);
                    access->loadRichText(c, *e->stAkt);
                    e->stAkt->seek(0);
                }
                break;
            case EditControlKind::ComboBox:
                access->setItemIndex(c, static_cast<int>(toInteger(e->vWert)));
                break;
            case EditControlKind::None:
                break;
            }
        }
    } catch (const std::exception& ex) {
        errorBox(messageOf(ex));
    }
}

bool TDBObject::EditFelderLesen() {
    EditControlAccess* access = editControlAccess();
    if (!access)
        return true;
    try {
        const TEDTools tools;
        for (int i = 0; i < elEigenschaften->Count(); ++i) {
            TEigenschaft* e = elEigenschaften->Objects(i);
            QObject* c = e->ctlEdit;
            if (!c)
                continue;
            const EditControlKind kind = access->kind(c);
            const bool textual = kind == EditControlKind::Edit || kind == EditControlKind::MaskEdit ||
                                 kind == EditControlKind::Label || kind == EditControlKind::Memo;
            const bool spin = kind == EditControlKind::FloatSpinEdit || kind == EditControlKind::CSpinEdit ||
                              kind == EditControlKind::SpinEdit || kind == EditControlKind::JvSpinEdit;
            // A masked edit left blank still shows its mask's separators (":" of a time, ".." of a date):
            // nothing typed is an empty text.
            const auto editText = [&] {
                const QString text = access->text(c);
                if (kind == EditControlKind::MaskEdit &&
                    std::none_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetterOrNumber(); }))
                    return QString();
                return text;
            };
            if (e->bMussFeld && (textual || spin)) {
                const QString text = textual ? editText() : QString::number(access->floatValue(c));
                if (text.isEmpty())
                    throw EMussFeldLeer(LoadStr(kStrMussFeld).replace(QStringLiteral("%s"), e->asBezeichner));
            }
            const int t = varType(e->vWert);
            if (textual) {
                const QString text = editText();
                // A value missing in the row (another program stored it without) is shown empty; left
                // empty it stays missing instead of becoming a text the column's type may refuse.
                if (t == varNull && text.trimmed().isEmpty())
                    continue;
                if (isIntegerKind(t)) {
                    e->vWert = tools.StrToIntEx(text);
                } else if (isFloatKind(t)) {
                    // Double precision: a typed 72.3 stays 72.3.
                    e->vWert = tools.StrToFloatEx(text);
                } else if (t == varDate && e->vWert.typeId() == QMetaType::QTime) {
                    const QString s = text.trimmed();
                    const QTime tm = de::parseTime(s);
                    if (!tm.isValid())
                        throw Error(QStringLiteral("'%1' ist keine gültige Uhrzeit").arg(s));
                    e->vWert = tm;
                } else if (t == varDate) {
                    const QString s = text.trimmed();
                    QDateTime dt;
                    const QStringList parts = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    const QDate d = parts.isEmpty() ? QDate() : dateTyped(parts[0], e->asFormat);
                    const QTime tm = parts.size() > 1 ? de::parseTime(parts[1]) : QTime(0, 0);
                    if (!d.isValid() || !tm.isValid())
                        throw Error(QStringLiteral("'%1' ist kein gültiges Datum").arg(s));
                    dt = wallClock(d, tm);
                    e->vWert = dt;
                } else {
                    e->vWert = text;
                }
                continue;
            }
            switch (kind) {
            case EditControlKind::FloatSpinEdit:
                if (isIntegerKind(t) || t == varDouble)
                    e->vWert = access->floatValue(c);
                break;
            case EditControlKind::CSpinEdit:
            case EditControlKind::SpinEdit:
                if (isIntegerKind(t) || t == varDouble || t == varBoolean || t == varByte)
                    e->vWert = static_cast<qint32>(access->intValue(c));
                break;
            case EditControlKind::JvSpinEdit:
                if (isIntegerKind(t) || t == varDouble || t == varBoolean || t == varByte) {
                    switch (access->spinValueType(c)) {
                    case SpinValueType::Float:
                        e->vWert = access->floatValue(c);
                        break;
                    case SpinValueType::Integer:
                        e->vWert = static_cast<qint32>(std::trunc(access->floatValue(c)));
                        break;
                    case SpinValueType::Other:
                        break;
                    }
                }
                break;
            case EditControlKind::CheckBox:
            case EditControlKind::RadioButton:
                e->vWert = access->checked(c);
                break;
            case EditControlKind::RichEdit:
                if (e->bBlob) {
                    e->Clear();
                    if (e->stAkt) {
                        e->stAkt->seek(0);
                        access->saveRichText(c, *e->stAkt);
                        e->stAkt->seek(0);
                    }
                }
                break;
            case EditControlKind::ComboBox:
                e->vWert = access->itemIndex(c);
                break;
            default:
                break;
            }
        }
        return true;
    } catch (const std::exception& ex) {
        errorBox(messageOf(ex));
        return false;
    }
}

bool TDBObject::MussFelderChecken() {
    EditControlAccess* access = editControlAccess();
    if (!access)
        return true;
    try {
        for (int i = 0; i < elEigenschaften->Count(); ++i) {
            TEigenschaft* e = elEigenschaften->Objects(i);
            QObject* c = e->ctlEdit;
            if (!c || !e->bMussFeld)
                continue;
            const EditControlKind kind = access->kind(c);
            if ((kind == EditControlKind::Edit || kind == EditControlKind::Label ||
                 kind == EditControlKind::Memo) &&
                access->text(c).isEmpty())
                throw EMussFeldLeer(LoadStr(kStrMussFeld).replace(QStringLiteral("%s"), e->asBezeichner));
        }
        return true;
    } catch (const std::exception& ex) {
        errorBox(messageOf(ex));
        return false;
    }
}

bool TDBObject::CopyFrom(TDBObject* source, bool bFKKopieren, bool bIgnoreClass) {
    try {
        if (source && (source->ClassName() == ClassName() || bIgnoreClass)) {
            const int n = std::min(elEigenschaften->Count(), source->elEigenschaften->Count());
            for (int i = 0; i < n; ++i) {
                TEigenschaft* dst = elEigenschaften->Objects(i);
                TEigenschaft* src = source->elEigenschaften->Objects(i);
                if (dst->bBlob) {
                    dst->Clear();
                    if (src->stAkt && dst->stAkt) {
                        src->stAkt->seek(0);
                        dst->stAkt->seek(0);
                        char buffer[64 * 1024];
                        for (;;) {
                            const qint64 got = src->stAkt->read(buffer, sizeof buffer);
                            if (got <= 0)
                                break;
                            if (dst->stAkt->write(buffer, got) != got)
                                throw Error(
                                    QStringLiteral("Der Wert der Eigenschaft %1 kann nicht kopiert werden.")
                                        .arg(dst->asName));
                        }
                        src->stAkt->seek(0);
                        dst->stAkt->seek(0);
                    }
                } else {
                    dst->vWert = src->vWert;
                }
            }
        }
        if (bFKKopieren && source) {
            for (int i = 0; i < elForeignKeys->Count(); ++i) {
                if (i >= source->elForeignKeys->Count())
                    throw Error(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(i));
                elForeignKeys->Objects(i)->vWert = source->elForeignKeys->Objects(i)->vWert;
            }
        }
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

void TDBObject::PrintEigenschaften(int flags) {
    const QString plus(60, QLatin1Char('+'));
    const QString dash(60, QLatin1Char('-'));
    const QString dots(59, QLatin1Char('.'));
    auto yesNo = [](bool b) { return b ? QStringLiteral("Ja") : QStringLiteral("Nein"); };
    QStringList lines;
    auto propertyLines = [&](const TEigenschaft* e) {
        if (flags & 1)
            lines << QStringLiteral("Nummer: ") + QString::number(e->nNummer) + QStringLiteral(" Name: ") +
                         e->asName;
        if (flags & 2)
            lines << QStringLiteral("Blob: ") + yesNo(e->bBlob) + QStringLiteral(" Mussfeld: ") +
                         yesNo(e->bMussFeld) + QStringLiteral(" Format: ") + e->asFormat;
        if (flags & 4)
            lines << QStringLiteral("ResID: ") + QString::number(e->nResID()) +
                         QStringLiteral(" Bezeichner:") + e->asBezeichner;
        if (flags & 8)
            lines << QStringLiteral("Feldname: ") + e->asFeldName + QStringLiteral(" Parametername: ") +
                         e->asParameterName;
        lines << dots;
    };
    lines << plus << QStringLiteral("Klasse: ") + ClassName()
          << QStringLiteral("Tabellenname: ") + asTabellenname << dash << QStringLiteral("Primary Key: ")
          << dash;
    propertyLines(esPK.get());
    lines << dash << QStringLiteral("Foreign Keys: ") << dash;
    for (int i = 0; i < elForeignKeys->Count(); ++i)
        propertyLines(elForeignKeys->Objects(i));
    lines << dash << QStringLiteral("Eigenschaften: ") << dash;
    for (int i = 0; i < elEigenschaften->Count(); ++i)
        propertyLines(elEigenschaften->Objects(i));

    std::unique_ptr<LinePrinter> printer = createLinePrinter();
    printer->setFont(QStringLiteral("Courier New"), 12);
    printer->setScalingMetric100();
    printer->setMargins(2000, 2000, 2000, 2000);
    printer->beginDoc();
    int y = 0;
    for (const QString& line : lines) {
        printer->textOut(0, y, line);
        y += std::abs(printer->fontHeight());
        if (y >= printer->pageHeight()) {
            y = 0;
            printer->newPage();
        }
    }
    printer->endDoc();
}

bool TDBObject::WriteToStream(QIODevice* target, bool bMitName, bool bPK, bool bFK, bool bVF, bool bEs) {
    try {
        TEigenschaft frame;
        bool ok = frame.StringToStream(ClassName(), target);
        for (bool flag : {bPK, bFK, bVF, bEs}) {
            QVariant v(flag);
            ok = ok && frame.VariantToStream(v, target);
        }
        if (bPK)
            ok = ok && esPK->WriteToStream(target, bMitName);
        if (bFK)
            ok = ok && elForeignKeys->WriteToStream(target, bMitName);
        if (bVF)
            ok = ok && elVerwaltungsFelder->WriteToStream(target, bMitName);
        if (bEs)
            ok = ok && elEigenschaften->WriteToStream(target, bMitName);
        for (TDBObject* child : lstChildren)
            if (child)
                ok = ok && child->WriteToStream(target, bMitName, bPK, bFK, bVF, bEs);
        return ok;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

bool TDBObject::LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen) {
    try {
        TEigenschaft frame;
        QString name;
        if (!frame.StringFromStream(name, source))
            return false;
        if (name != ClassName())
            throw EStreamReadError(mitPlatzhaltern(LoadStr(kStrKlassenname), {ClassName(), name}));
        bool flags[4] = {};
        for (bool& flag : flags) {
            QVariant v;
            if (!frame.VariantFromStream(v, source))
                return false;
            flag = v.toBool();
        }
        bool ok = true;
        if (flags[0])
            ok = ok && esPK->LoadFromStream(source, bMitName, bPruefen);
        if (flags[1])
            ok = ok && elForeignKeys->LoadFromStream(source, bMitName, bPruefen);
        if (flags[2])
            ok = ok && elVerwaltungsFelder->LoadFromStream(source, bMitName, bPruefen);
        if (flags[3])
            ok = ok && elEigenschaften->LoadFromStream(source, bMitName, bPruefen);
        for (TDBObject* child : lstChildren)
            if (child)
                ok = ok && child->LoadFromStream(source, bMitName, bPruefen);
        return ok;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

void TDBObject::SetedbAkt(DBComponentLink* edb) {
    edbAkt = edb;
    for (TDBObject* child : lstChildren)
        if (child)
            child->SetedbAkt(edb);
}

void TDBObject::DBProgress(const QString& s1, const QString& s2, const QString& s3, int percent) {
    if (edbAkt)
        edbAkt->DBProgress(s1, s2, s3, percent);
    QCoreApplication::processEvents();
}

} // namespace orv
