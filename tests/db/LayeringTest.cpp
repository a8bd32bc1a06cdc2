// Which units of the database layer may use which: the change check (RecordSnapshot) is handed the
// record's row and compares it; it reaches nothing of the record base, directly or through a header it
// includes, so that the two cannot grow into each other again.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace orv::layeringtest {
namespace {

// The project's headers a source reaches through its includes (quoted, project-relative), each with
// the chain of files that includes it.
QHash<QString, QString> reachedHeaders(const QString& source) {
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QHash<QString, QString> reached;
    QStringList pending = {source};
    reached.insert(source, source);
    while (!pending.isEmpty()) {
        const QString file = pending.takeFirst();
        QFile f(QStringLiteral(ORV_SOURCE_DIR "/") + file);
        if (!f.open(QIODevice::ReadOnly))
            continue; // not one of the project's files
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = include.globalMatch(text); m.hasNext();) {
            const QString header = m.next().captured(1);
            if (reached.contains(header))
                continue;
            reached.insert(header, reached.value(file) + QStringLiteral(" -> ") + header);
            pending << header;
        }
    }
    return reached;
}

TEST(Layering, ChangeCheckReachesNothingOfTheRecordBase) {
    for (const char* source : {"db/RecordSnapshot.h", "db/RecordSnapshot.cpp"}) {
        ASSERT_TRUE(QFile::exists(QStringLiteral(ORV_SOURCE_DIR "/") + QString::fromLatin1(source)))
            << source << " is not in " << ORV_SOURCE_DIR;
        const QHash<QString, QString> reached = reachedHeaders(QString::fromLatin1(source));
        EXPECT_FALSE(reached.contains(QStringLiteral("db/edcDBObject.h")))
            << reached.value(QStringLiteral("db/edcDBObject.h")).toStdString();
    }
}

} // namespace
} // namespace orv::layeringtest
