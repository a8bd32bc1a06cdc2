// A program the delete kill test starts and kills: it deletes an examination and then its patient
// (UntersuchungPatientLoeschen mode 2) through the complete component and prints every trace of the
// delete as a line, then "result <0|1>". With --step it waits for a line on stdin after each line, so a
// test can kill it at exactly that point.
//
//   storage_crash_delete [--step] <database> <user> <password> <examination key> <patient key>
#include "platform/DebugOutput.h"
#include "storage/extdbKomplett.h"
#include "tests/storage/CrashProgram.h"

#include <QCoreApplication>
#include <QStringList>

using namespace orv;
using namespace orv::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = crash::start(app);
    if (args.size() != 5)
        return crash::usage(
            "usage: storage_crash_delete [--step] <database> <user> <password> <exam> <patient>");
    TExtDBKomplett ext;
    crash::configure(ext, args.at(0), args.at(1), args.at(2));
    if (!crash::connect(ext))
        return 3;
    setDebugSink([](const QString& text) {
        if (text.startsWith(QLatin1String("UPL")) || text.startsWith(QLatin1String("UA:")))
            crash::line(text);
    });
    const bool ok = ext.UntersuchungPatientLoeschen(args.at(3), args.at(4), 2);
    setDebugSink({});
    crash::line(QStringLiteral("result %1").arg(ok ? 1 : 0));
    return ok ? 0 : 1;
}
