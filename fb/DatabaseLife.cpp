#include "fb/DatabaseLife.h"

#include "fb/Attachment.h"
#include "fb/FbError.h"
#include "platform/DebugOutput.h"

#include <algorithm>

namespace orv::fb {

std::optional<qint64> creationStampOf(Attachment& on) {
    try {
        return on.creationStamp();
    } catch (const FbError& e) {
        debugOutput(QStringLiteral("Erstellungsdatum der Datenbank: %1").arg(e.message()));
        return std::nullopt;
    }
}

DatabaseLife DatabaseLife::of(Attachment& on) {
    DatabaseLife life;
    life.created_ = creationStampOf(on);
    life.connectionsThen_ = Attachment::latestConnectionNumber();
    life.nextAbove_ = on.nextTransactionAtConnect();
    return life;
}

void DatabaseLife::saw(qint64 number) {
    nextAbove_ = std::max(nextAbove_, number + 1);
    connectionsThen_ = Attachment::latestConnectionNumber();
}

bool DatabaseLife::holdsOn(Attachment& on) const {
    if (!created_ || creationStampOf(on) != created_)
        return false;
    const quint64 connection = on.connectionNumber();
    if (connection != 0 && connection <= connectionsThen_)
        return true;
    const qint64 next = on.nextTransactionAtConnect();
    return next > 0 && next >= nextAbove_;
}

} // namespace orv::fb
