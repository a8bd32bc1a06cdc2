#include "db/PatientLock.h"

#include "db/edcDBObject.h"
#include "db/ExtDBScopes.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace orv {

namespace {

constexpr int kPatientLockWaitDefault = 30;
constexpr qint64 kPatientLockTimeoutCode = 335544510; // isc_lock_timeout
constexpr int kPatientLockStrInArbeit = 16204;
constexpr int kPatientLockStrGespeichert = 16205;

// A conflict that clears when the other workstation's transaction ends: no-wait conflicts, a wait that
// ran out, and the update conflict a read-committed wait ends with when the holder committed.
bool patientLockConflict(const fb::FbError& e) {
    return e.isLockConflict() || e.hasCode(kPatientLockTimeoutCode);
}

// One locking read in `tr`; true when the row is there.
bool patientLockSelect(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey) {
    fb::Statement st(&db, &tr);
    st.setSql(QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = :SUR with lock"));
    st.param(QStringLiteral("SUR")).setString(patientKey);
    st.execute();
    const bool found = st.next();
    st.close();
    return found;
}

// Waits in a transaction of its own, which the engine lets wait up to `seconds` for the holder, until the
// row is free; the lock it may get there is given up at once, the caller's transaction takes it next.
// The data module's transactions do not wait, so that nothing else they do stalls behind another
// workstation.
void patientLockWaitForRelease(fb::Attachment& db, const QString& patientKey, int seconds) {
    fb::Transaction waiter(&db, {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                 QStringLiteral("wait"), QStringLiteral("lock_timeout=%1").arg(seconds)});
    waiter.start();
    try {
        patientLockSelect(db, waiter, patientKey);
    } catch (const fb::FbError& e) {
        if (!patientLockConflict(e)) {
            waiter.rollback();
            throw;
        }
    }
    waiter.rollback();
}

} // namespace

int patientLockWaitSeconds() {
    int seconds = kPatientLockWaitDefault;
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true)) {
            qint32 value = kPatientLockWaitDefault;
            if (reg.readSetting(QStringLiteral("nLockWaitSeconds"), &value) == SettingRead::Missing)
                reg.writeInteger(QStringLiteral("nLockWaitSeconds"), kPatientLockWaitDefault);
            else
                seconds = value;
            reg.closeKey();
        }
    } catch (const std::exception&) {
        // An unreadable setting waits as long as the default.
    }
    return std::clamp(seconds, 0, 3600);
}

QString patientLockWaitStatus() {
    return QString::fromUtf8("Warte auf einen anderen Arbeitsplatz …");
}

PatientLock lockPatient(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey,
                        DBComponentLink* status) {
    try {
        return patientLockSelect(db, tr, patientKey) ? PatientLock::Held : PatientLock::Gone;
    } catch (const fb::FbError& e) {
        if (!patientLockConflict(e))
            throw;
    }
    const int seconds = patientLockWaitSeconds();
    if (seconds <= 0)
        return PatientLock::TimedOut;
    debugOutput(QStringLiteral("Patientensperre: warte auf %1").arg(patientKey));
    BusyCursor cursor;
    if (status)
        status->DBProgress(patientLockWaitStatus(), QString(), QString(), 0);
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    PatientLock result = PatientLock::TimedOut;
    // Another workstation may take the row again between the wait and the lock: wait again while time is
    // left.
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        patientLockWaitForRelease(db, patientKey, int(std::max<qint64>(1, (left + 999) / 1000)));
        try {
            result = patientLockSelect(db, tr, patientKey) ? PatientLock::Held : PatientLock::Gone;
            break;
        } catch (const fb::FbError& e) {
            if (!patientLockConflict(e))
                throw;
        }
    }
    if (status)
        status->DBProgress(QString(), QString(), QString(), 0);
    if (result == PatientLock::TimedOut)
        debugOutput(QStringLiteral("Patientensperre: %1 nach %2 s nicht frei").arg(patientKey).arg(seconds));
    return result;
}

QString patientForBox(fb::Attachment& db, fb::Transaction& tr, const QString& patientKey) {
    try {
        fb::Statement st(&db, &tr);
        st.setSql(QStringLiteral(
            "select VCNAME_, VCVORNAME_, DTGEBDATUM_ from TBPATIENT_ where VCSURROGAT_ = :SUR"));
        st.param(QStringLiteral("SUR")).setString(patientKey);
        st.execute();
        if (st.next()) {
            const QString name = st.field(0).asString().trimmed();
            const QString vorname = st.field(1).asString().trimmed();
            const QDateTime geburt = wallClockFromVariant(st.field(2).asVariant());
            st.close();
            QString text = vorname.isEmpty() ? name : name + QStringLiteral(", ") + vorname;
            if (geburt.isValid())
                text += QStringLiteral(", geb. ") + geburt.date().toString(QStringLiteral("dd.MM.yyyy"));
            if (!text.isEmpty())
                return text;
        }
    } catch (const std::exception& e) {
        debugOutput(QStringLiteral("Patientensperre: ") + messageOf(e));
    }
    return patientKey;
}

QString patientLockTimedOutText(const QString& was, const QString& patient) {
    const int seconds = patientLockWaitSeconds();
    // Refused without a wait, nothing is known of what the other workstation does with him. What holds a
    // patient past the wait is a long examination save (a delete or a master-data save ends within
    // moments): telling staff he is being deleted would send them looking for a delete nobody made.
    if (seconds <= 0)
        return LoadStr(kPatientLockStrInArbeit).arg(was, patient);
    return LoadStr(kPatientLockStrGespeichert).arg(was, patient).arg(seconds);
}

} // namespace orv
