// A program the referrer-list kill test starts and kills: it loads the practice's referrer list through
// the complete component, adds referrers and stores the list, printing "loaded", "saving" and "saved".
// With --step it waits for a line on stdin after each line, so a test can kill it while the list is
// written.
//
//   storage_crash_referrers [--step] <database> <user> <password> <key prefix> <count>
#include "records/edcZuweiserAdr.h"
#include "storage/extdbKomplett.h"
#include "tests/storage/CrashProgram.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

using namespace orv;
using namespace orv::test;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = crash::start(app);
    if (args.size() != 5)
        return crash::usage(
            "usage: storage_crash_referrers [--step] <database> <user> <password> <prefix> <count>");
    TExtDBKomplett ext;
    crash::configure(ext, args.at(0), args.at(1), args.at(2));
    if (!crash::connect(ext))
        return 3;
    std::unique_ptr<TZuweiserAdressen> liste(ext.LoadZuweiserAdressen());
    if (!liste)
        return 4;
    crash::line(QStringLiteral("loaded %1").arg(liste->Count()));
    const int count = args.at(4).toInt();
    for (int i = 0; i < count; ++i) {
        auto a = std::make_unique<TZuweiserAdresse>();
        a->Surrogat = args.at(3) + QString::number(i);
        a->MatchCode = QStringLiteral("PRAXIS %1").arg(i);
        a->Ort = QStringLiteral("Ort %1").arg(i);
        a->Frei1 = QString(200, QLatin1Char('x'));
        a->Aktiv = true;
        liste->AddZuweiserAdresse(std::move(a));
    }
    crash::line(QStringLiteral("saving"));
    ext.SaveZuweiserAdressen(liste.get(), true);
    crash::line(QStringLiteral("saved"));
    return 0;
}
