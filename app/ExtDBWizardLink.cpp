/*
 * Passes the calls of the connection wizard and the database selection on to one TExtDB, so both
 * can work against the WizardDatabase interface. Nothing is cached here: each getter asks the
 * component again. Only readableConnection and containerQuestion add logic of their own; the
 * latter hands out a function that opens a separate connection with copied settings.
 */
#include "app/ExtDBWizardLink.h"

#include "db/edcSysPar.h"
#include "db/extdb.h"
#include "fb/Attachment.h"
#include "fb/Transaction.h"

#include <chrono>
#include <memory>

namespace orv {

TProtocol ExtDBWizardLink::GetibpProtocol() const {
    return db_.GetibpProtocol();
}
void ExtDBWizardLink::SetibpProtocol(TProtocol value) {
    db_.SetibpProtocol(value);
}
QString ExtDBWizardLink::GetasServerName() const {
    return db_.GetasServerName();
}
void ExtDBWizardLink::SetasServerName(const QString& value) {
    db_.SetasServerName(value);
}
QString ExtDBWizardLink::GetasDBFile() const {
    return db_.GetasDBFile();
}
void ExtDBWizardLink::SetasDBFile(const QString& value) {
    db_.SetasDBFile(value);
}
QString ExtDBWizardLink::GetasUNCFileName() const {
    return db_.GetasUNCFileName();
}
void ExtDBWizardLink::SetasUNCFileName(const QString& value) {
    db_.SetasUNCFileName(value);
}
QString ExtDBWizardLink::GetasRawFilePath() const {
    return db_.GetasRawFilePath();
}
void ExtDBWizardLink::SetasRawFilePath(const QString& value) {
    db_.SetasRawFilePath(value);
}
// No setter matches this getter: TDatenbankAuswahl reads the name into its copy but does not write
// it back.
QString ExtDBWizardLink::GetasLocalName() const {
    return db_.GetasLocalName();
}
void ExtDBWizardLink::markRawFolderChosen(const QString& folder) {
    db_.markRawFolderChosen(folder);
}

// GetDB calls this after its setters, so the component confirms the values just applied.
void ExtDBWizardLink::confirmChosenConnection() {
    db_.confirmChosenConnection();
}
// No value means the database is known; SaveRegDB then keeps what the plain getters returned.
std::optional<ConnectionValues> ExtDBWizardLink::readableConnection() const {
    if (db_.unknownDatabase().isEmpty())
        return std::nullopt;
    return db_.readableConnection();
}
void ExtDBWizardLink::SetbAktiv(bool value) {
    db_.SetbAktiv(value);
}
// Only prepares the question: the settings are read now, and the connection is opened when the
// returned function runs. Errors are not caught inside it and reach whoever runs it.
WizardDatabase::ContainerQuestion
ExtDBWizardLink::containerQuestion(TProtocol protocol, const QString& server, const QString& file) {
    // The wizard names the database on this computer or on a server over TCP; the component would name
    // it so with these values (GetasDBName).
    const QString name =
        protocol == TCP ? server + QLatin1Char(':') + file : TExtDB::fileOnThisComputer(file);
    // With TCP, server "srv" and file "/data/a.fdb" give "srv:/data/a.fdb".
    const fb::Attachment& main = *db_.GetAktibdbZelkova();
    const QStringList params = main.params();
    const QString origin = main.passwordOrigin();
    const int dialect = main.sqlDialect();
    const int connectTimeout = main.connectTimeout();
    // Captures copies only, neither this link nor the component, so the function may run in
    // another thread and outlive both.
    return [name, params, origin, dialect, connectTimeout]() {
        fb::Attachment db;
        db.setDatabaseName(name);
        db.setParams(params);
        db.setPasswordOrigin(origin);
        db.setSqlDialect(dialect);
        db.setConnectTimeout(connectTimeout);
        // The thread ends on its own also when the server stops answering after the connect.
        db.setAnswerBound(std::chrono::seconds(20));
        // Declared after db, so it is destroyed first if an exception unwinds the function.
        fb::Transaction tr(&db, fb::Transaction::readOnlyCommittedParams());
        db.setDefaultTransaction(&tr);
        db.connect();
        tr.start();
        ContainerAnswer answer;
        answer.fileCount = CountDBFiles(db, tr);
        answer.singleContainer =
            ReadSysParInt(db, tr,
                          {QStringLiteral("Datenbank"), QStringLiteral("SingleContainer"),
                           QStringLiteral("*"), QStringLiteral("*"), QStringLiteral("*")},
                          -6);
        tr.commit();
        db.disconnect();
        return answer;
    };
}

qint32 ExtDBWizardLink::GetDBFileCount() {
    return db_.GetDBFileCount();
}
qint32 ExtDBWizardLink::GetSysParInt(const QString& key1, const QString& key2, const QString& key3,
                                     const QString& key4, const QString& key5, qint32 defaultValue) {
    return db_.GetSysParInt(key1, key2, key3, key4, key5, defaultValue);
}

} // namespace orv
