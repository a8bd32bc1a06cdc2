/*
 * Builds databases for tests from the compiled-in schema scripts and keeps finished ones as
 * templates. One way goes step by step: buildUpdatedDatabase creates the base schema as the owner,
 * passes script after script to runUpdateScript, and writes the step marks when none failed.
 * Errors travel as text, empty meaning success, until updatedDatabaseTemplate turns them into an
 * exception. The other way lets TExtDB perform a first start in a temporary folder. That way and
 * placeFirstStartDatabase both redirect the default data folder for a moment and must put the
 * previous one back.
 */
#include "tests/db/SchemaTestSupport.h"

#include "db/eddmUpdate.h"
#include "db/extdb.h"
#include "db/SchemaScripts.h"
#include "fb/FbError.h"
#include "fb/ScriptRunner.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <stdexcept>

namespace orv::test {

std::unique_ptr<fb::Attachment> attachAs(const QString& databaseName, const QString& user,
                                         const QString& password) {
    auto db = std::make_unique<fb::Attachment>();
    db->setDatabaseName(databaseName);
    db->setParams({QStringLiteral("user_name=") + user, QStringLiteral("password=") + password,
                   QStringLiteral("lc_ctype=WIN1252")});
    db->connect();
    return db;
}

QString runUpdateScript(const QString& databaseName, const QString& user, const QString& password,
                        const QString& script) {
    try {
        // The maintenance login changes the schema through its role, as the program's update attaches.
        auto db = std::make_unique<fb::Attachment>();
        db->setDatabaseName(databaseName);
        db->setParams({QStringLiteral("user_name=") + user, QStringLiteral("password=") + password,
                       QStringLiteral("lc_ctype=WIN1252")});
        // The role belongs to the connect parameters, so it has to be set before connect(). Other
        // logins attach without a role.
        if (user == schema::maintenanceLogin()) {
            db->setParamValue(QStringLiteral("sql_role_name"), QStringLiteral("RDB$ADMIN"));
        }
        db->connect();
        fb::Transaction tr(db.get());
        tr.start();
        fb::ScriptRunner runner(db.get(), &tr);
        runner.setScript(schema::updateScript(script));
        runner.setCommitMode(schema::updateScriptCommitMode(script));
        // A failed script returns here, before the commit below. The statement is cut to 200
        // characters to keep the message readable.
        if (!runner.execute()) {
            const fb::ScriptError& e = runner.lastError();
            return QStringLiteral("%1: %2 (line %3: %4)")
                .arg(script, e.message)
                .arg(e.lineIndex)
                .arg(e.statement.left(200));
        }
        // The runner works under the script's own commit mode, so the transaction may already have
        // ended by now; commit only when one is still open.
        if (tr.active()) {
            tr.commit();
        }
        return {};
    } catch (const std::exception& e) {
        return QStringLiteral("%1: %2").arg(script, QString::fromLocal8Bit(e.what()));
    }
}

QStringList scriptsOfNewDatabase() {
    QStringList names = schema::updateScriptNames();
    // removeAll keeps the remaining names in their order, so the step order of updateScriptNames()
    // carries over to the caller.
    names.removeAll(QStringLiteral("ibsVers18FB20"));
    names.removeAll(QStringLiteral("ibsRehaHL7TrLogEventActive"));
    names.removeAll(QStringLiteral("ibsRehaHL7TrLogEventInactive"));
    return names;
}

QStringList buildUpdatedDatabase(const QString& databaseName, const QString& password, const QString& owner,
                                 int pageSize) {
    QStringList failures;
    {
        // The owner's attachment lives in this block and is disconnected before the first script
        // opens a connection of its own.
        fb::Attachment db;
        db.setDatabaseName(databaseName);
        db.setParams({QStringLiteral("user_name=") + owner, QStringLiteral("password=") + password,
                      QStringLiteral("lc_ctype=WIN1252")});
        try {
            schema::createBaseDatabase(db, pageSize);
        } catch (const std::exception& e) {
            // Without the base schema the scripts have nothing to work on, so this failure ends
            // the build at once.
            return {QStringLiteral("base schema: ") + QString::fromLocal8Bit(e.what())};
        }
        db.disconnect();
    }
    // A failing script does not stop the loop: the later ones still run and add their errors. An
    // entry further down the list may therefore just follow from the first.
    for (const QString& name : scriptsOfNewDatabase()) {
        const QString error = runUpdateScript(databaseName, schema::maintenanceLogin(), password, name);
        if (!error.isEmpty()) {
            failures.append(error);
        }
    }
    // After any failure the marks are left out, so a half-updated database does not pass for a
    // current one.
    if (failures.isEmpty()) {
        // The marks the program's update leaves, so the database counts as current wherever it is met
        // (a destination is checked by them).
        try {
            auto db = attachAs(databaseName, owner, password);
            fb::Transaction tr(db.get());
            QList<TdmUpdate::StepMark> marks = TdmUpdate::stepMarks();
            marks.append(TdmUpdate::logEventMark());
            for (const TdmUpdate::StepMark& m : marks) {
                // A mark fills the first three keys with its kind, label and date; the last two
                // hold '*'.
                fb::Statement st(tr,
                                 QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, "
                                                "VCKEY5_, NINHALT_) values (:K1, :K2, :K3, '*', '*', 1)"));
                st.param(QStringLiteral("K1")).setString(m.kind);
                st.param(QStringLiteral("K2")).setString(m.label);
                st.param(QStringLiteral("K3")).setString(m.date);
                st.execute();
            }
            // One commit covers all the marks; an insert that throws skips it and is reported as
            // "step marks".
            tr.commit();
        } catch (const std::exception& e) {
            failures.append(QStringLiteral("step marks: ") + QString::fromLocal8Bit(e.what()));
        }
    }
    return failures;
}

} // namespace orv::test

namespace orv::test {

QByteArray schemaScriptsKey() {
    // Computed on the first call and kept for the life of the process, since the compiled-in
    // scripts cannot change while it runs.
    static const QByteArray key = [] {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(schema::baseSchemaScript().toUtf8());
        hash.addData(QByteArray::number(schema::kNewDatabasePageSize)); // the page size is the file's too
        for (const QString& name : schema::updateScriptNames()) {
            // The name goes into the hash along with the text, so a renamed or reordered script
            // also gives a new key.
            hash.addData(name.toUtf8());
            hash.addData(schema::updateScript(name).toUtf8());
        }
        return hash.result();
    }();
    return key;
}

QString updatedDatabaseTemplate(const QString& password) {
    QCryptographicHash key(QCryptographicHash::Sha1);
    // The password is part of the key because the build logs in with it; a template made with
    // another password must not be picked up.
    key.addData(schemaScriptsKey());
    key.addData(password.toUtf8());
    key.addData("with step marks");
    return sharedTemplateDatabase(
        QStringLiteral("scripts-updated"), key.result(), [&password](const QString& path) {
            const QStringList failures = buildUpdatedDatabase(path, password);
            if (!failures.isEmpty()) {
                throw std::runtime_error(failures.join(QLatin1Char('\n')).toStdString());
            }
        });
}

QString firstStartDatabaseTemplate(const QString& name) {
    return templateDatabase(name, schemaScriptsKey(), [](const QString& path) {
        QTemporaryDir data(testDatabaseRoot() + QStringLiteral("/first-start-XXXXXX"));
        if (!data.isValid()) {
            throw std::runtime_error("no folder for the first start of the template");
        }
        const QString previous = TExtDB::setDefaultDataFolderForTesting(data.path());
        // The failure is noted here and thrown further down, after the previous data folder is
        // back in place.
        QString error;
        {
            // This block ends the lives of the connection, the recorder and the configuration
            // folder before the database file is moved. `db` is declared last and so is destroyed
            // first.
            ScopedConfigFolder config;
            RecordingMessageService boxes;
            TExtDB db;
            db.bShowConnectProgress = true; // a full connect: the update runs, as at the program's start
            db.SetbAktiv(true);
            if (!db.bAktiv) {
                error = boxes.count() > 0 ? boxes.last().text : QStringLiteral("no connection");
            }
            db.SetbAktiv(false);
        }
        // Must be asked while the redirection is still in force; after the next line it would name
        // the file in the previous folder.
        const QString made = TExtDB::defaultDBFile();
        TExtDB::setDefaultDataFolderForTesting(previous);
        if (!error.isEmpty()) {
            throw std::runtime_error("the first start of the template failed: " + error.toStdString());
        }
        // If the file cannot be moved to `path` it is copied; what stays behind goes when `data`
        // removes its temporary folder.
        if (!QFile::rename(made, path)) {
            copyTemplateDatabase(made, path);
        }
    });
}

void placeFirstStartDatabase(const QString& templatePath, const QString& dataFolder) {
    // The folder is switched just long enough to learn the target path, and switched back before
    // anything below can throw.
    const QString previous = TExtDB::setDefaultDataFolderForTesting(dataFolder);
    const QString target = TExtDB::defaultDBFile();
    TExtDB::setDefaultDataFolderForTesting(previous);
    // mkpath also succeeds when the folder already exists, so this throws only when it really
    // cannot be made.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        throw std::runtime_error("cannot make the folder of " + target.toStdString());
    }
    copyTemplateDatabase(templatePath, target);
}

} // namespace orv::test
