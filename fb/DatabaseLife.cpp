#include "fb/DatabaseLife.h"

#include "fb/Attachment.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"

#include <QStringList>
#include <QUuid>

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

QString lifeLinePrefix() {
    return QStringLiteral("Datenbankstand ");
}

QString guidInDescription(const QString& description, const QString& prefix) {
    for (const QString& line : description.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.startsWith(prefix))
            continue;
        const QUuid id = QUuid::fromString(text.mid(prefix.size()).trimmed());
        if (!id.isNull())
            return id.toString(QUuid::WithBraces);
    }
    return {};
}

QString lifeInDescription(const QString& description) {
    return guidInDescription(description, lifeLinePrefix());
}

void setDescriptionLine(Attachment& owner, const QString& prefix, const QString& value) {
    Transaction tr(&owner);
    tr.start();
    QString description;
    {
        Statement st(tr, QStringLiteral("select RDB$DESCRIPTION from RDB$DATABASE"));
        st.execute();
        if (st.next() && !st.field(0).isNull())
            description = st.field(0).asString();
    }
    QStringList lines;
    for (const QString& line : description.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().startsWith(prefix))
            lines << line;
    lines << prefix + value;
    QString text = lines.join(QLatin1Char('\n'));
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    // A statement of the schema takes no parameters; the text is the description as read and the line.
    Statement st(tr, QStringLiteral("comment on database is '%1'").arg(text));
    st.execute();
    tr.commit();
}

QString renewDatabaseLife(Attachment& owner) {
    const QString life = QUuid::createUuid().toString(QUuid::WithBraces);
    setDescriptionLine(owner, lifeLinePrefix(), life);
    return life;
}

DatabaseLife DatabaseLife::of(Attachment& on) {
    DatabaseLife life;
    life.created_ = creationStampOf(on);
    life.connectionsThen_ = Attachment::latestConnectionNumber();
    life.nextAbove_ = on.nextTransactionAtConnect();
    if (life.created_)
        life.life_ = on.databaseLife();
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
    // Connected since: only in the life the administrator's line names, the one they were read under,
    // and only when the engine's numbers at that connect were past every number known here. The second
    // rule alone is no guarantee (a copy put back hands the numbers out again); it only ever sends a save
    // to the contents compare, for a copy put back without the administrator's step that this desk meets
    // before the copy's numbers have passed the ones read here.
    if (life_.isEmpty() || on.databaseLife() != life_)
        return false;
    const qint64 next = on.nextTransactionAtConnect();
    return next > 0 && next >= nextAbove_;
}

} // namespace orv::fb
