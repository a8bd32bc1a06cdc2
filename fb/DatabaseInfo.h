#pragma once

#include "fb/Attachment.h"

#include <QString>
#include <QStringList>

namespace orv::fb {

// Figures of a connected database, read with isc_database_info.
//
// Attached users: Firebird 3 answers the user-names item with every attachment only to a privileged
// attachment (SYSDBA, the database owner, or a login that attached with the RDB$ADMIN role granted to
// it); anyone else sees only its own attachment. attachedUserNames() therefore asks the monitoring
// table MON$ATTACHMENTS, which follows the same rule, and counts only user attachments (not the engine's
// own garbage-collector and cache-writer attachments): one entry per attachment, this one included.
class DatabaseInfo {
public:
    explicit DatabaseInfo(Attachment& database) : db_(database) {}

    Attachment& database() const { return db_; }

    // The user-names item of the server (one entry per attachment the caller may see).
    QStringList userNames() const;
    // One entry per user attachment the caller may see, from MON$ATTACHMENTS.
    QStringList attachedUserNames() const;
    int pageSize() const;
    // The number the server gave this attachment (CURRENT_CONNECTION, MON$ATTACHMENT_ID); the server
    // hands each number out once.
    qint64 attachmentId() const;
    // Pages allocated to the database.
    qint64 allocation() const;
    // The database file as the server knows it.
    QString databaseFileName() const;
    // "LI-V3.0.11.33703 Firebird 3.0" and the like.
    QString serverVersion() const;
    int odsMajorVersion() const;
    // The secondary files of the database (not shadows), in order, with the page each starts at.
    struct SecondaryFile {
        QString name;
        qint64 startPage = 0;
    };
    QList<SecondaryFile> secondaryFiles() const;
    int sqlDialect() const;
    // The forced-writes flag of the header: true when every page write waits for the disk.
    bool forcedWrites() const;

private:
    QByteArray query(char item, int bufferSize = 1024) const;
    qint64 integerItem(char item) const;

    Attachment& db_;
};

} // namespace orv::fb
