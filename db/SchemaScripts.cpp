#include "db/SchemaScripts.h"

#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace orv::schema {

namespace {

QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Das Skript %1 fehlt im Programm.").arg(path));
    }
    return QString::fromUtf8(file.readAll());
}

// The scripts whose schema statements run in the sub-step's transaction together with its data
// statements; every other script commits each schema statement on its own.
const QStringList& oneTransactionScripts() {
    static const QStringList names = {
        QStringLiteral("ibsLPUpdate"),
        QStringLiteral("ibsPatZwUpdate"),
        QStringLiteral("ibsLPUpdate2"),
        QStringLiteral("ibsUTRUpdate"),
        QStringLiteral("ibsPTKD"),
        QStringLiteral("ibsVers13"),
        QStringLiteral("ibsVers14"),
        QStringLiteral("ibsVers18"),
        QStringLiteral("ibsVers18HES"),
        QStringLiteral("ibsLZEKGParPK"),
        QStringLiteral("ibsLZEKGParFK"),
        QStringLiteral("ibsLZEKGHESFK"),
        QStringLiteral("ibsLPUpdateUpdate"),
        QStringLiteral("ibsPatZwUpdateUpdate"),
        QStringLiteral("ibsUTRUpdateUpdate"),
        QStringLiteral("ibsPTKDUpdate"),
        QStringLiteral("ibsVers18Update"),
        QStringLiteral("ibsVers18HESUpdate"),
        QStringLiteral("ibsVers11UpdateSpGetUTrList"),
        QStringLiteral("ibsVers111IPNParAufnAusw"),
        QStringLiteral("ibsVers20DomGeschlecht"),
        QStringLiteral("ibsStringsVers19NK"),
        QStringLiteral("ibsStringsVers111IPNQARV"),
        QStringLiteral("ibsVers20RehaTexte"),
        QStringLiteral("ibsVers20RehaFT"),
    };
    return names;
}

// A plain file name: no folder part, nothing that climbs out of the raw-data folder.
bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32) {
            return false;
        }
    }
    return true;
}

} // namespace

const QStringList& updateScriptNames() {
    static const QStringList names = {
        QStringLiteral("ibsVers13"),
        QStringLiteral("ibsVers13_2"),
        QStringLiteral("ibsVers14"),
        QStringLiteral("ibsDeleteLZEKGLeichen"),
        QStringLiteral("ibsDeleteUPAufnLeichen"),
        QStringLiteral("ibsLPUpdate"),
        QStringLiteral("ibsLPUpdateUpdate"),
        QStringLiteral("ibsPatZwUpdate"),
        QStringLiteral("ibsPatZwUpdateUpdate"),
        QStringLiteral("ibsLPUpdate2"),
        QStringLiteral("ibsUTRUpdate"),
        QStringLiteral("ibsUTRUpdateUpdate"),
        QStringLiteral("ibsPTKD"),
        QStringLiteral("ibsPTKDUpdate"),
        QStringLiteral("ibsLZEKGParPK"),
        QStringLiteral("ibsLZEKGParFK"),
        QStringLiteral("ibsVers18"),
        QStringLiteral("ibsVers18Update"),
        QStringLiteral("ibsVers18_2"),
        QStringLiteral("ibsVers18HES"),
        QStringLiteral("ibsVers18HESUpdate"),
        QStringLiteral("ibsVers18HES_2"),
        QStringLiteral("ibsVers18_3_ibtools"),
        QStringLiteral("ibsVers18_4_Trigger"),
        QStringLiteral("ibsLZEKGHESFK"),
        QStringLiteral("ibsUpdateSPRehaPatUTrList"),
        QStringLiteral("ibsVers18FB20"),
        QStringLiteral("ibsSPPatUListGrant"),
        QStringLiteral("ibsRehaTrainPar"),
        QStringLiteral("ibsRehaHFBestimmung1"),
        QStringLiteral("ibsRehaHFBestimmung2"),
        QStringLiteral("ibsRehaTrainPar2"),
        QStringLiteral("ibsRehaTrainParInit"),
        QStringLiteral("ibsRehaErgebnis1"),
        QStringLiteral("ibsRehaErgebnis2"),
        QStringLiteral("ibsRehaKDTrigger"),
        QStringLiteral("ibsSPGetUREKGNKSur"),
        QStringLiteral("ibspGetUTrListNK"),
        QStringLiteral("ibsUDFGetFreeDiskSpaceMB"),
        QStringLiteral("ibsTRBIUTRKDAT"),
        QStringLiteral("ibsFB21"),
        QStringLiteral("ibsRehaHL7Felder"),
        QStringLiteral("ibsPixarn"),
        QStringLiteral("ibsTBUExported"),
        QStringLiteral("ibsTBUExported2"),
        QStringLiteral("ibsVers11UpdateSpGetUTrList"),
        QStringLiteral("ibsVers111IPNParAufnAusw"),
        QStringLiteral("ibsVers20DomGeschlecht"),
        QStringLiteral("ibsStringsVers19NK"),
        QStringLiteral("ibsStringsVers111IPNQARV"),
        QStringLiteral("ibsVers20RehaTexte"),
        QStringLiteral("ibsVers20RehaFT"),
        QStringLiteral("ibsRehaHL7LogEvent"),
        QStringLiteral("ibsRehaHL7TrLogEventActive"),
        QStringLiteral("ibsRehaHL7TrLogEventInactive"),
    };
    return names;
}

bool hasUpdateScript(const QString& name) {
    return updateScriptNames().contains(name);
}

QString updateScript(const QString& name) {
    if (!hasUpdateScript(name)) {
        throw Error(QStringLiteral("Unbekanntes Update-Skript: %1").arg(name));
    }
    return readResource(QStringLiteral(":/sql/update/%1.sql").arg(name));
}

fb::ScriptRunner::CommitMode updateScriptCommitMode(const QString& name) {
    return oneTransactionScripts().contains(name) ? fb::ScriptRunner::CommitMode::PerScript
                                                  : fb::ScriptRunner::CommitMode::PerSchemaStatement;
}

QString baseSchemaScript() {
    return readResource(QStringLiteral(":/sql/base/schema.sql"));
}

const QStringList& suiteLogins() {
    static const QStringList logins = {QStringLiteral("EKG"), QStringLiteral("TALVOR"),
                                       QStringLiteral("MERDAN"), QStringLiteral("QUELIS"),
                                       QStringLiteral("DORNAX")};
    return logins;
}

void createBaseDatabase(fb::Attachment& db) {
    const QString script = baseSchemaScript();
    db.createDatabase();
    try {
        fb::Transaction tr(&db);
        fb::ScriptRunner runner(&db, &tr);
        runner.setScript(script);
        runner.setCommitMode(fb::ScriptRunner::CommitMode::PerSchemaStatement);
        if (!runner.execute()) {
            const fb::ScriptError& e = runner.lastError();
            const QString text =
                QStringLiteral("Fehler beim Anlegen der Datenbank %1\nFehler: %2\nSQL: %3\nZeile: %4")
                    .arg(db.databaseName(), e.message, e.statement)
                    .arg(e.lineIndex);
            if (e.serverError) {
                throw fb::FbError(text, e.serverError->gdsCodes(), e.serverError->sqlCode(),
                                  e.serverError->sqlState());
            }
            throw Error(text);
        }
        if (tr.active()) {
            tr.commit();
        }
    } catch (...) {
        // Never leave a half-built database behind: the next start would take it for a complete one.
        try {
            db.dropDatabase();
        } catch (const std::exception&) {
        }
        throw;
    }
}

bool isLocalDatabaseName(const QString& databaseName) {
    // "host:path" and "host/port:path" name a server; a path alone is the embedded engine's.
    const int colon = databaseName.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return true;
    }
    // A drive letter ("C:\...") is still a local path.
    return colon == 1 && databaseName.size() > 2 &&
           (databaseName.at(2) == QLatin1Char('\\') || databaseName.at(2) == QLatin1Char('/'));
}

MissingDatabase createDefaultDatabaseIfMissing(fb::Attachment& db, const QString& defaultPath) {
    const QString name = db.databaseName();
    if (!isLocalDatabaseName(name) || QFileInfo::exists(name)) {
        return MissingDatabase::Present;
    }
    const QString wanted = QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    const QString allowed = QDir::cleanPath(QFileInfo(defaultPath).absoluteFilePath());
    if (defaultPath.isEmpty() || wanted != allowed) {
        return MissingDatabase::NotAllowed;
    }
    if (!QDir().mkpath(QFileInfo(wanted).absolutePath())) {
        throw Error(QStringLiteral("Der Ordner der Datenbank %1 kann nicht angelegt werden.").arg(wanted));
    }
    createBaseDatabase(db);
    db.disconnect();
    return MissingDatabase::Created;
}

RawFileCleanup deleteQueuedRawFiles(fb::Attachment& db, const QString& rawFolder) {
    RawFileCleanup result;
    const QDir folder(rawFolder);
    fb::Transaction tr(&db);
    tr.start();
    QList<QPair<QString, QString>> rows; // key, file name
    {
        fb::Statement st(tr, QStringLiteral("select VCSURROGAT_, VCDATEINAME_ from TBROHDATEILOESCHEN_"));
        st.execute();
        while (st.next()) {
            rows.append({st.field(0).asString(), st.field(1).asString()});
        }
    }
    fb::Statement del(tr, QStringLiteral("delete from TBROHDATEILOESCHEN_ where VCSURROGAT_ = :SUR"));
    for (const auto& [key, fileName] : rows) {
        bool done = true;
        if (!isPlainFileName(fileName) || rawFolder.isEmpty()) {
            ++result.refused;
        } else {
            const QString path = folder.absoluteFilePath(fileName);
            if (!QFileInfo::exists(path)) {
                ++result.missing;
            } else if (QFile::remove(path)) {
                ++result.deleted;
            } else {
                ++result.failed;
                done = false;
            }
        }
        if (done) {
            del.param(QStringLiteral("SUR")).setString(key);
            del.execute();
        }
    }
    tr.commit();
    return result;
}

} // namespace orv::schema
