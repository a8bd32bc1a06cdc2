#include "db/eddmUpdate.h"

#include "db/ConnectWindow.h"
#include "db/DatabaseLogin.h"
#include "db/DBAktDialog.h"
#include "db/edcDBObject.h"
#include "db/edcuserlist.h"
#include "db/eddmUpdateSteps.h"
#include "db/SchemaScripts.h"
#include "fb/FbError.h"
#include "fb/ScriptRunner.h"
#include "fb/Statement.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <utility>

namespace orv {

namespace {

LoadProfileFactory& loadProfileFactory() {
    static LoadProfileFactory factory;
    return factory;
}

ProcessExitHandler& processExitHandler() {
    static ProcessExitHandler handler;
    return handler;
}

void exitProcess(int code) {
    if (const ProcessExitHandler& handler = processExitHandler()) {
        handler(code);
        return;
    }
    std::exit(code);
}

const QString kUpdateExtDBKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");
const QString kMoltraKey = QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen");

// Whether this start has told that the change log cannot be switched at this workstation.
std::atomic<bool> g_updateChangeLogNoticeShown{false};

std::function<void()>& afterExclusiveCheckHook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void(fb::Attachment&)>& afterMaintenanceConnectHook() {
    static std::function<void(fb::Attachment&)> hook;
    return hook;
}

std::function<void(fb::Attachment&)>& beforeLockRefusalCountHook() {
    static std::function<void(fb::Attachment&)> hook;
    return hook;
}

QString errorText(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Error*>(&e)) {
        return own->message();
    }
    return QString::fromLocal8Bit(e.what());
}

// A printf-style text of the string table with %s, %d and %i filled in order, and "\n" as line break.
QString formatText(const QString& format, const QList<QVariant>& args) {
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\\') && i + 1 < format.size() && format.at(i + 1) == QLatin1Char('n')) {
            out += QLatin1Char('\n');
            ++i;
        } else if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar k = format.at(i + 1);
            if ((k == QLatin1Char('s') || k == QLatin1Char('d') || k == QLatin1Char('i')) &&
                next < args.size()) {
                out += args.at(next++).toString();
                ++i;
            } else if (k == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool isBlank(const QString& s) {
    return s.trimmed().isEmpty();
}

// Reads a boolean setting; a missing one is taken as `missing` and written back.
bool readSetting(Registry& reg, const QString& name, bool missing) {
    bool value = missing;
    switch (reg.readSetting(name, &value)) {
    case SettingRead::Read:
        return value;
    case SettingRead::WrongType:
        return missing; // used as the default, the stored value left alone
    case SettingRead::Missing:
        break;
    }
    reg.writeBool(name, missing);
    return missing;
}

// The engine's refusal of a schema change for a lock: a lock or update conflict, or the object named in
// use (a prepared statement of another workstation keeps a procedure's existence lock). Whose lock it is
// the attachment count decides, not the code: the update's own connection can meet one as well.
bool refusedForALock(const std::exception& e) {
    static constexpr qint64 objectInUse = 335544453; // isc_obj_in_use
    const auto* fb = dynamic_cast<const fb::FbError*>(&e);
    return fb != nullptr && (fb->isLockConflict() || fb->hasCode(objectInUse));
}

void rollbackQuietly(fb::Transaction& tr) {
    if (tr.active()) {
        try {
            tr.rollback();
        } catch (const std::exception&) {
        }
    }
}

void processPending() {
    QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}

} // namespace

LoadProfileFactory setLoadProfileFactory(LoadProfileFactory factory) {
    return std::exchange(loadProfileFactory(), std::move(factory));
}

ProcessExitHandler setProcessExitHandler(ProcessExitHandler handler) {
    return std::exchange(processExitHandler(), std::move(handler));
}

DatabaseMarks::DatabaseMarks(QString databaseName, DatabaseLogin login)
    : databaseName_(std::move(databaseName)), login_(std::move(login)) {}

void DatabaseMarks::connect(fb::Attachment& db) const {
    db.setDatabaseName(databaseName_);
    applyLogin(db, login_);
    db.connect();
}

namespace {

void bindMarkKeys(fb::Statement& st, const QString& k1, const QString& k2, const QString& k3,
                  const QString& k4, const QString& k5) {
    st.param(QStringLiteral("K1")).setString(k1);
    st.param(QStringLiteral("K2")).setString(k2);
    st.param(QStringLiteral("K3")).setString(k3);
    st.param(QStringLiteral("K4")).setString(k4);
    st.param(QStringLiteral("K5")).setString(k5);
}

} // namespace

int DatabaseMarks::GetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                                int nDefault) {
    fb::Attachment db;
    connect(db);
    fb::Transaction tr(&db);
    fb::Statement st(
        tr, QStringLiteral("select first 1 NINHALT_ from TBSYSTEM_ where VCKEY1_ = :K1 and VCKEY2_ = "
                           ":K2 and VCKEY3_ = :K3 and VCKEY4_ = :K4 and VCKEY5_ = :K5"));
    bindMarkKeys(st, Key1, Key2, Key3, Key4, Key5);
    st.execute();
    const int value = st.next() && !st.field(0).isNull() ? st.field(0).asInteger() : nDefault;
    st.close();
    tr.commit();
    return value;
}

bool DatabaseMarks::SetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                                 int nValue) {
    try {
        fb::Attachment db;
        connect(db);
        fb::Transaction tr(&db);
        fb::Statement st(
            // The row as the component's system parameter writes it (an empty text beside the number), so
            // that a database the creation tool brought up to date holds what a workstation's update stores.
            tr, QStringLiteral("update or insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, "
                               "VCKEY5_, VCINHALT_, NINHALT_) values (:K1, :K2, :K3, :K4, :K5, '', :V) matching "
                               "(VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_)"));
        bindMarkKeys(st, Key1, Key2, Key3, Key4, Key5);
        st.param(QStringLiteral("V")).setValue(nValue);
        st.execute();
        tr.commit();
        return true;
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Systemparameter in %1: %2").arg(databaseName_, errorText(e)));
        return false;
    }
}

bool DatabaseMarks::schemaCurrent() {
    for (const Step& step : updateSteps()) {
        if (GetSysParInt(step.kind, step.label, step.date, QStringLiteral("*"), QStringLiteral("*"), 0) ==
            0) {
            return false;
        }
    }
    return true;
}

TdmUpdate::TdmUpdate(SystemParameterMarks* marks)
    : marks_(marks), ibtaUpdate(&ibdbMDUpdate), ibtaTextCheck(&ibdbMDUpdate), ibtaTextInsert(&ibdbMDUpdate),
      ibtaTextUpdate(&ibdbMDUpdate) {}

TdmUpdate::~TdmUpdate() {
    DisconnectMaintenance();
}

QList<TdmUpdate::StepMark> TdmUpdate::stepMarks() {
    QList<StepMark> marks;
    for (const Step& step : updateSteps()) {
        marks.append({step.kind, step.label, step.date});
    }
    return marks;
}

TdmUpdate::StepMark TdmUpdate::logEventMark() {
    return {QStringLiteral("Strukturupdate"), QStringLiteral("Version 1.9 RehaHL7LogEvent"),
            QStringLiteral("14.12.2010")};
}

QString TdmUpdate::maintenancePassword() {
    return orv::maintenanceLogin().password;
}

void TdmUpdate::setMaintenanceLogin(const DatabaseLogin& login) {
    ownerLogin_ = login;
}

bool TdmUpdate::maintenanceUsable() const {
    return !ownerLogin_.user.isEmpty() || maintenanceLoginUsable(ibdbMDUpdate.databaseName());
}

DatabaseLogin TdmUpdate::updateLogin() const {
    return ownerLogin_.user.isEmpty() ? orv::maintenanceLogin() : ownerLogin_;
}

bool TdmUpdate::ConnectMaintenance() {
    if (!maintenanceUsable()) {
        debugOutput(QStringLiteral("Wartungsverbindung zu %1: kein Wartungskennwort (UpdatePassword) in den "
                                   "Einstellungen")
                        .arg(ibdbMDUpdate.databaseName()));
        return false;
    }
    try {
        // The role lets the maintenance login see every attachment (the exclusive-access check) where
        // the database grants it RDB$ADMIN; where it does not, the server attaches without a role.
        ibdbMDUpdate.setParams({});
        applyLogin(ibdbMDUpdate, updateLogin());
        ibdbMDUpdate.connect();
        if (ibdbMDUpdate.connected() && afterMaintenanceConnectHook()) {
            afterMaintenanceConnectHook()(ibdbMDUpdate);
        }
        return ibdbMDUpdate.connected();
    } catch (const std::exception& e) {
        debugOutput(
            QStringLiteral("Wartungsverbindung zu %1: %2").arg(ibdbMDUpdate.databaseName(), errorText(e)));
        return false;
    }
}

void TdmUpdate::DisconnectMaintenance() {
    try {
        ibdbMDUpdate.disconnect();
    } catch (const std::exception&) {
    }
}

bool TdmUpdate::isAlreadyThere(const fb::FbError& error) {
    static constexpr qint64 noMetaUpdate = 335544351; // isc_no_meta_update
    static constexpr qint64 existing[] = {
        336068740, // isc_dyn_dup_table: table or view
        336068743, // procedure
        336068802, // isc_dyn_dup_sql_role
        336068812, // isc_dyn_domain_name_exists
        336068813, // isc_dyn_field_name_exists
        336068859, // isc_dyn_dup_index: index or constraint
        336068861, // exception
        336068862, // generator
        336068876, // function
        335544548, // isc_primary_key_exists: a second primary key
        335544665, // isc_unique_key_violation on a system table: column, domain, trigger
        335544349, // isc_no_dup: the same, older form
    };
    if (!error.hasCode(noMetaUpdate)) {
        return false;
    }
    for (qint64 code : existing) {
        if (error.hasCode(code)) {
            return true;
        }
    }
    return false;
}

void TdmUpdate::showScriptError(const QString& name, const QString& message, const QString& statement,
                                int line) {
    showError(formatText(LoadStr(15342), {name, message, statement, line}));
}

TdmUpdate::ScriptResult TdmUpdate::runScript(const QString& name, fb::Transaction& tr, bool raise) {
    const QString text = schema::updateScript(name);
    QList<fb::ScriptStatement> statements;
    fb::ScriptError parseError;
    if (!fb::parseScript(text, QStringLiteral(";"), &statements, &parseError)) {
        const QString message = formatText(
            LoadStr(15342), {name, parseError.message, parseError.statement, parseError.lineIndex});
        if (raise) {
            throw Error(message);
        }
        showError(message);
        return ScriptResult::Failed;
    }
    fb::ScriptRunner::CommitMode mode = schema::updateScriptCommitMode(name);
    for (const fb::ScriptStatement& s : statements) {
        try {
            switch (s.kind) {
            case fb::ScriptStatement::Kind::SetTerm:
            case fb::ScriptStatement::Kind::Ignored:
                break;
            case fb::ScriptStatement::Kind::SetAutoDdl:
                mode = s.argument == QLatin1String("ON") ? fb::ScriptRunner::CommitMode::PerSchemaStatement
                                                         : fb::ScriptRunner::CommitMode::PerScript;
                break;
            case fb::ScriptStatement::Kind::Commit:
                if (tr.active()) {
                    tr.commitRetaining();
                }
                break;
            case fb::ScriptStatement::Kind::Rollback:
                if (tr.active()) {
                    tr.rollbackRetaining();
                }
                break;
            case fb::ScriptStatement::Kind::Sql: {
                tr.startIfInactive();
                if (mode == fb::ScriptRunner::CommitMode::PerScript) {
                    fb::Statement st(&ibdbMDUpdate, &tr);
                    st.setParamCheck(false);
                    st.setSql(s.sql);
                    st.execute();
                    break;
                }
                // Schema statements each in a transaction of their own, committed at once; data
                // statements in the sub-step's transaction.
                fb::Transaction own(&ibdbMDUpdate, tr.params());
                own.start();
                fb::Statement st(&ibdbMDUpdate, &own);
                st.setParamCheck(false);
                st.setSql(s.sql);
                st.prepare();
                if (st.type() != fb::StatementType::Ddl) {
                    st.setTransaction(&tr);
                    own.rollback();
                    st.execute();
                    break;
                }
                st.execute();
                st.unprepare();
                own.commit();
                break;
            }
            }
        } catch (const fb::FbError& e) {
            if (isAlreadyThere(e)) {
                // The statement ran before (its step's mark got lost): what it makes is there.
                debugOutput(QStringLiteral("Update-Skript %1, Zeile %2: schon vorhanden: %3")
                                .arg(name)
                                .arg(s.lineIndex)
                                .arg(e.message()));
                continue;
            }
            if (raise) {
                throw;
            }
            // Nothing of a failed script is kept in the sub-step's transaction, so the step runs
            // again whole at the next connect.
            rollbackQuietly(tr);
            if (toldLockRefusal(e)) {
                return ScriptResult::Failed;
            }
            showScriptError(name, e.message(), s.sql, s.lineIndex);
            return ScriptResult::Failed;
        }
    }
    return ScriptResult::Done;
}

qint32 TdmUpdate::probeCount(const QString& sql, fb::Transaction& tr) {
    tr.startIfInactive();
    fb::Statement st(tr, sql);
    st.execute();
    const qint32 count = st.next() ? st.field(QStringLiteral("COUNT")).asInteger() : 0;
    st.close();
    return count;
}

bool TdmUpdate::partMarked(fb::Transaction& tr, const QString& part, const QString& item) {
    if (!currentStep_) {
        return false;
    }
    tr.startIfInactive();
    fb::Statement st(
        tr, QStringLiteral("select count(*) from TBSYSTEM_ where VCKEY1_ = :K1 and VCKEY2_ = :K2 "
                           "and VCKEY3_ = :K3 and VCKEY4_ = :K4 and VCKEY5_ = :K5 and NINHALT_ = 1"));
    st.param(QStringLiteral("K1")).setString(currentStep_->kind);
    st.param(QStringLiteral("K2")).setString(currentStep_->label);
    st.param(QStringLiteral("K3")).setString(currentStep_->date);
    st.param(QStringLiteral("K4")).setString(part);
    st.param(QStringLiteral("K5")).setString(item);
    st.execute();
    const qint32 count = st.next() ? st.field(0).asInteger() : 0;
    st.close();
    return count > 0;
}

void TdmUpdate::markPart(fb::Transaction& tr, const QString& part, const QString& item) {
    if (!currentStep_) {
        return;
    }
    tr.startIfInactive();
    fb::Statement st(tr, QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, "
                                        "NINHALT_) values (:K1, :K2, :K3, :K4, :K5, 1)"));
    st.param(QStringLiteral("K1")).setString(currentStep_->kind);
    st.param(QStringLiteral("K2")).setString(currentStep_->label);
    st.param(QStringLiteral("K3")).setString(currentStep_->date);
    st.param(QStringLiteral("K4")).setString(part);
    st.param(QStringLiteral("K5")).setString(item);
    st.execute();
}

// A sub-step leaves marks of its own beside its step's (keys 4 and 5 of the step's mark): "*" when it has
// begun, written and committed before its first script, and one per script, written in the transaction
// of the script's last work (or when the sub-step decides to leave the script out). A sub-step without
// the begun mark is decided by its probes as ever (a database that has the objects from an older
// release); a begun one was cut short and runs every script without its mark, whatever the probes find
// now, as the objects they look for may be the first ones of an unfinished script.
bool TdmUpdate::runScriptSubStep(const SubStep& sub) {
    if (!ibdbMDUpdate.connected()) {
        return false;
    }
    fb::Transaction& tr = ibtaUpdate;
    const QString part = QStringLiteral("Teilschritt %1").arg(sub.number);
    try {
        tr.startIfInactive();
        bool begun = partMarked(tr, part, QStringLiteral("*"));
        bool run = true;
        if (!begun && !sub.probe.sql.isEmpty()) {
            run = sub.probe.holds(probeCount(sub.probe.sql, tr));
            if (sub.commitProbe && tr.active()) {
                tr.commit();
            }
        }
        QStringList left; // scripts the probes left out before the sub-step began
        auto leaveOut = [&](const QString& script) {
            if (begun) {
                markPart(tr, part, script);
            } else {
                left.append(script);
            }
        };
        for (const ScriptCall& call : sub.scripts) {
            if (call.link == ScriptCall::AfterReconnect) {
                if (!begun && !run && call.probe.sql.isEmpty()) {
                    leaveOut(call.script);
                    continue;
                }
                if (tr.active()) {
                    tr.commit();
                }
                DisconnectMaintenance();
                if (!ConnectMaintenance()) {
                    // The follow-up did not run: the step must not count as done.
                    return false;
                }
                tr.startIfInactive();
                if (!begun && !call.probe.sql.isEmpty()) {
                    const bool holds = call.probe.holds(probeCount(call.probe.sql, tr));
                    if (!holds) {
                        leaveOut(call.script);
                        tr.commit();
                        continue;
                    }
                }
            } else if (!begun && !run) {
                leaveOut(call.script);
                continue;
            }
            tr.startIfInactive();
            if (!begun && currentStep_) {
                markPart(tr, part, QStringLiteral("*"));
                for (const QString& script : left) {
                    markPart(tr, part, script);
                }
                tr.commit();
                begun = true;
                tr.startIfInactive();
            }
            if (partMarked(tr, part, call.script)) {
                continue; // ran before the run was cut short
            }
            if (runScript(call.script, tr, sub.scriptErrorsRaise) == ScriptResult::Failed) {
                return false;
            }
            markPart(tr, part, call.script);
            if (tr.active()) {
                tr.commit();
            }
        }
        if (tr.active()) {
            tr.commit();
        }
        return true;
    } catch (const std::exception& e) {
        rollbackQuietly(tr);
        if (!toldLockRefusal(e)) {
            showError(errorText(e));
        }
        return false;
    }
}

bool TdmUpdate::toldLockRefusal(const std::exception& e) {
    if (!currentStep_ || !currentStep_->checkExclusive || !refusedForALock(e)) {
        return false;
    }
    // Only the maintenance login sees every attachment (the administrator grants it RDB$ADMIN), and its
    // own connection is one of them. A count that cannot be read is taken for another workstation: the
    // dialog's retry connects and counts anew. So is a count below one, which is no count: this
    // workstation is attached while it runs the step, and nothing is counted over a connection gone.
    qint32 count = 2;
    try {
        if (beforeLockRefusalCountHook())
            beforeLockRefusalCountHook()(ibdbMDUpdate);
        TUserList users(&ibdbiUpdate);
        count = users.GetnCountAll();
        if (count < 1) {
            debugOutput(QStringLiteral("Aktualisierungsschritt \"%1\": Verbindungen nicht gezählt (%2)")
                            .arg(currentStep_->label)
                            .arg(count));
            count = 2;
        }
    } catch (const std::exception& countError) {
        debugOutput(QStringLiteral("Aktualisierungsschritt \"%1\": Verbindungen nicht gezählt: %2")
                        .arg(currentStep_->label, errorText(countError)));
    }
    if (count > 1) {
        debugOutput(
            QStringLiteral("Aktualisierungsschritt \"%1\": von einem anderen Arbeitsplatz aufgehalten: %2")
                .arg(currentStep_->label, errorText(e)));
        refusedInUse_ = true;
        return true;
    }
    debugOutput(
        QStringLiteral("Aktualisierungsschritt \"%1\": gesperrt, kein anderer Arbeitsplatz verbunden: %2")
            .arg(currentStep_->label, errorText(e)));
    showError(
        QStringLiteral("Der Schritt \u201E%1\u201C der Aktualisierung der Datenbankstruktur wurde von der "
                       "Datenbank abgelehnt, weil ein Teil der Datenbank gesperrt war, obwohl sie keinen "
                       "anderen verbundenen Arbeitsplatz meldet. Von diesem Schritt wurde nichts "
                       "gespeichert; er wird beim nächsten Start des Programms erneut ausgeführt. "
                       "Geschieht das wieder, wenden Sie sich bitte an den Betreuer der "
                       "Praxiscomputer.")
            .arg(currentStep_->label));
    return true;
}

bool TdmUpdate::runScriptRoutine(const QString& name) {
    if (!ibdbMDUpdate.connected()) {
        return false;
    }
    fb::Transaction& tr = ibtaUpdate;
    const QString part = QStringLiteral("Skript");
    try {
        tr.startIfInactive();
        if (partMarked(tr, part, name)) {
            tr.commit();
            return true; // ran before the run was cut short
        }
        if (runScript(name, tr) == ScriptResult::Failed) {
            return false;
        }
        markPart(tr, part, name);
        if (tr.active()) {
            tr.commit();
        }
        return true;
    } catch (const std::exception& e) {
        rollbackQuietly(tr);
        showError(errorText(e));
        return false;
    }
}

bool TdmUpdate::LZEKGLeichenLoeschen() {
    bool cleanUp = true;
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(kUpdateExtDBKey, true)) {
            cleanUp = readSetting(reg, QStringLiteral("bCleanUpLZEKG"), true);
        }
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("bCleanUpLZEKG: %1").arg(errorText(e)));
    }
    if (!cleanUp) {
        return true;
    }
    return runScriptRoutine(QStringLiteral("ibsDeleteLZEKGLeichen"));
}

bool TdmUpdate::UPAufnLeichenLoeschen() {
    return runScriptRoutine(QStringLiteral("ibsDeleteUPAufnLeichen"));
}

bool TdmUpdate::LastProfileAuffuellen() {
    if (!ibdbMDUpdate.connected()) {
        return false;
    }
    fb::Transaction& tr = ibtaUpdate;
    try {
        tr.startIfInactive();
        const qint32 n = probeCount(QStringLiteral("select count(*) from tbLastProfil_"), tr);
        if (n < 20 && !loadProfileFactory()) {
            throw Error(
                QStringLiteral("Die Lastprofile können nicht angelegt werden: kein Lastprofil-Datensatz."));
        }
        for (qint32 i = n + 1; i <= 20; ++i) {
            std::unique_ptr<TDBObject> profile = loadProfileFactory()();
            profile->EsName(QStringLiteral("Nummer"))->vWert = i;
            profile->EsName(QStringLiteral("Kuerzel"))->vWert =
                formatText(QStringLiteral("%s %i"), {LoadStr(15421), i});
            profile->EsName(QStringLiteral("Beschreibung"))->vWert =
                formatText(QStringLiteral("%s %i"), {LoadStr(15422), i});
            profile->EsName(QStringLiteral("Typ"))->vWert = 1;
            profile->EsName(QStringLiteral("Belastungsform"))->vWert = QStringLiteral("BFSTUFE");
            if (!profile->SaveToDB(&ibdbMDUpdate, TDataSetList{}, &tr)) {
                // The record persistence has shown why.
                rollbackQuietly(tr);
                return false;
            }
        }
        if (tr.active()) {
            tr.commit();
        }
        return true;
    } catch (const std::exception& e) {
        rollbackQuietly(tr);
        showError(errorText(e));
        return false;
    }
}

bool TdmUpdate::runSubStep(const SubStep& sub) {
    if (sub.routines.isEmpty()) {
        return runScriptSubStep(sub);
    }
    bool ok = true;
    for (SubStep::Routine routine : sub.routines) {
        switch (routine) {
        case SubStep::Routine::LZEKGLeichenLoeschen:
            ok = LZEKGLeichenLoeschen() && ok;
            break;
        case SubStep::Routine::UPAufnLeichenLoeschen:
            ok = UPAufnLeichenLoeschen() && ok;
            break;
        case SubStep::Routine::LastProfileAuffuellen:
            ok = LastProfileAuffuellen() && ok;
            break;
        }
    }
    return ok;
}

void TdmUpdate::showProgress(ConnectWindow* window, const QString* text, int position) {
    if (!window) {
        return;
    }
    if (text) {
        window->SetStepText(*text);
    } else {
        window->SetProgress(position);
    }
    processPending();
}

bool TdmUpdate::markSet(const QString& kind, const QString& label, const QString& date) {
    return marks_->GetSysParInt(kind, label, date, QStringLiteral("*"), QStringLiteral("*"), 0) != 0;
}

void TdmUpdate::writeMark(const QString& kind, const QString& label, const QString& date) {
    if (!marks_->SetSysParInt(kind, label, date, QStringLiteral("*"), QStringLiteral("*"), 1)) {
        throw Error(
            QStringLiteral("Der Abschluss des Aktualisierungsschritts \"%1\" konnte nicht vermerkt werden.")
                .arg(label));
    }
}

bool TdmUpdate::runStep(const Step& step, ConnectWindow* window, bool& failed) {
    if (markSet(step.kind, step.label, step.date)) {
        return true;
    }
    // A step is due. Only a workstation that holds the maintenance password runs it; any other says so
    // once and goes on without the update, as after "Ohne Aktualisierung weiterarbeiten".
    if (!maintenanceUsable()) {
        showMessage(
            QStringLiteral("Die Struktur der Datenbank muss aktualisiert werden.\n"
                           "Das kann nur ein Arbeitsplatz des Administrators, in dessen Einstellungen "
                           "das Wartungskennwort eingetragen ist. Bitte lassen Sie die Aktualisierung "
                           "dort ausführen: das Programm dort starten, während kein anderer Arbeitsplatz "
                           "die Datenbank geöffnet hat.\n"
                           "Bis dahin arbeitet dieses Programm ohne Aktualisierung weiter. ACHTUNG: Dies "
                           "kann Probleme verursachen."),
            QStringLiteral("Datenbankaktualisierung"), MB_ICONWARNING | MB_TASKMODAL);
        return false;
    }
    currentStep_ = &step;
    const auto leaveStep = qScopeGuard([this] { currentStep_ = nullptr; });
    if (step.checkExclusive && !CheckExklusiv()) {
        return false;
    }
    if (step.checkExclusive && afterExclusiveCheckHook()) {
        afterExclusiveCheckHook()();
    }
    bool ok = true;
    for (;;) {
        refusedInUse_ = false;
        if (!runStepWork(step, window, ok)) {
            return false;
        }
        if (!refusedInUse_) {
            break;
        }
        // Another workstation attached after the check and holds what the step changes; the engine
        // refused it and nothing of the refused part was kept. It is asked as the check asks: going on
        // without the update leaves the step unmarked for the next start.
        if (!checkExclusive(true)) {
            return false;
        }
        ok = true;
    }
    // The first step is recorded whatever its sub-steps returned; every other one only when each of
    // them succeeded, so a failed one runs again at the next connect.
    if (ok || step.number == 1) {
        writeMark(step.kind, step.label, step.date);
    }
    if (!ok) {
        failed = true;
    }
    return true;
}

bool TdmUpdate::runStepWork(const Step& step, ConnectWindow* window, bool& ok) {
    if (!step.textScript.isEmpty()) {
        const QString text = LoadStr(15341);
        showProgress(window, &text, 0);
        if (ConnectMaintenance()) {
            ok = runScriptRoutine(step.textScript);
            DisconnectMaintenance();
        } else {
            ok = false;
        }
        showProgress(window, nullptr, step.textBar);
    } else {
        for (const QList<SubStep>& connection : step.connections) {
            if (!ConnectMaintenance()) {
                ok = false;
                continue;
            }
            for (const SubStep& sub : connection) {
                if (programEndRequested()) {
                    // The program is ending: the step stays unmarked and goes on at the next start.
                    DisconnectMaintenance();
                    return false;
                }
                const QString text = formatText(LoadStr(15340), {sub.number});
                showProgress(window, &text, 0);
                ok = runSubStep(sub) && ok;
                showProgress(window, nullptr, 18 + 2 * sub.number);
            }
            DisconnectMaintenance();
        }
    }
    return true;
}

QString suiteOwnerWarning(const QString& owner) {
    const QString login = owner.trimmed().toUpper();
    const bool suite = login == schema::maintenanceLogin() || login == QLatin1String("TALVOR") ||
                       schema::suiteLogins().contains(login);
    if (!suite)
        return {};
    return QStringLiteral(
               "Die Datenbank gehört dem Benutzer %1, einer Anmeldung der Arbeitsplätze, nicht dem "
               "Administrator (SYSDBA). Wer das Kennwort dieser Anmeldung kennt, kann die Datenbank "
               "selbst verändern, sichern, ersetzen oder stilllegen.\n"
               "Bitte übertragen Sie die Praxis in eine neue Datenbank, wie es die Anleitung im Abschnitt "
               "über Praxen aus einer früheren Version beschreibt (tools/upgrade-server-database).")
        .arg(login);
}

bool TdmUpdate::WarnIfOwnedBySuiteLogin() {
    // Only an administrator's workstation can do something about it, and only a server's database has
    // an owner that matters: the engine checks no password on a file of this computer.
    const QString name = ibdbMDUpdate.databaseName();
    if (!ownerLogin_.user.isEmpty() || schema::isLocalDatabaseName(name) || !maintenanceUsable())
        return false;
    QString owner;
    if (!ConnectMaintenance())
        return false;
    try {
        fb::Transaction tr(&ibdbMDUpdate, fb::Transaction::readOnlyCommittedParams());
        tr.start();
        fb::Statement st(tr, QStringLiteral("select mon$owner from mon$database"));
        st.execute();
        if (st.next())
            owner = st.field(0).asString();
        tr.commit();
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Eigentümer der Datenbank %1: %2").arg(name, errorText(e)));
    }
    DisconnectMaintenance();
    const QString warning = suiteOwnerWarning(owner);
    if (warning.isEmpty())
        return false;
    showMessage(warning, QStringLiteral("Datenbank"), MB_ICONWARNING | MB_TASKMODAL);
    return true;
}

bool TdmUpdate::UpdateDatenbank(ConnectWindow* window) {
    if (!marks_) {
        return false;
    }
    WarnIfOwnedBySuiteLogin();
    bool failed = false;
    try {
        for (const Step& step : updateSteps()) {
            if (programEndRequested() || !runStep(step, window, failed)) {
                DisconnectMaintenance();
                return false;
            }
        }
    } catch (const std::exception& e) {
        DisconnectMaintenance();
        showError(errorText(e));
        return false;
    }
    showProgress(window, nullptr, 99);
    return !failed;
}

bool TdmUpdate::CheckExklusiv() {
    return checkExclusive(false);
}

// After the engine refused a step for another attachment, staff are asked at least once whatever the
// count says now, so that a refusal never makes the step run again without them.
bool TdmUpdate::checkExclusive(bool refusedMeanwhile) {
    std::unique_ptr<DBAktDialog> dialog = createDBAktDialog();
    if (!ConnectMaintenance()) {
        return false;
    }
    TUserList users(&ibdbiUpdate);
    qint32 count = users.GetnCountAll();
    bool leave = false;
    bool ask = refusedMeanwhile;
    while ((count > 1 || ask) && !leave) {
        ask = false;
        if (programEndRequested()) {
            DisconnectMaintenance();
            return false;
        }
        int result = DBAktDialog::ResultContinue; // nobody to ask: go on without the update
        try {
            if (dialog) {
                result = dialog->ShowModal();
            }
        } catch (const std::exception& e) {
            showError(errorText(e));
            DisconnectMaintenance();
            exitProcess(0);
            return false;
        }
        switch (result) {
        case DBAktDialog::ResultRetry:
            count = users.GetnCountAll();
            break;
        case DBAktDialog::ResultContinue:
            leave = true;
            break;
        case DBAktDialog::ResultQuit:
            DisconnectMaintenance();
            exitProcess(0);
            return false;
        default:
            break;
        }
    }
    DisconnectMaintenance();
    return !leave && count < 2;
}

void TdmUpdate::setAfterExclusiveCheckForTesting(std::function<void()> hook) {
    afterExclusiveCheckHook() = std::move(hook);
}

void TdmUpdate::setAfterMaintenanceConnectForTesting(std::function<void(fb::Attachment&)> hook) {
    afterMaintenanceConnectHook() = std::move(hook);
}

void TdmUpdate::setBeforeLockRefusalCountForTesting(std::function<void(fb::Attachment&)> hook) {
    beforeLockRefusalCountHook() = std::move(hook);
}

void TdmUpdate::resetChangeLogNoticeForTesting() {
    g_updateChangeLogNoticeShown = false;
}

bool TdmUpdate::SetLogEventTrigger() {
    if (!marks_ || programEndRequested()) {
        return false;
    }
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kMoltraKey, true)) {
            throw Error(QStringLiteral("Die Einstellungen %1 können nicht geöffnet werden.").arg(kMoltraKey));
        }
        const bool metaDaten = readSetting(reg, QStringLiteral("LogEventMetaDaten"), false);
        const bool active = readSetting(reg, QStringLiteral("LogEventActive"), false);
        reg.closeKey();
        if (!metaDaten) {
            return true;
        }
        // Installing and switching the change log change the database's triggers: only the maintenance
        // login may, and only an administrator's workstation holds its password. Any other says so once
        // per start and leaves the database and its marks as they are.
        if (!maintenanceUsable()) {
            debugOutput(QStringLiteral("Änderungsprotokoll von %1: kein Wartungskennwort (UpdatePassword) in "
                                       "den Einstellungen")
                            .arg(ibdbMDUpdate.databaseName()));
            if (!g_updateChangeLogNoticeShown.exchange(true)) {
                showMessage(QStringLiteral(
                                "Das Änderungsprotokoll der Datenbank konnte an diesem Arbeitsplatz nicht "
                                "%1geschaltet werden.\n"
                                "Das kann nur ein Arbeitsplatz des Administrators, in dessen Einstellungen "
                                "das Wartungskennwort eingetragen ist. Bitte starten Sie das Programm dort "
                                "einmal; bis dahin bleibt das Änderungsprotokoll, wie es ist.")
                                .arg(active ? QStringLiteral("ein") : QStringLiteral("aus")),
                            QStringLiteral("Änderungsprotokoll"), MB_ICONWARNING | MB_TASKMODAL);
            }
            return false;
        }
        if (!LogEventInstallieren()) {
            return false;
        }
        return active ? LogEventAktivieren() : LogEventDeaktivieren();
    } catch (const std::exception& e) {
        showError(errorText(e));
        return false;
    }
}

// The change log's script is one sub-step of a step of its own, with the same marks as the update's
// sub-steps: begun before its first statement, done in the transaction of its last work. Only a database
// where it never began is asked whether its four tables are there already (an installation of an older
// release); one cut short runs the script again, whatever of it is there.
bool TdmUpdate::LogEventInstallieren() {
    const StepMark mark = logEventMark();
    try {
        if (markSet(mark.kind, mark.label, mark.date) || !ConnectMaintenance()) {
            return true;
        }
        Step step;
        step.kind = mark.kind;
        step.label = mark.label;
        step.date = mark.date;
        SubStep sub;
        sub.number = 1;
        sub.probe = {
            QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME starting with "
                           "'IBE$LOG'"),
            Probe::Below4};
        ScriptCall script;
        script.script = QStringLiteral("ibsRehaHL7LogEvent");
        sub.scripts = {script};
        currentStep_ = &step;
        const auto leaveStep = qScopeGuard([this] { currentStep_ = nullptr; });
        const bool ok = runScriptSubStep(sub);
        DisconnectMaintenance();
        if (!ok) {
            return false;
        }
        writeMark(mark.kind, mark.label, mark.date);
        return true;
    } catch (const std::exception& e) {
        rollbackQuietly(ibtaUpdate);
        DisconnectMaintenance();
        showError(errorText(e));
        return false;
    }
}

bool TdmUpdate::logEventSwitch(const QString& script) {
    if (!ConnectMaintenance()) {
        return false;
    }
    const bool ok = runScriptRoutine(script);
    DisconnectMaintenance();
    return ok;
}

bool TdmUpdate::LogEventAktivieren() {
    return logEventSwitch(QStringLiteral("ibsRehaHL7TrLogEventActive"));
}

bool TdmUpdate::LogEventDeaktivieren() {
    return logEventSwitch(QStringLiteral("ibsRehaHL7TrLogEventInactive"));
}

// Built-in texts

QString TdmUpdate::TextVorhanden(const QString& asKuerzel, const QString& asSprache, bool& bUnvollstaendig) {
    bUnvollstaendig = false;
    if (isBlank(asKuerzel) || isBlank(asSprache)) {
        return {};
    }
    fb::Transaction& tr = ibtaTextCheck;
    tr.startIfInactive();
    QString key;
    try {
        fb::Statement st(
            tr, QStringLiteral("select VCSURROGAT_, VCTEXTKURZ_, VCTEXTLANG_ from TBSTRINGSINT_ where  "
                               "VCSPRACHE_=:VCSPRACHE_ and  VCKUERZEL_=:VCKUERZEL_"));
        st.param(QStringLiteral("VCSPRACHE_")).setString(asSprache);
        st.param(QStringLiteral("VCKUERZEL_")).setString(asKuerzel);
        st.execute();
        if (st.next()) {
            key = st.field(QStringLiteral("VCSURROGAT_")).asString();
            bUnvollstaendig = st.field(QStringLiteral("VCTEXTKURZ_")).asString().isEmpty() ||
                              st.field(QStringLiteral("VCTEXTLANG_")).asString().isEmpty();
        }
        st.close();
    } catch (...) {
        if (tr.active()) {
            tr.commit();
        }
        throw;
    }
    tr.commit();
    return key;
}

bool TdmUpdate::TextEinfuegen(const QString& asKuerzel, const QString& asSprache, const QString& asTextLang,
                              const QString& asTextKurz) {
    if (isBlank(asKuerzel) || isBlank(asSprache) || isBlank(asTextLang) || isBlank(asTextKurz)) {
        return false;
    }
    fb::Transaction& tr = ibtaTextInsert;
    try {
        tr.startIfInactive();
        fb::Statement st(tr, QStringLiteral("Insert into TBSTRINGSINT_ (VCKUERZEL_, VCSPRACHE_, VCTEXTKURZ_, "
                                            "VCTEXTLANG_) values (:VCKUERZEL_, :VCSPRACHE_, :VCTEXTKURZ_, "
                                            ":VCTEXTLANG_)"));
        st.param(QStringLiteral("VCKUERZEL_")).setString(asKuerzel);
        st.param(QStringLiteral("VCSPRACHE_")).setString(asSprache);
        st.param(QStringLiteral("VCTEXTKURZ_")).setString(asTextKurz);
        st.param(QStringLiteral("VCTEXTLANG_")).setString(asTextLang);
        st.execute();
        tr.commit();
        return true;
    } catch (const std::exception& e) {
        rollbackQuietly(tr);
        showError(errorText(e));
        return false;
    }
}

bool TdmUpdate::TextAktualisieren(const QString& asKuerzel, const QString& asSprache,
                                  const QString& asTextLang, const QString& asTextKurz,
                                  const QString& asSurrogat) {
    if (isBlank(asKuerzel) || isBlank(asSprache) || isBlank(asTextLang) || isBlank(asTextKurz) ||
        isBlank(asSurrogat)) {
        return false;
    }
    fb::Transaction& tr = ibtaTextUpdate;
    try {
        tr.startIfInactive();
        fb::Statement st(tr, QStringLiteral("Update TBSTRINGSINT_ set VCKUERZEL_=:VCKUERZEL_, "
                                            "VCSPRACHE_=:VCSPRACHE_, VCTEXTKURZ_=:VCTEXTKURZ_, "
                                            "VCTEXTLANG_=:VCTEXTLANG_ where vcSurrogat_=:VCSURROGAT_"));
        st.param(QStringLiteral("VCKUERZEL_")).setString(asKuerzel);
        st.param(QStringLiteral("VCSPRACHE_")).setString(asSprache);
        st.param(QStringLiteral("VCTEXTKURZ_")).setString(asTextKurz);
        st.param(QStringLiteral("VCTEXTLANG_")).setString(asTextLang);
        st.param(QStringLiteral("VCSURROGAT_")).setString(asSurrogat);
        st.execute();
        tr.commit();
        return true;
    } catch (const std::exception& e) {
        rollbackQuietly(tr);
        showError(errorText(e));
        return false;
    }
}

bool TdmUpdate::TextSchreiben(const QString& asKuerzel, const QString& asSprache, const QString& asTextLang,
                              const QString& asTextKurz, bool bImmer) {
    if (isBlank(asKuerzel) || isBlank(asSprache) || isBlank(asTextLang) || isBlank(asTextKurz)) {
        return false;
    }
    bool incomplete = false;
    const QString key = TextVorhanden(asKuerzel, asSprache, incomplete);
    if (key.isEmpty()) {
        return TextEinfuegen(asKuerzel, asSprache, asTextLang, asTextKurz);
    }
    if (incomplete || bImmer) {
        return TextAktualisieren(asKuerzel, asSprache, asTextLang, asTextKurz, key);
    }
    return false;
}

} // namespace orv
