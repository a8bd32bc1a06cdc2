// The change-log reader of the data module: database events of the log triggers lead to the log rows
// this client has not handed on yet, and each row to the database component's operation.

#include "db/ChangeLogMark.h"
#include "db/DataModuleOwner.h"
#include "db/eddmPatient.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"

#include <QtEndian>

namespace orv {

namespace {

// Ties the name of a database event to the table and operation under which its log rows are
// queried and its mark is kept.
struct LogEvent {
    const char* eventName;
    const char* table;
    const char* operation;
};

// Serves both changeLogEventNames and ReadChangeLog, so an event added here is listed and read
// without further change. A new table also needs a branch in dispatch, or its rows are marked as
// read without a call.
constexpr LogEvent kLogEvents[] = {
    {"TBPATIENT_INSERT", "TBPATIENT_", "I"},     {"TBPATIENT_UPDATE", "TBPATIENT_", "U"},
    {"TBPATIENT_DELETE", "TBPATIENT_", "D"},     {"TBPATTRKDAT_INSERT", "TBPATTRKDAT_", "I"},
    {"TBPATTRKDAT_UPDATE", "TBPATTRKDAT_", "U"}, {"TBPATTRKDAT_DELETE", "TBPATTRKDAT_", "D"},
};

const QString kMarkValue = QStringLiteral("LogTableIDLastRead");

// Each client, table and operation has its own key, ending for example in "TBPATIENT_\I". Reading
// the inserts therefore never moves the mark of the updates or deletes.
QString markKey(const QString& client, const QString& table, const QString& operation) {
    return QStringLiteral("\\Software\\Orvelle\\ZelkovaLog\\") + client + QLatin1Char('\\') + table +
           QLatin1Char('\\') + operation;
}

// A table or operation not named here makes no call and raises no error.
void dispatch(DataModuleOwner& owner, const QString& table, const QString& operation, const QString& key) {
    const QString t = table.toUpper();
    const QString op = operation.toUpper();
    if (t == QLatin1String("TBPATIENT_")) {
        if (op == QLatin1String("I"))
            owner.PatRecordInserted(key);
        else if (op == QLatin1String("U"))
            owner.PatRecordUpdated(key);
        else if (op == QLatin1String("D"))
            owner.PatRecordDeleted(key);
    } else if (t == QLatin1String("TBPATTRKDAT_")) {
        if (op == QLatin1String("I"))
            owner.PatTrKDatRecordInserted(key);
        else if (op == QLatin1String("U"))
            owner.PatTrKDatRecordUpdated(key);
        else if (op == QLatin1String("D"))
            owner.PatTrKDatRecordDeleted(key);
    }
}

} // namespace

namespace changelog {

// Gives -1 whenever no usable number is found, be it a key that will not open, another value type
// or an exception.
qint64 readMark(const QString& client, const QString& table, const QString& operation) {
    qint64 mark = -1;
    try {
        Registry reg(RegRoot::LocalMachine);
        if (!reg.openKey(markKey(client, table, operation), true))
            return -1;
        switch (reg.valueType(kMarkValue)) {
        case RegType::Integer:
            mark = reg.readInteger(kMarkValue); // a mark of the 32-bit kind, as written before
            break;
        case RegType::Binary: {
            const QByteArray data = reg.readBinary(kMarkValue);
            // Exactly eight bytes are accepted, the form writeMark stores; with another length the
            // mark stays -1.
            if (data.size() == 8)
                mark = qFromLittleEndian<qint64>(data.constData());
            break;
        }
        case RegType::Unknown:
            // Puts a binary -1 in place at once. The result is not checked, since -1 is returned
            // either way.
            writeMark(client, table, operation, -1);
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
        // An unreadable mark counts as "nothing read yet".
        return -1;
    }
    return mark;
}

bool writeMark(const QString& client, const QString& table, const QString& operation, qint64 mark) {
    try {
        Registry reg(RegRoot::LocalMachine);
        if (!reg.openKey(markKey(client, table, operation), true))
            return false;
        // The byte order is fixed, whatever the machine: a mark of 258 is stored as 02 01 followed
        // by six zero bytes.
        QByteArray data(8, '\0');
        qToLittleEndian<qint64>(mark, data.data());
        reg.writeBinary(kMarkValue, data);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace changelog

const QStringList& TdmPat::changeLogEventNames() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const QStringList names = [] {
        QStringList l;
        for (const LogEvent& e : kLogEvents)
            l << QString::fromLatin1(e.eventName);
        return l;
    }();
    return names;
}

void TdmPat::ibevRehaEventAlert(const QString& eventName, int /*eventCount*/) {
    // The event count is not needed: ReadChangeLog runs through all rows its query returns,
    // however many events were reported together.
    ReadChangeLog(eventName, owner_ ? owner_->GetasSoftwareName() : QString());
}

// Returns the key of the last row handled. The result is empty for an unknown event, when no row
// was waiting, and after an error, even if some rows had been handed on before it.
QString TdmPat::ReadChangeLog(const QString& asEventName, const QString& asClientName) {
    QString table;
    QString operation;
    for (const LogEvent& e : kLogEvents) {
        if (asEventName == QLatin1String(e.eventName)) { // exact, case matters
            table = QString::fromLatin1(e.table);
            operation = QString::fromLatin1(e.operation);
            break;
        }
    }
    // No log row can belong to another event: nothing to read, no mark to keep.
    if (table.isEmpty())
        return QString();

    QString result;
    qint64 mark = changelog::readMark(asClientName, table, operation);
    try {
        ibtaLastLoggedPK.startIfInactive();
        ibquLastLoggedPK.param(QStringLiteral("TABLE_NAME")).setString(table);
        ibquLastLoggedPK.param(QStringLiteral("OP")).setString(operation);
        ibquLastLoggedPK.param(QStringLiteral("LOGTABLEIDLASTREAD")).setInt64(mark);
        ibquLastLoggedPK.execute();
        while (ibquLastLoggedPK.next()) {
            const QString key = ibquLastLoggedPK.field(QStringLiteral("KEY_VALUE")).asString();
            const qint64 id = ibquLastLoggedPK.field(QStringLiteral("LOG_TABLES_ID")).asInt64();
            // A row with an empty key is not handed on, but the mark still moves past it, so it
            // does not come back with the next event.
            if (!key.isEmpty() && owner_)
                dispatch(*owner_, table, operation, key);
            // Stored once the row is handed on: a handler that fails later leaves this row done and
            // the failing one (and those after it) for the next event.
            result = key;
            mark = id;
            changelog::writeMark(asClientName, table, operation, mark);
        }
        ibquLastLoggedPK.close();
        if (ibtaLastLoggedPK.active())
            ibtaLastLoggedPK.commit();
        // Also reached without any new row. A mark read in the 32-bit form is then rewritten in
        // the eight-byte form.
        changelog::writeMark(asClientName, table, operation, mark);
    } catch (const std::exception& e) {
        // A failing clean-up must not hide the first error, so its own exception is dropped. The
        // rollback does not touch the marks in the registry: rows already handed on stay done.
        try {
            ibquLastLoggedPK.close();
            if (ibtaLastLoggedPK.active())
                ibtaLastLoggedPK.rollback();
        } catch (const std::exception&) {
        }
        showError(messageOf(e));
        return QString();
    }
    return result;
}

} // namespace orv
