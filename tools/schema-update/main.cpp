// schema-update: brings a clinical database on a server to this release's schema as the login the caller
// names, with the update steps the program runs at a workstation's connect, and marks them done. Run by
// tools/create-server-database as the database's owner (SYSDBA), so that what the steps create belongs
// to the owner and to no login whose password a workstation keeps.
//
//   schema-update DATABASE
//
// DATABASE is the connection string ("host/port:/srv/zelkova.cdb"); the login comes from ISC_USER and
// ISC_PASSWORD, never from the command line (as isql takes it), the password in UTF-8. Exit code 0 when
// every step is marked done; 1 when a step failed or the marks could not be read (the cause on standard
// error); 2 for a bad command line.
#include "db/DatabaseLogin.h"
#include "db/eddmUpdate.h"
#include "fb/FbError.h"
#include "platform/MessageService.h"
#include "training/edcLastprofil.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <exception>

// The Firebird client library keeps process-wide allocations (the SRP login's big numbers, its character
// conversions) until exit; a sanitizer build's leak check would fail every run on them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\nleak:libtommath.so\nleak:libSrp.so\n";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        std::fputs("usage: schema-update DATABASE (login from ISC_USER and ISC_PASSWORD)\n", stderr);
        return 2;
    }
    const QString database = args.first();
    const orv::DatabaseLogin owner{qEnvironmentVariable("ISC_USER"), qEnvironmentVariable("ISC_PASSWORD"),
                                   QString()};
    if (owner.user.isEmpty() || owner.password.isEmpty()) {
        std::fputs("schema-update: ISC_USER and ISC_PASSWORD name no login\n", stderr);
        return 2;
    }
    orv::RegisterLastProfilForUpdate();
    try {
        orv::DatabaseMarks marks(database, owner);
        bool updated = false;
        {
            orv::TdmUpdate update(&marks);
            update.setMaintenanceLogin(owner);
            update.ibdbMDUpdate.setDatabaseName(database);
            updated = update.UpdateDatenbank(nullptr);
        }
        if (!updated || !marks.schemaCurrent()) {
            std::fprintf(stderr, "schema-update: the update of %s did not finish\n", qPrintable(database));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "schema-update: %s: %s\n", qPrintable(database), e.what());
        // For the administrator: the engine's own words beside the sentence staff would see.
        if (const auto* fbError = dynamic_cast<const orv::fb::FbError*>(&e);
            fbError != nullptr && !fbError->engineText().isEmpty())
            std::fprintf(stderr, "schema-update: %s\n", qPrintable(fbError->engineText()));
        return 1;
    }
    return 0;
}
