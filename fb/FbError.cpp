#include "fb/FbError.h"

#include "fb/FbText.h"

#include <ibase.h>

#include <QStringList>
#include <QThread>

namespace orv::fb {

FbError::FbError(const QString& message, QList<qint64> gdsCodes, int sqlCode, QString sqlState)
    : orv::Error(message), gdsCodes_(std::move(gdsCodes)), sqlCode_(sqlCode), sqlState_(std::move(sqlState)) {
}

FbError FbError::fromStatus(const intptr_t* status, const QString& context) {
    QList<qint64> codes;
    // Walk the clumplets: every isc_arg_gds entry is one error of the chain; the others are its
    // arguments, warnings or the SQLSTATE entry.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = p[0];
        if (kind == isc_arg_gds) {
            codes.append(static_cast<qint64>(p[1]));
            p += 2;
        } else if (kind == isc_arg_cstring) {
            p += 3;
        } else {
            p += 2;
        }
    }

    const int sqlCode = static_cast<int>(isc_sqlcode(status));
    char state[FB_SQLSTATE_SIZE] = {};
    fb_sqlstate(state, status);

    QStringList lines;
    char buffer[1024];
    const ISC_STATUS* cursor = status;
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        lines.append(decodeServerText(QByteArray(buffer)));
    }
    QString message = lines.join(QLatin1Char('\n'));
    if (message.isEmpty()) {
        message = QStringLiteral("Firebird error %1").arg(codes.isEmpty() ? 0 : codes.first());
    }
    if (!context.isEmpty()) {
        message = context + QLatin1Char('\n') + message;
    }
    return FbError(message, std::move(codes), sqlCode, QString::fromLatin1(state));
}

bool FbError::isLockConflict() const noexcept {
    for (qint64 code : gdsCodes_) {
        if (code == gds::deadlock || code == gds::updateConflict || code == gds::concurrentTransaction ||
            code == gds::lockConflict) {
            return true;
        }
    }
    return false;
}

void runWithLockConflictRetry(int retries, int sleepMs, const std::function<void()>& attempt) {
    int count = 0;
    for (;;) {
        try {
            attempt();
            return;
        } catch (const FbError& e) {
            if (!e.isLockConflict()) {
                throw;
            }
            if (sleepMs > 0) {
                QThread::msleep(static_cast<unsigned long>(sleepMs));
            }
            ++count;
            if (count > retries) {
                throw;
            }
        }
    }
}

} // namespace orv::fb
