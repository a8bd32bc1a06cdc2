/*
 * Answers questions about a connected database in two ways. Single figures go through query(),
 * which fetches one info item as raw bytes that integerItem() or the string readers then decode;
 * lists from the system and monitoring tables come from a short read-only transaction. Nothing is
 * cached, so each call asks the server again. The decoders check the item code in the first byte
 * before they trust what follows.
 */
#include "fb/DatabaseInfo.h"

#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <ibase.h>

namespace orv::fb {

QByteArray DatabaseInfo::query(char item, int bufferSize) const {
    if (!db_.connected()) {
        throw FbError(QStringLiteral("Die Datenbank ist nicht verbunden."));
    }
    for (;;) {
        QByteArray buffer(bufferSize, '\0');
        ISC_STATUS_ARRAY status;
        Attachment::BoundedCall call(&db_, status);
        if (call.run([&] {
                return isc_database_info(status, db_.handle(), 1, &item, static_cast<short>(buffer.size()),
                                         buffer.data());
            })) {
            throw FbError::fromStatus(status);
        }
        // A truncated answer is asked for again with four times the room: 1024, 4096, 16384, then
        // 32000. The cap keeps the size within the short that the call takes; at the cap the
        // answer is returned as it came.
        if (buffer[0] == isc_info_truncated && bufferSize < 32000) {
            bufferSize = std::min(bufferSize * 4, 32000);
            continue;
        }
        return buffer;
    }
}

qint64 DatabaseInfo::integerItem(char item) const {
    const QByteArray b = query(item, 64);
    // An answer that opens with another code carries no value for this item, and 0 stands for
    // that.
    if (b[0] != item) {
        return 0;
    }
    // The layout is item code, two length bytes, then the value, low byte first: length bytes 4, 0
    // and value bytes 0, 32, 0, 0 give 8192.
    const int len = static_cast<int>(isc_vax_integer(b.constData() + 1, 2));
    return isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(b.constData() + 3),
                                static_cast<short>(len));
}

QStringList DatabaseInfo::userNames() const {
    const QByteArray b = query(isc_info_user_names, 8192);
    QStringList names;
    const char* p = b.constData();
    const char* end = p + b.size();
    // The item repeats once per name, and the first other code ends the list. For SYSDBA the
    // clumplet length is 7 (count byte and six letters), so p moves 3 + 7 bytes to the next one.
    while (p < end && *p == isc_info_user_names) {
        const int len = static_cast<int>(isc_vax_integer(p + 1, 2));
        p += 3;
        // The clumplet holds one counted string.
        const int nameLen = static_cast<unsigned char>(*p);
        names.append(decodeServerText(QByteArray(p + 1, std::min(nameLen, len - 1))));
        p += len;
    }
    return names;
}

QStringList DatabaseInfo::attachedUserNames() const {
    // With rec_version a row that another transaction is changing is read in its last committed
    // state, and nowait keeps the query from waiting on locks.
    Transaction tr(&db_, {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                          QStringLiteral("nowait"), QStringLiteral("read")});
    Statement st(tr, QStringLiteral("select trim(mon$user) from mon$attachments "
                                    "where mon$system_flag = 0 order by mon$attachment_id"));
    st.execute();
    QStringList names;
    while (st.next()) {
        names.append(st.field(0).asString());
    }
    st.close();
    tr.commit();
    return names;
}

QList<DatabaseInfo::SecondaryFile> DatabaseInfo::secondaryFiles() const {
    Transaction tr(&db_, {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                          QStringLiteral("nowait"), QStringLiteral("read")});
    // The null test is needed because a comparison with 0 alone would drop rows whose shadow
    // number is null.
    Statement st(tr, QStringLiteral("select trim(rdb$file_name), rdb$file_start from rdb$files "
                                    "where rdb$shadow_number = 0 or rdb$shadow_number is null "
                                    "order by rdb$file_sequence"));
    st.execute();
    QList<SecondaryFile> files;
    while (st.next()) {
        files.append({st.field(0).asString(), st.field(1).asInt64()});
    }
    st.close();
    tr.commit();
    return files;
}

qint64 DatabaseInfo::attachmentId() const {
    return integerItem(isc_info_attachment_id);
}

int DatabaseInfo::pageSize() const {
    return static_cast<int>(integerItem(isc_info_page_size));
}

qint64 DatabaseInfo::allocation() const {
    return integerItem(isc_info_allocation);
}

int DatabaseInfo::odsMajorVersion() const {
    return static_cast<int>(integerItem(isc_info_ods_version));
}

int DatabaseInfo::sqlDialect() const {
    return static_cast<int>(integerItem(isc_info_db_sql_dialect));
}

bool DatabaseInfo::forcedWrites() const {
    return integerItem(isc_info_forced_writes) != 0;
}

QString DatabaseInfo::databaseFileName() const {
    const QByteArray b = query(isc_info_db_id, 1024);
    if (b[0] != isc_info_db_id) {
        return {};
    }
    // Item, length, kind byte, then counted strings: the file name, then the site.
    const char* p = b.constData() + 4;
    // The count byte is read as unsigned, since a path longer than 127 bytes would otherwise give
    // a negative length.
    const int len = static_cast<unsigned char>(*p);
    return QString::fromLocal8Bit(QByteArray(p + 1, len));
}

QString DatabaseInfo::serverVersion() const {
    const QByteArray b = query(isc_info_firebird_version, 1024);
    if (b[0] != isc_info_firebird_version) {
        return {};
    }
    // Item, length, count of strings, then counted strings; the first is the server's.
    const char* p = b.constData() + 4;
    const int len = static_cast<unsigned char>(*p);
    return QString::fromLatin1(QByteArray(p + 1, len));
}

} // namespace orv::fb
