#pragma once

#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orv::test {

// What the administrator does to put a backup back: gbak makes a backup of the embedded database at
// `path` into `folder`, then restores it over `path` (-rep), as SYSDBA. No attachment of this process
// may be open on it. Empty when both succeeded; otherwise what gbak said.
inline QString restoreBackupOverPath(const QString& path, const QString& folder, const QString& password) {
    const QString backup = folder + QStringLiteral("/sicherung.fbk");
    for (const QStringList& args : {QStringList{QStringLiteral("-b"), path, backup},
                                    QStringList{QStringLiteral("-rep"), backup, path}}) {
        QProcess gbak;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), password);
        gbak.setProcessEnvironment(env);
        gbak.setProcessChannelMode(QProcess::MergedChannels);
        gbak.start(QStringLiteral("gbak"), args);
        if (!gbak.waitForFinished(120000))
            return QStringLiteral("gbak %1 did not end").arg(args.join(QLatin1Char(' ')));
        if (gbak.exitStatus() != QProcess::NormalExit || gbak.exitCode() != 0)
            return QStringLiteral("gbak %1: %2")
                .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(gbak.readAll()));
    }
    return {};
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

} // namespace orv::test
