#pragma once

#include "fb/Attachment.h"
#include "fb/DatabaseLife.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <exception>

namespace orv::test {

// How the administrator puts an earlier state of the database back over its path: a gbak backup
// restored (-rep, a new database with a new creation stamp), a copy of the file put back, or an nbackup
// level-0 backup restored (-R). The last two keep the creation stamp, and the transaction numbers go back
// to those of the copy.
enum class PutBack { GbakRestore, FileCopy, NbackupRestore };

inline const char* putBackName(PutBack kind) {
    switch (kind) {
    case PutBack::GbakRestore:
        return "GbakRestore";
    case PutBack::FileCopy:
        return "FileCopy";
    case PutBack::NbackupRestore:
        return "NbackupRestore";
    }
    return "";
}

// Runs a Firebird tool as SYSDBA; empty when it succeeded, otherwise what it said.
inline QString runAsSysdba(const QString& tool, const QStringList& args, const QString& password) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    env.insert(QStringLiteral("ISC_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("%1 %2 did not end").arg(tool, args.join(QLatin1Char(' ')));
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 %2: %3")
            .arg(tool, args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()));
    return {};
}

// Takes what `kind` puts back later (into `folder`) of the embedded database at `path`. No attachment of
// this process may be open on it. Empty when done; otherwise what failed.
inline QString takeBackup(PutBack kind, const QString& path, const QString& folder, const QString& password) {
    switch (kind) {
    case PutBack::GbakRestore:
        return runAsSysdba(QStringLiteral("gbak"),
                           {QStringLiteral("-b"), path, folder + QStringLiteral("/sicherung.fbk")}, password);
    case PutBack::FileCopy: {
        const QString copy = folder + QStringLiteral("/kopie.fdb");
        QFile::remove(copy);
        return QFile::copy(path, copy) ? QString() : QStringLiteral("copy of %1 failed").arg(path);
    }
    case PutBack::NbackupRestore: {
        const QString backup = folder + QStringLiteral("/sicherung.nbk");
        QFile::remove(backup);
        return runAsSysdba(QStringLiteral("nbackup"),
                           {QStringLiteral("-B"), QStringLiteral("0"), path, backup}, password);
    }
    }
    return QStringLiteral("unknown kind");
}

// Puts what takeBackup took back over `path`, as the administrator does. No attachment of this process
// may be open on it. Empty when done; otherwise what failed.
inline QString putBackOverPath(PutBack kind, const QString& path, const QString& folder,
                               const QString& password) {
    switch (kind) {
    case PutBack::GbakRestore:
        return runAsSysdba(QStringLiteral("gbak"),
                           {QStringLiteral("-rep"), folder + QStringLiteral("/sicherung.fbk"), path},
                           password);
    case PutBack::FileCopy:
        QFile::remove(path);
        return QFile::copy(folder + QStringLiteral("/kopie.fdb"), path)
                   ? QString()
                   : QStringLiteral("putting the copy back over %1 failed").arg(path);
    case PutBack::NbackupRestore:
        // nbackup restores only into a path that holds no file.
        QFile::remove(path);
        return runAsSysdba(QStringLiteral("nbackup"),
                           {QStringLiteral("-R"), path, folder + QStringLiteral("/sicherung.nbk")}, password);
    }
    return QStringLiteral("unknown kind");
}

// The administrator's step after putting an earlier state back, as the tool run with the maintenance
// password takes it: the database at `path` gets a new life, so that nothing a desk read before counts
// over a connection made since. Empty when done; otherwise what failed.
inline QString renewLifeAsAdministrator(const QString& path, const QString& password) {
    try {
        fb::Attachment owner;
        owner.setDatabaseName(path);
        owner.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + password,
                         QStringLiteral("lc_ctype=WIN1252")});
        owner.connect();
        fb::renewDatabaseLife(owner);
        owner.disconnect();
        return {};
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
}

// Runs `sql` (with :K bound to `key`) at `on` in the transaction numbered `number`, starting and
// committing empty ones until the engine hands that number out: a restored database numbers its
// transactions anew, and a desk may meet a number again that it read before the restore. Empty when
// done; otherwise why not (the number was passed already).
inline QString writeInTransactionNumbered(fb::Attachment& on, qint64 number, const QString& sql,
                                          const QString& key) {
    for (;;) {
        fb::Transaction tr(&on);
        tr.start();
        fb::Statement current(tr, QStringLiteral("select current_transaction from rdb$database"));
        current.execute();
        const qint64 n = current.next() ? current.field(0).asInt64() : 0;
        current.close();
        if (n > number || n == 0)
            return QStringLiteral("transaction %1 is passed already (now %2)").arg(number).arg(n);
        if (n == number) {
            fb::Statement st(tr, sql);
            st.param(QStringLiteral("K")).setString(key);
            st.execute();
            tr.commit();
            return {};
        }
        tr.commit();
    }
}

// While it lives, the engine's answer about the database's creation stamp (and next transaction) counts
// as not given: row versions read here count for nothing, as after a restore.
class DatabaseLifeRefused {
public:
    DatabaseLifeRefused() { fb::Attachment::refuseDatabaseLifeForTesting(true); }
    ~DatabaseLifeRefused() { fb::Attachment::refuseDatabaseLifeForTesting(false); }
    DatabaseLifeRefused(const DatabaseLifeRefused&) = delete;
    DatabaseLifeRefused& operator=(const DatabaseLifeRefused&) = delete;
};

} // namespace orv::test
