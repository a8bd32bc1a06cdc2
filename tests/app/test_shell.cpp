// The program shell: start switches and single instance of the main window, the version report in its
// three outputs, the information box and the pictures.
#include "app/DatenbankAuswahl.h"
#include "app/EVIKomp.h"
#include "app/fsabout.h"
#include "app/fsfmDB.h"
#include "app/fsmain.h"
#include "app/JpegImage.h"
#include "app/ShellFileEdit.h"
#include "app/TerminationSignals.h"
#include "controls/XPrinter.h"
#include "db/extdb.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/WriteInProgress.h"
#include "tests/app/ShellTestSupport.h"
#include "training/edcLastprofil.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QUuid>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace orv::test {
namespace {

// A program file of its own for each test, beside the test program in the build folder, so the report
// lands there and parallel test processes never share the instance guard.
class ModuleFile {
public:
    // Makes a path, not a file: the tests need the name for the instance guard and the report, and
    // nothing is created at the path itself. Twelve hex digits of a random UUID are enough to keep
    // processes running in parallel apart.
    ModuleFile()
        : path_(QCoreApplication::applicationDirPath() + QStringLiteral("/shell-") +
                QUuid::createUuid().toString(QUuid::Id128).left(12)) {}
    // Most tests write no report; removing a file that does not exist just returns false, so the
    // cleanup needs no check.
    ~ModuleFile() { QFile::remove(reportPath()); }
    const QString& path() const { return path_; }
    // Appending is enough because the generated name has no extension. For a program file with one
    // the report replaces it, ABC.EXE giving ABC.EVI.
    QString reportPath() const { return path_ + QStringLiteral(".EVI"); }
    // The bare file name is also the name of the single-instance mutex, so a test that takes a
    // NamedMutex with it plays the first running instance.
    QString fileName() const { return QFileInfo(path_).fileName(); }

private:
    QString path_;
};

// Builds one component row: the name padded to 30 columns, then version and date right-aligned in
// 15 each, 60 in all. The dashes that mark a nested component come in front of the padded name, so
// a row with one dash is 61 wide and its columns sit one further right. Padding does not cut, so a
// name over 30 characters would shift the columns too.
QString componentLine(int dashes, const QString& name, const QString& version, const QString& date) {
    return QString(dashes, QLatin1Char('-')) + name.leftJustified(30, QLatin1Char(' ')) +
           version.rightJustified(15, QLatin1Char(' ')) + date.rightJustified(15, QLatin1Char(' '));
}

// The report of the whole program, line by line without line ends. The first eight entries
// (indices 0 to 7) are the heading and the component rows start at index 8, which the width check
// in the /EVIF test relies on. The folder must be passed with its trailing slash. A changed
// component version or date has to be changed here as well.
QStringList expectedReport(const QString& programFile, const QString& folder) {
    const QString dashes(70, QLatin1Char('-'));
    return {
        QStringLiteral("Datei:       ") + programFile,
        QStringLiteral("Version:      2.00.004"),
        QStringLiteral("Datum:       08.05.2020"),
        QStringLiteral("Verzeichnis: ") + folder,
        dashes,
        QString(),
        QStringLiteral("Verwendete Komponenten:"),
        dashes,
        componentLine(0, QStringLiteral("EVI"), QStringLiteral("2.00.000"), QStringLiteral("09.04.2020")),
        componentLine(1, QStringLiteral("XPrint"), QStringLiteral("2.00.000"), QStringLiteral("09.04.2020")),
        componentLine(0, QStringLiteral("ExtDB"), QStringLiteral("4.00.019"), QStringLiteral("07.10.2022")),
        componentLine(1, QStringLiteral("EDTools"), QStringLiteral("1.07.000"), QStringLiteral("16.11.2001")),
        componentLine(1, QStringLiteral("XPrint"), QStringLiteral("2.00.000"), QStringLiteral("09.04.2020")),
        componentLine(1, QStringLiteral("ZipMaster"), QStringLiteral("1.12.002"),
                      QStringLiteral("19.01.2010")),
        componentLine(1, QStringLiteral("MyFloatSpinEdit"), QStringLiteral("2.00.000"),
                      QStringLiteral("09.04.2020")),
        componentLine(1, QStringLiteral("HRVCalculator"), QStringLiteral("2.00.000"),
                      QStringLiteral("09.04.2020")),
        componentLine(0, QStringLiteral("SignalFilter"), QStringLiteral("2.00.000"),
                      QStringLiteral("09.04.2020"))};
}

// A file that is missing and one that is empty both give an empty array, so a caller that expects
// content has to check for that first.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Extracts the text with the external pdftotext tool, keeping the column layout. The tool ends
// each page with a form feed, which the tests count as pages. If it is not installed or does not
// finish within 30 seconds the text comes back empty or cut short, and the caller's text checks
// fail rather than this function.
QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

using MainWindowTest = ShellTest;

// Writes the machine's settings file as an editor leaves it; returns its path.
QString writeMachineSettings(const QByteArray& content) {
    // The path is put together from the same two Registry functions the store offers, so the file
    // follows whatever configuration folder the fixture has set.
    const QString settings =
        Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine);
    // Opening a file for writing does not create its folder, and before the first settings are
    // stored that folder may not exist.
    QDir().mkpath(Registry::configFolder());
    // Opened without text mode, so CRLF line ends and NUL bytes reach the disk exactly as given.
    // The content is flushed when f goes out of scope, thus before the caller builds its window.
    QFile f(settings);
    // EXPECT instead of ASSERT because a fatal assertion returns without a value, which does not
    // compile in a function returning QString.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return settings;
}

// The switches run inside the TfmMain constructor, so the report is on disk as soon as the window
// object exists; no event loop is needed. The bytes are compared, not the lines, to hold the
// encoding and line ends as well.
TEST_F(MainWindowTest, EvifWritesTheExactReportBesideTheProgram) {
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova"), QStringLiteral("/EVIF")}, module.path());
    EXPECT_TRUE(fmMain.ShowMainForm());

    const QByteArray bytes = readFile(module.reportPath());
    // Stops here when no report was written; the comparison below would otherwise only print a
    // long difference against nothing.
    ASSERT_FALSE(bytes.isEmpty());
    const QStringList expected =
        expectedReport(module.fileName(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // join puts CRLF between the lines only, so one more is added: the last line of the report is
    // terminated too.
    EXPECT_EQ(bytes, (expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    // Skips the eight heading lines. Each row left is 60 characters wide, or 61 when it starts
    // with the dash of a nested component.
    for (const QString& line : expected.mid(8))
        EXPECT_EQ(line.size(), 60 + (line.startsWith(QLatin1Char('-')) ? 1 : 0)) << line.toStdString();
    EXPECT_EQ(boxes().count(), 0);
}

// The blank belongs to the version string itself and must reach the report component and the
// information box unchanged. The same test pins the layout of the main window.
TEST_F(MainWindowTest, ModuleVersionHasALeadingBlank) {
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    EXPECT_EQ(fmMain.ModuleVersion(), QStringLiteral(" 2.00.004"));
    // The date is held here in ISO form; the report and the information box show the same day as
    // 08.05.2020.
    EXPECT_EQ(fmMain.ModuleVersionDate(), QStringLiteral("2020-05-08"));
    EXPECT_EQ(fmMain.EVI()->asModuleVersion, QStringLiteral(" 2.00.004"));
    EXPECT_EQ(fmMain.size(), QSize(593, 450));
    // Both buttons start at x 400 and are 185 wide, so they end at 585 and leave a margin of 8 in
    // the window's 593.
    EXPECT_EQ(child<QWidget>(&fmMain, QStringLiteral("bbtnDB"))->geometry(), QRect(400, 8, 185, 25));
    EXPECT_EQ(child<QWidget>(&fmMain, QStringLiteral("btnInfo"))->geometry(), QRect(400, 216, 185, 25));
}

// The constructor finds the mutex taken, shows the hint and leaves the window hidden. The end of
// the program is asked for through a signal, not by leaving the constructor early.
TEST_F(MainWindowTest, SecondInstanceShowsTheHintAndEndsWithoutItsWindow) {
    ModuleFile module;
    // Must be taken before the window is built, as the constructor is what looks for another
    // instance. It stays held to the end of the test.
    NamedMutex firstInstance(module.fileName(), true);
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    // The spy can only be attached once the constructor is done, so programEnd has to come later,
    // out of the event loop. Emitted directly in the constructor it would be lost to this spy, and
    // to a program that connects to it at the same point.
    QSignalSpy end(&fmMain, &TfmMain::programEnd);

    ASSERT_EQ(boxes().count(), 1);
    EXPECT_EQ(boxes().last().text, QStringLiteral("Eine andere Instanz dieses Programmes läuft bereits!"));
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Hinweis"));
    // The flags also carry buttons and modality; the mask leaves just the icon to compare.
    EXPECT_EQ(boxes().last().flags & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_FALSE(fmMain.ShowMainForm());
    EXPECT_FALSE(fmMain.isVisible());
    // wait counts only emissions that happen while it runs, so ShowMainForm above must not emit
    // the signal itself.
    EXPECT_TRUE(end.wait(2000));
}

// Being the second instance stops the window, not the switches: the report is written although
// ShowMainForm says no.
TEST_F(MainWindowTest, SecondInstanceStillRunsItsSwitches) {
    ModuleFile module;
    NamedMutex firstInstance(module.fileName(), true);
    TfmMain fmMain({QStringLiteral("zelkova"), QStringLiteral("/EVIF")}, module.path());
    EXPECT_FALSE(fmMain.ShowMainForm());
    EXPECT_TRUE(QFile::exists(module.reportPath()));
}

// The guard goes by file name, so a held mutex whose name merely begins with this program's name
// must not match.
TEST_F(MainWindowTest, ACopyUnderAnotherNameIsNotBlocked) {
    ModuleFile module;
    NamedMutex otherProgram(module.fileName() + QStringLiteral("-other"), true);
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    EXPECT_TRUE(fmMain.ShowMainForm());
    EXPECT_EQ(boxes().count(), 0);
}

// Wrong case, and a trailing blank after the right spelling, each make a different argument. Such
// arguments are passed over silently: no report, no box, no request to end, and the window opens
// as usual.
TEST_F(MainWindowTest, SwitchesAreComparedExactly) {
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova"), QStringLiteral("/evis"), QStringLiteral("/evif"),
                    QStringLiteral("/EVIF "), QStringLiteral("/db")},
                   module.path());
    EXPECT_TRUE(fmMain.ShowMainForm());
    EXPECT_FALSE(fmMain.EndAfterCreate());
    EXPECT_FALSE(QFile::exists(module.reportPath()));
    EXPECT_EQ(boxes().count(), 0);
}

// Switches run in the order given. The viewer is modal inside the constructor, so the file is
// looked for from within the viewer's handler; checked after the constructor, its presence would
// say nothing about the order.
TEST_F(MainWindowTest, EvifThenEvisWritesTheFileFirstThenShowsTheViewer) {
    ModuleFile module;
    bool fileWhenShown = false;
    QStringList shownLines;
    // The handler has to be installed before the window is built, because the constructor does not
    // return until the viewer has been closed.
    const auto answer = onModal(QStringLiteral("fmEVI"), [&](QWidget* viewer) {
        fileWhenShown = QFile::exists(module.reportPath());
        // toPlainText separates the lines with a plain line feed and adds none at the end, so
        // splitting gives the same list the file test expects, without an empty last entry.
        shownLines =
            child<QPlainTextEdit>(viewer, QStringLiteral("memInfo"))->toPlainText().split(QLatin1Char('\n'));
        // Closing the viewer is what lets the constructor go on; without this click the test would
        // hang.
        clickButton(viewer, QStringLiteral("bbtnClose"));
    });
    TfmMain fmMain({QStringLiteral("zelkova"), QStringLiteral("/EVIF"), QStringLiteral("/EVIS")},
                   module.path());
    EXPECT_TRUE(fileWhenShown);
    EXPECT_EQ(shownLines,
              expectedReport(module.fileName(), QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    EXPECT_TRUE(fmMain.ShowMainForm());
}

// Without a printer /EVIP tells staff what is missing and what to do, and the other report switches run
// whichever comes first.
TEST_F(MainWindowTest, EvipWithoutAPrinterSaysSoAndEvifRunsInEitherOrder) {
    // The enumeration is replaced for the whole process, not for one printer object, so a machine
    // that does have printers behaves as if it had none.
    TXPrint::SetPrinterEnumeration([] { return 0; });
    // Restores the real enumeration on each way out, including the early return of a failed
    // ASSERT, so that later tests see the machine's printers again.
    const auto printers = qScopeGuard([] { TXPrint::SetPrinterEnumeration({}); });
    const QStringList orders[] = {{QStringLiteral("/EVIP"), QStringLiteral("/EVIF")},
                                  {QStringLiteral("/EVIF"), QStringLiteral("/EVIP")}};
    for (const QStringList& order : orders) {
        SCOPED_TRACE(order.join(QLatin1Char(' ')).toStdString());
        ModuleFile module;
        // Boxes are collected over the whole test. The second round starts with the box of the
        // first, so one more than before is expected, not one in all.
        const auto before = boxes().count();
        TfmMain fmMain(QStringList{QStringLiteral("zelkova")} + order, module.path());
        EXPECT_TRUE(fmMain.ShowMainForm());
        // Thirteen characters are the label "Datei:" and the blanks that pad it: enough to show
        // that a report was written, whichever switch came first.
        EXPECT_EQ(readFile(module.reportPath()).left(13), QByteArray("Datei:       "));
        ASSERT_EQ(boxes().count(), before + 1);
        const auto box = boxes().last();
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Es ist kein Drucker eingerichtet")))
            << box.text.toStdString();
        // The slash and EVIF are joined by U+2060, an invisible character that forbids a line
        // break there. A search for the plain text "/EVIF" would not find it.
        EXPECT_TRUE(box.text.contains(QStringLiteral("/\u2060EVIF in die Datei ") + module.reportPath()))
            << box.text.toStdString();
        EXPECT_EQ(box.caption, QStringLiteral("Hinweis"));
        EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONWARNING);
    }
}

// An error ends the handling of the switches, but not the program: the failure is told in a box
// and the main window still comes up.
TEST_F(MainWindowTest, AFailingSwitchStopsTheLaterOnesButTheWindowStays) {
    // The report file cannot be created in a folder that does not exist.
    const QString missing = dataFolder() + QStringLiteral("/missing/zelkova");
    bool viewerShown = false;
    TfmMain fmMain({QStringLiteral("zelkova"), QStringLiteral("/EVIF"), QStringLiteral("/DB")}, missing);
    viewerShown = QApplication::activeModalWidget() != nullptr;
    EXPECT_FALSE(viewerShown);
    ASSERT_EQ(boxes().count(), 1);
    // The box must name the file that could not be written.
    EXPECT_TRUE(boxes().last().text.contains(QStringLiteral("zelkova.EVI")));
    EXPECT_EQ(boxes().last().flags & MB_ICONMASK, MB_ICONERROR);
    // A /DB that had run would have asked the program to end, so false here shows that it was
    // skipped.
    EXPECT_FALSE(fmMain.EndAfterCreate());
    EXPECT_TRUE(fmMain.ShowMainForm());
}

// With /DB alone the program exists just for the selection: it opens in the constructor, and the
// program ends afterwards whichever button closed it.
TEST_F(MainWindowTest, DbOpensTheSelectionAndEndsWhetherConfirmedOrCancelled) {
    for (const QString& button : {QStringLiteral("bbtnOK"), QStringLiteral("bbtnAbbrechen")}) {
        SCOPED_TRACE(button.toStdString());
        ModuleFile module;
        int wizards = 0;
        const auto answer = onModal(QStringLiteral("fmDB"), [&](QWidget* wizard) {
            ++wizards;
            clickButton(wizard, button);
        });
        TfmMain fmMain({QStringLiteral("zelkova"), QStringLiteral("/DB")}, module.path());
        QSignalSpy end(&fmMain, &TfmMain::programEnd);
        // Already counted before any event loop runs here, which shows that the selection was
        // opened by the constructor itself.
        EXPECT_EQ(wizards, 1);
        EXPECT_TRUE(fmMain.EndAfterCreate());
        EXPECT_FALSE(fmMain.ShowMainForm());
        // The end is asked for later, through the event loop, since the spy exists only after the
        // constructor has returned.
        EXPECT_TRUE(end.wait(2000));
    }
}

// Follows a choice from the wizard's fields into the database component and from there into the
// stored settings. Server and port become one value: "praxis" with the port button gives
// "praxis/30500".
TEST_F(MainWindowTest, ConfirmedSelectionReachesTheDatabaseComponentAndItsSettings) {
    ModuleFile module;
    const auto answer = onModal(QStringLiteral("fmDB"), [](QWidget* wizard) {
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnOther"))->setChecked(true);
        wizard->findChild<QLineEdit*>(QStringLiteral("edServer"))->setText(QStringLiteral("praxis"));
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnPortOrvelle"))->setChecked(true);
        clickButton(wizard, QStringLiteral("bbtnOK"));
    });
    TfmMain fmMain({QStringLiteral("zelkova"), QStringLiteral("/DB")}, module.path());
    EXPECT_EQ(fmMain.ExtDB()->GetibpProtocol(), TCP);
    EXPECT_EQ(fmMain.ExtDB()->GetasServerName(), QStringLiteral("praxis/30500"));
    // The selection made by the switch is stored, but not connected; the program is about to end.
    EXPECT_FALSE(fmMain.ExtDB()->bAktiv);
    // A fresh Registry object is used so that the values come from the store and not from the
    // component just checked.
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(TExtDB::configKey()));
    EXPECT_EQ(reg.readString(QStringLiteral("ServerName")), QStringLiteral("praxis/30500"));
    // Compared with the plain number on purpose: 0 is what settings files carry for TCP, so a
    // change of the enumeration's values would show here.
    EXPECT_EQ(reg.readInteger(QStringLiteral("Protocol")), 0);
}

// Without any settings the component starts with the embedded protocol, and the wizard opened from
// the button must show just that, together with the default file.
TEST_F(MainWindowTest, FirstStartOffersThisComputersEmbeddedDatabase) {
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    EXPECT_EQ(fmMain.ExtDB()->GetibpProtocol(), Local);
    bool local = false;
    QString file;
    // The values are copied out while the wizard is open and compared afterwards; the wizard need
    // not outlive the click that opened it.
    const auto answer = onModal(QStringLiteral("fmDB"), [&](QWidget* wizard) {
        local = wizard->findChild<QRadioButton*>(QStringLiteral("rbtnLocal"))->isChecked();
        file = wizard->findChild<QLineEdit*>(QStringLiteral("fnedDBFile2Edit"))->text();
        clickButton(wizard, QStringLiteral("bbtnAbbrechen"));
    });
    clickButton(&fmMain, QStringLiteral("bbtnDB"));
    EXPECT_TRUE(local);
    EXPECT_EQ(file, TExtDB::defaultDBFile());
}

// Covers the path from a first start to a tested connection: OpenDatabase makes and connects the
// default database, the wizard tests it, and cancelling leaves the settings alone but the
// component disconnected.
TEST_F(MainWindowTest, ConnectionTestRunsOnTheFirstStartDatabase) {
    ModuleFile module;
    RegisterLastProfilForUpdate(); // as the program does at start
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    fmMain.OpenDatabase();
    ASSERT_TRUE(fmMain.ExtDB()->bAktiv);
    // Reads the label anew on each call, as its text is expected to change. A missing label gives
    // an empty text, so the check fails with a message instead of a crash.
    const auto shownState = [&fmMain] {
        const auto* label = child<QLabel>(&fmMain, QStringLiteral("lbDatenbank"));
        return label ? label->text() : QString();
    };
    EXPECT_TRUE(shownState().startsWith(QStringLiteral("Verbunden mit der Datenbank\n")))
        << shownState().toStdString();
    // Kept before the wizard opens, to show at the end that a test followed by Cancel does not
    // change the chosen file.
    const QString file = fmMain.ExtDB()->GetasDBFile();
    int state = -1;
    std::unique_ptr<QObject> answer;
    // The hook runs when the selection creates its wizard, before it is shown. The handler is
    // stored in the outer pointer because an object local to the hook would be gone by the time
    // the wizard opens.
    fmMain.DatenbankAuswahl()->OnWizardCreated = [&](TfmDB* wizard) {
        answer = onModal(QStringLiteral("fmDB"), [&](QWidget* w) {
            clickButton(w, QStringLiteral("bbtnTestconnect"));
            // Has to be read between the two clicks: the connection test sets the state, and
            // Cancel closes the wizard.
            state = static_cast<TfmDB*>(w)->nDBWizState();
            clickButton(w, QStringLiteral("bbtnAbbrechen"));
        });
        Q_UNUSED(wizard);
    };
    clickButton(&fmMain, QStringLiteral("bbtnDB"));
    // The container component gave the new database its further files: containers on this computer.
    EXPECT_EQ(state, 13);
    // The streamed part is evaluated only when the check fails, and then there is at least one box
    // for last() to return.
    EXPECT_EQ(boxes().count(), 0) << boxes().last().text.toStdString();
    EXPECT_EQ(fmMain.ExtDB()->GetibpProtocol(), Local);
    EXPECT_EQ(fmMain.ExtDB()->GetasDBFile(), file);
    EXPECT_FALSE(fmMain.ExtDB()->bAktiv) << "the container check leaves the component disconnected";
    EXPECT_EQ(shownState(), QStringLiteral("Keine Datenbank verbunden."));
}

// A database chosen in the running program is connected at once: the window names it instead of saying
// that none is connected until the next start.
TEST_F(MainWindowTest, DatabaseChosenWhileRunningIsConnectedAtOnce) {
    ModuleFile module;
    RegisterLastProfilForUpdate(); // as the program does at start
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    // The constructor does not connect; that is left to OpenDatabase, which this test does not
    // call. The connection seen below therefore comes from the selection.
    ASSERT_FALSE(fmMain.ExtDB()->bAktiv);
    const auto answer = onModal(QStringLiteral("fmDB"),
                                [](QWidget* wizard) { clickButton(wizard, QStringLiteral("bbtnOK")); });
    // The answer must be queued before the click, because the click returns only after the wizard
    // and its question have been dealt with.
    boxes().queueAnswer(IDYES); // taken without a connection test
    clickButton(&fmMain, QStringLiteral("bbtnDB"));
    EXPECT_TRUE(fmMain.ExtDB()->bAktiv);
    const auto* label = child<QLabel>(&fmMain, QStringLiteral("lbDatenbank"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Verbunden mit der Datenbank\n")))
        << label->text().toStdString();
}

// The later /DBFS takes back the end that /DB asked for. Its own selection is opened once the
// window is shown, so one wizard is counted after the constructor and two after show().
TEST_F(MainWindowTest, DbThenDbfsOpensTheSelectionTwiceAndKeepsTheWindow) {
    ModuleFile module;
    int wizards = 0;
    const auto answer = onModal(QStringLiteral("fmDB"), [&](QWidget* wizard) {
        ++wizards;
        clickButton(wizard, QStringLiteral("bbtnAbbrechen"));
    });
    TfmMain fmMain({QStringLiteral("zelkova"), QStringLiteral("/DB"), QStringLiteral("/DBFS")},
                   module.path());
    EXPECT_EQ(wizards, 1);
    EXPECT_FALSE(fmMain.EndAfterCreate());
    ASSERT_TRUE(fmMain.ShowMainForm());

    // The second selection needs an answer of its own, and it has to be in place before show()
    // brings that wizard up.
    const auto answerAgain = onModal(QStringLiteral("fmDB"), [&](QWidget* wizard) {
        ++wizards;
        clickButton(wizard, QStringLiteral("bbtnAbbrechen"));
    });
    fmMain.show();
    // Polls in steps of 10 ms for at most 5 seconds and leaves as soon as the second wizard has
    // been counted, so that a slow machine passes and a fast one does not wait.
    for (int i = 0; i < 500 && wizards < 2; ++i)
        QTest::qWait(10);
    EXPECT_EQ(wizards, 2);
    EXPECT_TRUE(fmMain.isVisible());
}

// Settings set aside as damaged leave the database unknown: the start says so in one box naming the
// settings file and offers the database selection at once; the confirmed choice is stored and connected,
// and no default database is made.
TEST_F(MainWindowTest, UnknownDatabaseIsToldAndTheConfirmedChoiceIsStoredAndConnected) {
    // A readable entry followed by 32 NUL bytes: the zeros make the file count as damaged although
    // the server name before them is intact.
    const QString settings = writeMachineSettings(
        QByteArray("[SOFTWARE\\Orvelle\\ExtDB]\n\"ServerName\"=\"praxisserver\"\n") + QByteArray(32, '\0'));
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    // Declared outside the hook so that the handler still exists when the wizard is shown; the
    // hook returns before that.
    std::unique_ptr<QObject> answer;
    int offered = 0;
    fmMain.DatenbankAuswahl()->OnWizardCreated = [&](TfmDB* wizard) {
        ++offered;
        // A server on this computer that refuses at once: the connect after the choice fails quickly.
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnOther"))->setChecked(true);
        wizard->findChild<QLineEdit*>(QStringLiteral("edServer"))->setText(QStringLiteral("127.0.0.1"));
        wizard->findChild<QRadioButton*>(QStringLiteral("rbtnPortCustom"))->setChecked(true);
        wizard->findChild<QLineEdit*>(QStringLiteral("edPortCustom"))->setText(QStringLiteral("1"));
        wizard->findChild<TShellFileEdit*>(QStringLiteral("fnedDBFile"))
            ->setText(QStringLiteral("/srv/praxis/zelkova.cdb"));
        answer =
            onModal(QStringLiteral("fmDB"), [](QWidget* w) { clickButton(w, QStringLiteral("bbtnOK")); });
    };
    fmMain.OpenDatabase();
    EXPECT_EQ(offered, 1);
    ASSERT_GE(boxes().count(), 1);
    // The first box is the one about the settings. Others follow in the same start, so last()
    // would return the refused connection.
    const QString told = boxes().boxes().first().text;
    EXPECT_TRUE(told.contains(settings)) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Datenbankverbindung ist daher unbekannt")))
        << told.toStdString();
    // The confirmed choice ends the unknown state even though connecting to it fails: from here on
    // the program knows which database is meant.
    EXPECT_TRUE(fmMain.ExtDB()->unknownDatabase().isEmpty());
    Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(TExtDB::configKey()));
    EXPECT_EQ(reg.readString(QStringLiteral("ServerName")), QStringLiteral("127.0.0.1/1"));
    EXPECT_EQ(reg.readInteger(QStringLiteral("Protocol")), 0);
    EXPECT_EQ(reg.readString(QStringLiteral("DBFile")), QStringLiteral("/srv/praxis/zelkova.cdb"));
    // The untested choice was asked for, then connected: the server's refusal is the box after those.
    EXPECT_FALSE(fmMain.ExtDB()->bAktiv);
    EXPECT_EQ(boxes().count(), 3);
    // The folder of the default database must not exist at all. An empty database made here could
    // be taken for the practice's own.
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/DB")));
}

// Staff can get out of the unknown state: the box says what to do; the selection starts from what the
// settings still say, "Reset" brings that back, "diesem Computer" fills in this computer's default
// database where no file is given; after "Abbrechen" the window and the information box say that no
// database is connected.
TEST_F(MainWindowTest, UnknownDatabaseSelectionStartsFromWhatTheSettingsStillSay) {
    // The fourth line is the damaged one: its name DBFile has no quotes, while the entries around
    // it are well formed. That is why the box names "Zeile 4" and why the wizard shows each value
    // except the database file.
    writeMachineSettings(
        "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver/30500\"\r\n\"Protocol\"=int:0\r\n"
        "DBFile=/daten/zelkova.cdb\r\n\"UNCDBFile\"=\"/mnt/praxis/zelkova.cdb\"\r\n"
        "\"asRawFilePath\"=\"/mnt/praxis/RAW/\"\r\n");
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    std::unique_ptr<QObject> answer;
    QStringList seen;
    fmMain.DatenbankAuswahl()->OnWizardCreated = [&](TfmDB*) {
        answer = onModal(QStringLiteral("fmDB"), [&](QWidget* w) {
            auto* server = child<QLineEdit>(w, QStringLiteral("edServer"));
            auto* file = child<TShellFileEdit>(w, QStringLiteral("fnedDBFile"));
            auto* unc = child<TShellFileEdit>(w, QStringLiteral("fnedUNCDBName"));
            // Puts the state of the wizard into six texts in a fixed order: computer, server,
            // port, database file, UNC file and raw data folder. An empty field stays visible as
            // two bars next to each other.
            const auto fields = [&] {
                return QStringList{child<QRadioButton>(w, QStringLiteral("rbtnOther"))->isChecked()
                                       ? QStringLiteral("anderer Computer")
                                       : QStringLiteral("dieser Computer"),
                                   server->text(),
                                   child<QRadioButton>(w, QStringLiteral("rbtnPortOrvelle"))->isChecked()
                                       ? QStringLiteral("30500")
                                       : QStringLiteral("anderer Port"),
                                   file->text(),
                                   unc->text(),
                                   child<TShellFileEdit>(w, QStringLiteral("dredRawFilePath"))->text()};
            };
            // Taken before anything is touched: what the selection starts from.
            seen << fields().join(QLatin1Char('|'));
            // Two fields are changed first, so that an equal second entry proves that Reset
            // restored them and not that nothing had happened.
            server->setText(QStringLiteral("anderer"));
            unc->setText(QStringLiteral("/anders.cdb"));
            clickButton(w, QStringLiteral("bbtnReset"));
            seen << fields().join(QLatin1Char('|'));
            // click() and not setChecked(), so that the button reacts as it does to a user, with
            // its clicked signal too.
            child<QRadioButton>(w, QStringLiteral("rbtnLocal"))->click();
            seen << file->text() + QLatin1Char('|') + unc->text();
            clickButton(w, QStringLiteral("bbtnAbbrechen"));
        });
    };
    fmMain.show();
    fmMain.OpenDatabase();
    // The empty place between "30500" and the UNC path is the database file whose line could not
    // be read. The remaining values come from the settings file.
    const QString read =
        QStringLiteral("anderer Computer|praxisserver|30500||/mnt/praxis/zelkova.cdb|/mnt/praxis/RAW/");
    // "Diesem Computer": this computer's database in both file fields, not the practice's workstation path.
    EXPECT_EQ(seen, (QStringList{read, read,
                                 dataFolder() + QStringLiteral("/DB/zelkova.cdb|") + dataFolder() +
                                     QStringLiteral("/DB/zelkova.cdb")}));
    ASSERT_EQ(boxes().count(), 1);
    const QString told = boxes().last().text;
    EXPECT_TRUE(told.contains(QStringLiteral("Zeile 4"))) << told.toStdString();
    EXPECT_TRUE(
        told.contains(QStringLiteral("informieren Sie die Person, die die Computer Ihrer Praxis betreut")))
        << told.toStdString();
    // Staff must learn that nothing was lost: the file named in the box still holds the old
    // settings.
    EXPECT_TRUE(told.contains(QStringLiteral("enthält weiterhin die bisherigen Einstellungen")))
        << told.toStdString();

    EXPECT_FALSE(fmMain.ExtDB()->bAktiv);
    const auto* shown = child<QLabel>(&fmMain, QStringLiteral("lbDatenbank"));
    EXPECT_TRUE(shown && shown->text().startsWith(QStringLiteral(
                             "Keine Datenbank verbunden: Die Datenbankverbindung ist unbekannt.")));
    QString info;
    const auto infoAnswer = onModal(QStringLiteral("fmFSInfo"), [&](QWidget* box) {
        // If the label is missing, info stays empty and the check after the click fails, without
        // touching a null pointer.
        if (const auto* label = child<QLabel>(box, QStringLiteral("lbDatenbank")))
            info = label->text();
        // Closes the modal box; until then the click that opened it does not return.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    clickButton(&fmMain, QStringLiteral("btnInfo"));
    EXPECT_TRUE(info.startsWith(QStringLiteral("Keine Datenbank verbunden"))) << info.toStdString();
    // Looking at the selection and cancelling it must not create a database either.
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/DB")));
}

// The label joins the version, leading blank included, with the date in German order, so
// 2020-05-08 appears as 08.05.2020.
TEST_F(MainWindowTest, InfoButtonShowsTheInformationBoxModally) {
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    QString version;
    const auto answer = onModal(QStringLiteral("fmFSInfo"), [&](QWidget* box) {
        version = child<QLabel>(box, QStringLiteral("lbVersion"))->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    clickButton(&fmMain, QStringLiteral("btnInfo"));
    EXPECT_EQ(version, QStringLiteral(" 2.00.004 (08.05.2020)"));
}

TEST_F(MainWindowTest, CaptionKeyClicksTheButton) {
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    fmMain.show();
    fmMain.activateWindow();
    // Qt matches shortcuts against the active window. A key sent before the window is active would
    // be dropped, so the test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fmMain));
    bool shown = false;
    const auto answer = onModal(QStringLiteral("fmFSInfo"), [&](QWidget* box) {
        shown = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(&fmMain, Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(shown);
    // The ampersand is kept in the label's text; it marks the letter that serves as the access key
    // and is not shown as such.
    EXPECT_EQ(child<QLabel>(&fmMain, QStringLiteral("lbSuper"))->text(), QStringLiteral("&Datenbank ..."));
}

// --- version report ----------------------------------------------------------------------------------

using VersionReportTest = ShellTest;

// With no OnDatenSammeln handler set there are no rows of a host program, which leaves the eight
// heading lines and two more. The program path need not exist, as only its text is taken apart.
TEST_F(VersionReportTest, WithoutHostLinesTheReportHasTenLines) {
    TEVI evi(nullptr, QStringLiteral("/opt/praxis/ABC.EXE"));
    evi.DatenSammeln();
    // Fatal, because the checks below read lines by index.
    ASSERT_EQ(evi.Lines().size(), 10);
    EXPECT_EQ(evi.Lines().at(0), QStringLiteral("Datei:       ABC.EXE"));
    EXPECT_EQ(evi.Lines().at(3), QStringLiteral("Verzeichnis: /opt/praxis/"));
    // The extension is replaced, not added to: ABC.EXE becomes ABC.EVI, and the full path keeps
    // the program's folder.
    EXPECT_EQ(evi.ReportFile(), QStringLiteral("ABC.EVI"));
    EXPECT_EQ(evi.ReportPath(), QStringLiteral("/opt/praxis/ABC.EVI"));
}

TEST_F(VersionReportTest, PrintsTheReportThroughThePrinterWrapper) {
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("evi.pdf"));
    // Sends the output to a file before printing starts, so that the test needs no printer and can
    // read back what was printed.
    fmMain.EVI()->Printer()->SetPdfFileName(pdf);
    fmMain.EVIInfo(eviPrinter);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Verwendete Komponenten:")));
    EXPECT_TRUE(text.contains(QStringLiteral("Version:      2.00.004")));
    // The dash in "-HRVCalculator" is part of the printed row; finding it shows that the nesting
    // survives on paper.
    for (const QString& name :
         {QStringLiteral("ExtDB"), QStringLiteral("-HRVCalculator"), QStringLiteral("SignalFilter")})
        EXPECT_TRUE(text.contains(name)) << name.toStdString();
    // One form feed for each page, so one means that the whole report fits on a single page.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1) << "one page";
}

// The handler adds 150 rows, more than a page holds. The first and the last of them must both be
// in the print, so nothing is lost at either end.
TEST_F(VersionReportTest, ALongReportGoesOnOverFurtherPages) {
    TEVI evi(nullptr, QStringLiteral("/opt/praxis/zelkova"));
    evi.OnDatenSammeln = [](QObject*, QStringList* lines) {
        for (int i = 1; i <= 150; ++i)
            lines->append(QStringLiteral("Zeile %1").arg(i));
    };
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("long.pdf"));
    evi.Printer()->SetPdfFileName(pdf);
    evi.Info(eviPrinter);
    const QString text = pdfText(pdf);
    // A lower limit only, because the number of rows on a page depends on the fonts of the
    // machine.
    EXPECT_GE(text.count(QLatin1Char('\f')), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("Zeile 150")));
    // The line feed is part of the search: without it "Zeile 10" or "Zeile 150" would satisfy the
    // check as well.
    EXPECT_TRUE(text.contains(QStringLiteral("Zeile 1\n")));
}

// The box wraps its text at the width it gets; the switch it names stays whole at every width, so that
// staff read "/EVIF" and not "/" at one line's end and "EVIF" at the next.
TEST_F(VersionReportTest, NoPrinterBoxKeepsTheSwitchWholeWhereverItWraps) {
    TXPrint::SetPrinterEnumeration([] { return 0; });
    const auto printers = qScopeGuard([] { TXPrint::SetPrinterEnumeration({}); });
    TEVI evi(nullptr, QStringLiteral("/opt/praxis/zelkova"));
    evi.Info(eviPrinter);
    ASSERT_EQ(boxes().count(), 1);
    QString paragraph;
    // The box has several paragraphs, and each wraps by itself, so only the one that names the
    // switch is laid out below.
    for (const QString& p : boxes().last().text.split(QLatin1Char('\n')))
        if (p.contains(QStringLiteral("EVIF")))
            paragraph = p;
    ASSERT_FALSE(paragraph.isEmpty());
    // Index of the character before the E, which may be the slash or the invisible joiner. With
    // the joiner and the slash at n, this is n+1 and the F is at n+5, that is slash + 4 in either
    // case.
    const int slash = int(paragraph.indexOf(QStringLiteral("EVIF"))) - 1;
    // Searches backwards from that character. It finds the slash at n whether or not a joiner
    // stands between it and the E.
    const int switchStart = int(paragraph.lastIndexOf(QLatin1Char('/'), slash));
    ASSERT_GE(switchStart, 0);
    for (const QFont& font : {QApplication::font(), QFont(QStringLiteral("DejaVu Serif"), 14)}) {
        int wrapped = 0;
        // Each width from 40 to 900 is tried, because a wrong break shows only at the few widths
        // where the line end falls inside the switch.
        for (int width = 40; width <= 900; ++width) {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            // createLine returns an invalid line once the text is used up. Each line gets the same
            // width, as in a box of that size.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(width);
            layout.endLayout();
            wrapped += layout.lineCount() > 1 ? 1 : 0;
            // The slash and the F must lie on the same line; if the ends are together, so is all
            // between them.
            const int first = layout.lineForTextPosition(switchStart).lineNumber();
            const int last = layout.lineForTextPosition(slash + 4).lineNumber();
            EXPECT_EQ(first, last) << "width " << width << ": " << paragraph.toStdString();
            // One bad width is enough; going on would repeat nearly the same message for many
            // others.
            if (first != last)
                break;
        }
        // Guards the check itself: if the paragraph hardly wrapped at these widths, the switch
        // would be whole without anything holding it together.
        EXPECT_GT(wrapped, 100);
        // Whatever keeps it whole takes no room: the switch reads as typed.
        EXPECT_EQ(QFontMetrics(font).horizontalAdvance(paragraph.mid(switchStart, slash + 5 - switchStart)),
                  QFontMetrics(font).horizontalAdvance(QStringLiteral("/EVIF")));
    }
}

// Two places run into the missing printer: printing the report, which warns and names the way out,
// and the printer setup in the viewer, which reports an error. Neither may throw.
TEST_F(VersionReportTest, WithoutAPrinterPrintingAndSetupSaySo) {
    TXPrint::SetPrinterEnumeration([] { return 0; });
    {
        TEVI evi(nullptr, QStringLiteral("/opt/praxis/zelkova"));
        EXPECT_NO_THROW(evi.Info(eviPrinter));
        ASSERT_EQ(boxes().count(), 1);
        EXPECT_EQ(
            boxes().last().text,
            QStringLiteral("Es ist kein Drucker eingerichtet; der Versionsbericht wird nicht gedruckt.\n"
                           "Bitte lassen Sie einen Drucker einrichten, oder schreiben Sie den Bericht mit "
                           "/\u2060EVIF in die Datei /opt/praxis/zelkova.EVI."));
        EXPECT_EQ(boxes().last().caption, QStringLiteral("Hinweis"));

        const auto answer = onModal(QStringLiteral("fmEVI"), [&](QWidget* viewer) {
            // The setup button brings up the second box and leaves the viewer open, so it still
            // has to be closed before Info returns.
            clickButton(viewer, QStringLiteral("bbtnDruckerEinrichten"));
            clickButton(viewer, QStringLiteral("bbtnClose"));
        });
        evi.Info(eviScreen);
    }
    TXPrint::SetPrinterEnumeration({});
    ASSERT_EQ(boxes().count(), 2);
    EXPECT_EQ(boxes().last().text, QStringLiteral("Keine Drucker installiert!"));
    EXPECT_EQ(boxes().last().caption, QStringLiteral("Hinweis"));
    EXPECT_EQ(boxes().last().flags & MB_ICONMASK, MB_ICONERROR);
    // Icon and modality are separate parts of the same flags, each compared under its own mask.
    EXPECT_EQ(boxes().last().flags & MB_MODEMASK, MB_TASKMODAL);
}

// The viewer must close on Enter by itself: no other button is clicked, and Info returns only when
// it has closed.
TEST_F(VersionReportTest, ViewerFileButtonWritesTheReportAndEnterCloses) {
    ModuleFile module;
    TEVI evi(nullptr, module.path());
    const auto answer = onModal(QStringLiteral("fmEVI"), [&](QWidget* viewer) {
        EXPECT_EQ(viewer->size(), QSize(607, 343));
        clickButton(viewer, QStringLiteral("bbtnFile"));
        QTest::keyClick(viewer, Qt::Key_Return);
    });
    evi.Info(eviScreen);
    EXPECT_TRUE(QFile::exists(module.reportPath()));
    EXPECT_EQ(boxes().count(), 0);
}

// --- information box ---------------------------------------------------------------------------------

class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // The addresses received, in order, so that a test can check their number as well as the
    // address.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name through the meta-object, so it has to stay a slot
    // called "open" with one QUrl, or the text passed to setUrlHandler must change with it.
    void open(const QUrl& url) { urls.append(url); }
};

TEST(InformationBoxTest, ShowsVersionTextsAndOnlyTheMakerBlock) {
    TfmFSInfo box;
    // Shown first because a child of a hidden window counts as not visible: the two checks for
    // true would fail and those for false would prove nothing.
    box.show();
    EXPECT_EQ(child<QLabel>(&box, QStringLiteral("lbVersion"))->text(),
              QStringLiteral(" 2.00.004 (08.05.2020)"));
    EXPECT_EQ(child<QLabel>(&box, QStringLiteral("lbTitel"))->text(), QStringLiteral("Zelkova"));
    EXPECT_FALSE(child<QLabel>(&box, QStringLiteral("lbAutor"))->text().isEmpty());
    EXPECT_TRUE(child<QLabel>(&box, QStringLiteral("lbURLH"))->isVisible());
    EXPECT_TRUE(child<QLabel>(&box, QStringLiteral("imgLogoH"))->isVisible());
    // These parts exist in the box and are merely hidden; child() has to find them for isVisible
    // to be asked.
    for (const QString& name :
         {QStringLiteral("lbURLD"), QStringLiteral("lbAdresseD"), QStringLiteral("imgLogoD"),
          QStringLiteral("imVarloLogo"), QStringLiteral("lbDistributor"), QStringLiteral("lbManufactured"),
          QStringLiteral("Panel2")})
        EXPECT_FALSE(child<QWidget>(&box, name)->isVisible()) << name.toStdString();
    EXPECT_EQ(box.size(), QSize(334, 403));
    EXPECT_FALSE(child<QLabel>(&box, QStringLiteral("ProgramIcon"))->pixmap().isNull());
}

// The link changes colour while the mouse is over it. The way back to white is triggered by a move
// over the panel around it, which the test therefore sends to the panel and not to the link.
TEST(InformationBoxTest, MakerLinkTurnsBackToWhiteOnThePanel) {
    TfmFSInfo box;
    box.show();
    auto* link = child<QLabel>(&box, QStringLiteral("lbURLH"));
    // Reads the palette on each call, so the same helper shows the colour after either event.
    auto colour = [link] { return tcolorFromColor(link->palette().color(QPalette::WindowText)); };
    QMouseEvent overLink(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
    // Delivered directly and handled before sendEvent returns, so the real mouse pointer plays no
    // part and no waiting is needed.
    QApplication::sendEvent(link, &overLink);
    EXPECT_EQ(colour(), TColor(15116549));
    QMouseEvent overPanel(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
    QApplication::sendEvent(child<QWidget>(&box, QStringLiteral("Panel1")), &overPanel);
    EXPECT_EQ(colour(), clWhite);
}

TEST(InformationBoxTest, LinkOpensWithTheDesktopHandlerAndEscapeClosesLikeOk) {
    LinkCatcher catcher;
    // Catches the link in this process instead of starting a browser. The handler covers the https
    // scheme alone, so the link's text must be such an address.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    TfmFSInfo box;
    box.show();
    auto* link = child<QLabel>(&box, QStringLiteral("lbURLH"));
    QTest::mouseClick(link, Qt::LeftButton);
    // Taken back right after the click and before the first ASSERT: an early return would
    // otherwise leave the process with a handler pointing to a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first(), QUrl(link->text()));

    QTest::keyClick(&box, Qt::Key_Escape);
    // A QDialog rejects on Escape by default; this box has just an OK to give, so Escape must
    // count as accepted.
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
}

// --- windows as pictures -----------------------------------------------------------------------------

// The windows render at their sizes. With ORV_SHELL_PNG_DIR set they are also saved as pictures (run
// under Xvfb with QT_QPA_PLATFORM=xcb to look at them).
TEST_F(MainWindowTest, WindowsRenderAtTheirSizes) {
    ModuleFile module;
    TfmMain fmMain({QStringLiteral("zelkova")}, module.path());
    fmMain.show();
    TfmFSInfo info(&fmMain);
    info.show();
    TfmDB wizard;
    // The fields are filled before the wizard is shown, so the picture has realistic content and
    // not an empty page.
    wizard.SetDBInfo(Local, QStringLiteral("localhost"), QStringLiteral("ws1"),
                     dataFolder() + QStringLiteral("/DB/zelkova.cdb"),
                     dataFolder() + QStringLiteral("/DB/zelkova.cdb"),
                     dataFolder() + QStringLiteral("/DB/RAW/"), true, false);
    wizard.show();
    // Lets the event loop handle the pending show and layout events before the windows are
    // grabbed.
    QTest::qWait(50);
    const QString dir = qEnvironmentVariable("ORV_SHELL_PNG_DIR");
    // The first two windows have fixed sizes to meet. The wizard is compared with its own current
    // size, so for it the test shows only that the picture matches the window.
    const struct {
        QWidget* window;
        QSize size;
        const char* file;
    } windows[] = {{&fmMain, QSize(593, 450), "fmMain.png"},
                   {&info, QSize(334, 403), "fmFSInfo.png"},
                   {&wizard, wizard.size(), "fmDB.png"}};
    for (const auto& w : windows) {
        const QPixmap picture = w.window->grab();
        // A grabbed picture is measured in device pixels. On a display with ratio 2 the main
        // window gives 1186 x 900, and dividing by the ratio brings back 593 x 450.
        EXPECT_EQ(picture.size() / picture.devicePixelRatio(), w.size) << w.file;
        if (!dir.isEmpty()) {
            // Saving does not create the folder, so the one named in the variable must exist, or
            // the test fails here.
            EXPECT_TRUE(picture.save(QDir(dir).filePath(QString::fromLatin1(w.file))));
        }
    }
}

// --- end of session ---------------------------------------------------------------------------------

TEST(TerminationSignalsTest, StopRequestsArriveOnTheMainThread) {
    TerminationSignals stopRequests;
    QSignalSpy spy(&stopRequests, &TerminationSignals::terminationRequested);
    stopRequests.deliverForTesting(SIGTERM);
    // The request is passed on through the main thread's event loop, so the signal arrives during
    // this wait and not within the delivering call.
    ASSERT_TRUE(spy.wait(2000));
    // takeFirst also removes the entry, so the same line after the next request reads SIGHUP and
    // not the first signal again.
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), SIGTERM);
    stopRequests.deliverForTesting(SIGHUP);
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), SIGHUP);
}

// A write that closes shortly before the bound runs out gives the program's normal end the whole bound
// from the close on: under load the end after a save that just made it took longer than the rest of the
// first bound and was forced (exit status 124) though nothing was left open.
TEST(TerminationSignalsTest, AWriteClosingJustBeforeTheBoundGivesTheNormalEndItsBoundFromTheClose) {
    // Makes the child start the test program afresh and not continue as a bare fork, which matters
    // for code that uses threads. It has to be set before EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process whose exit status is the result. The request comes at 0
    // ms, the write closes at 700 and the end follows at about 1300. Counted from the request, the
    // bound of 1000 ms would have forced the end at 1000; counted from the close it runs to 1700,
    // so the child leaves with 0. _Exit skips destructors, so nothing but the bound can interfere.
    EXPECT_EXIT(
        {
            TerminationSignals stopRequests;
            stopRequests.endAtLatestAfter(1000, TerminationSignals::kWriteEndBoundMs);
            {
                WriteInProgress save;
                stopRequests.deliverForTesting(SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
            }
            // The normal end after the commit: past the first bound, well within a second of the close.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- pictures ----------------------------------------------------------------------------------------

TEST(JpegTest, StoredPicturesDecodeAndGarbageDoesNot) {
    const QImage icon = loadJpegResource(QStringLiteral(":/images/program-icon.jpg"));
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_EQ(loadJpegResource(QStringLiteral(":/images/maker-logo.jpg")).size(), QSize(150, 56));
    EXPECT_TRUE(decodeJpeg(QByteArray("not a picture")).isNull());
    // Starts from a picture known to decode, so that the cut alone can be the reason for the
    // failure.
    QByteArray truncated = encodeJpeg(icon);
    // Forty bytes cannot hold even one 64-entry quantisation table, so no picture data is left.
    // The result must be a null image, not a partly filled one.
    truncated.truncate(40);
    EXPECT_TRUE(decodeJpeg(truncated).isNull());
}

TEST(JpegTest, EncodedPictureDecodesToTheSameColours) {
    QImage image(16, 8, QImage::Format_RGB888);
    // A single colour has no edges, so compression cannot smear neighbouring colours into the
    // pixel checked below.
    image.fill(QColor(200, 40, 30));
    const QImage back = decodeJpeg(encodeJpeg(image, 95));
    ASSERT_EQ(back.size(), image.size());
    const QColor c = back.pixelColor(8, 4);
    // JPEG is lossy even at quality 95: converting and quantising the colours may shift each
    // channel a little, so up to 4 steps are accepted. Swapped red and blue channels would differ
    // by 170 and fail.
    EXPECT_NEAR(c.red(), 200, 4);
    EXPECT_NEAR(c.green(), 40, 4);
    EXPECT_NEAR(c.blue(), 30, 4);
}

} // namespace
} // namespace orv::test

#include "test_shell.moc"
