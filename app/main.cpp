// The program: one main window on the clinical database, started once per program file name.
#include "app/fsmain.h"
#include "app/ShellStyle.h"
#include "app/TerminationSignals.h"
#include "controls/QtEditControls.h"
#include "controls/QtMessageService.h"
#include "controls/ShellLook.h"
#include "controls/XPrintLinePrinter.h"
#include "fb/EngineShutdown.h"
#include "platform/LocalTimeZone.h"
#include "platform/MessageService.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "ui/patient/edfConnect.h"
#include "ui/patient/edfmDBAkt.h"
#include "ui/patient/ExtDBWindows.h"
#include "ui/training/TrainingWindows.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

namespace {

// The main window until the program ends; the program's exit status.
int runMainWindow(QWidget*& mainWindow) {
    try {
        orv::TfmMain fmMain;
        mainWindow = &fmMain;
        const auto forgetWindow = qScopeGuard([&mainWindow] { mainWindow = nullptr; });
        QObject::connect(&fmMain, &orv::TfmMain::programEnd, qApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        if (fmMain.ShowMainForm()) {
            fmMain.show();
            // A first start creates the embedded default database here.
            QTimer::singleShot(0, &fmMain,
                               [&fmMain] { orv::runHandled([&fmMain] { fmMain.OpenDatabase(); }); });
        }
        // A request that came while the window was made must not be lost: the main loop would start as
        // if nothing had happened.
        if (orv::programEndRequested()) {
            return 0;
        }
        return QApplication::exec();
    } catch (const std::exception& e) {
        orv::showApplicationException(e);
    } catch (...) {
        orv::showMessage(QString(), QApplication::applicationName(), orv::MB_OK | orv::MB_ICONERROR);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so every thread made later leaves these signals to the program.
    orv::TerminationSignals::blockInThisThread();
    orv::keepLocalTimeZoneLoaded();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelkova"));
    orv::applyShellLook(app);
    orv::TerminationSignals terminationSignals;
    // Asked to end, the program is gone within two seconds at any moment of its work, except that a save,
    // update, delete, transfer or settings write it is in is let finish first (within 30 seconds; a
    // session manager waits 90).
    terminationSignals.endAtLatestAfter(orv::TerminationSignals::kProgramEndBoundMs,
                                        orv::TerminationSignals::kWriteEndBoundMs);
    orv::installGermanQtTranslations();
    orv::installQtMessageService();
    orv::installQtEditControlAccess();
    orv::installXPrintLinePrinter();
    orv::installExtDBWindows();
    orv::installTrainingWindows();
    orv::installConnectWindow();
    orv::installDBAktDialog();
    orv::RegisterLastProfilForUpdate();
    orv::RegisterPatTrKDat();
    orv::RegisterLastProfileSet();
    // A damaged settings file is set aside while the settings are read; the user hears of it once, in a
    // box shown from the event loop, not from inside the settings store.
    orv::installSettingsBoxes();
    // From the first moment: a request that arrives while the main window is being made (in the event
    // loop of a box or of the database selection) ends those windows and the program as well.
    QWidget* mainWindow = nullptr;
    QObject::connect(&terminationSignals, &orv::TerminationSignals::terminationRequested, &app,
                     [&mainWindow] { orv::endProgram(mainWindow); });
    const int status = runMainWindow(mainWindow);
    // The main window and with it every connection are gone.
    orv::fb::shutDownEngine(std::chrono::milliseconds(5000), status);
    return status;
}
