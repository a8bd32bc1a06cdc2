/*
 * Checks the platform layer's message boxes, debug output, string table, system queries and write
 * tracking. The message tests swap in a recorder by constructing it, so boxes opened through the
 * free functions land in a list and get a scripted or default answer. The swapped service and the
 * program-end flag are shared by the whole process; scopes and an explicit reset put them back
 * before the next test runs. The write tracking is tested across two threads.
 */
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/OsQueries.h"
#include "platform/StringTable.h"
#include "platform/WriteInProgress.h"
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

TEST(MessageService, ErrorAndHintBoxesCarryTheirCaptionsAndAreTaskModal) {
    // Constructing the recorder installs it as the current service. It is not passed to showError
    // or showHint, so it has to exist before they are called.
    orv::RecordingMessageService boxes;
    orv::showError("Verbindung fehlgeschlagen");
    orv::showHint("Bitte warten");
    ASSERT_EQ(boxes.count(), 2);
    const auto shown = boxes.boxes();
    EXPECT_EQ(shown[0].caption, "Fehler");
    EXPECT_EQ(shown[0].text, "Verbindung fehlgeschlagen");
    // Icon, buttons and modality share one flags integer, so each is masked out before it is
    // compared.
    EXPECT_EQ(shown[0].flags & orv::MB_ICONMASK, orv::MB_ICONERROR);
    EXPECT_EQ(shown[0].flags & orv::MB_MODEMASK, orv::MB_TASKMODAL);
    EXPECT_EQ(shown[1].caption, "Hinweis");
    EXPECT_EQ(shown[1].flags & orv::MB_MODEMASK, orv::MB_TASKMODAL);
}

TEST(MessageService, RecorderAnswersFromItsQueueThenWithTheDefaultButton) {
    orv::RecordingMessageService boxes;
    // One queued answer serves one box: the first call uses up IDNO, the second finds the queue
    // empty and falls back to the first button, IDYES, and the third falls back to its second
    // button, IDNO.
    boxes.queueAnswer(orv::IDNO);
    EXPECT_EQ(orv::showMessage("?", "Frage", orv::MB_YESNO), orv::IDNO);
    EXPECT_EQ(orv::showMessage("?", "Frage", orv::MB_YESNO), orv::IDYES);
    EXPECT_EQ(orv::showMessage("?", "Frage", orv::MB_YESNO | orv::MB_DEFBUTTON2), orv::IDNO);
    EXPECT_EQ(boxes.last().caption, "Frage");
}

TEST(MessageService, DefaultButtonOfEveryButtonSet) {
    struct Case {
        int flags;
        int result;
    };
    const Case cases[] = {
        {orv::MB_OK, orv::IDOK},
        {orv::MB_OKCANCEL | orv::MB_DEFBUTTON2, orv::IDCANCEL},
        {orv::MB_ABORTRETRYIGNORE | orv::MB_DEFBUTTON3, orv::IDIGNORE},
        {orv::MB_YESNOCANCEL | orv::MB_DEFBUTTON3, orv::IDCANCEL},
        {orv::MB_RETRYCANCEL, orv::IDRETRY},
        {orv::MB_YESNO | orv::MB_DEFBUTTON3, orv::IDYES}, // no third button: the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(orv::defaultMessageResult(c.flags), c.result) << c.flags;
}

TEST(MessageService, WhileTheProgramEndsNoBoxIsShownAndEachAnswersItsCancelButton) {
    orv::RecordingMessageService boxes;
    orv::DebugOutputCapture capture;
    // The end request holds for the process, not for this test. Only EXPECT checks stand between
    // here and the reset, so a failing case cannot skip it.
    orv::requestProgramEnd();
    struct Case {
        int flags;
        int result;
    };
    // The default button plays no part here: abort/retry/ignore with button 2 preset answers
    // IDABORT, not IDRETRY, and yes/no answers IDNO although its default is IDYES. A box with OK
    // alone has just IDOK to give.
    const Case cases[] = {
        {orv::MB_OK | orv::MB_ICONERROR, orv::IDOK},
        {orv::MB_OKCANCEL, orv::IDCANCEL},
        {orv::MB_ABORTRETRYIGNORE | orv::MB_DEFBUTTON2, orv::IDABORT},
        {orv::MB_YESNOCANCEL, orv::IDCANCEL},
        {orv::MB_YESNO, orv::IDNO},
        {orv::MB_RETRYCANCEL, orv::IDCANCEL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orv::showMessage("Aktualisierung fehlgeschlagen", "Fehler", c.flags), c.result) << c.flags;
    orv::resetProgramEndForTesting();
    EXPECT_EQ(boxes.count(), 0);
    // The texts are not lost: each one is in the debug output.
    ASSERT_EQ(capture.texts().size(), 6);
    EXPECT_TRUE(capture.texts().first().contains("Aktualisierung fehlgeschlagen"));
    // After the reset a box reaches the recorder again, so the count goes from 0 to 1.
    orv::showHint("danach");
    EXPECT_EQ(boxes.count(), 1);
}

TEST(MessageService, RecorderRestoresThePreviousServiceWhenItEnds) {
    orv::RecordingMessageService outer;
    {
        // The inner recorder takes over until its block closes. The outer one ends with a count of
        // 1, so "innen" did not reach it.
        orv::RecordingMessageService inner;
        orv::showHint("innen");
        EXPECT_EQ(inner.count(), 1);
    }
    orv::showHint("aussen");
    EXPECT_EQ(outer.count(), 1);
    EXPECT_EQ(outer.last().text, "aussen");
}

TEST(DebugOutput, CaptureCollectsTexts) {
    orv::DebugOutputCapture capture;
    orv::debugOutput("eins");
    orv::debugOutput("zwei");
    EXPECT_EQ(capture.texts(), (QStringList{"eins", "zwei"}));
}

TEST(StringTable, FileFormatKeepsTextsExactlyAndReportsBrokenLines) {
    QStringList problems;
    // Only the first equals sign splits a line, so text 200 keeps its second one and its outer
    // blanks. The two problems are the line without an equals sign and the repeated 15101, whose
    // first text stays.
    const auto table = orv::strings::parseStringFile("# Kommentar\n"
                                                     "15101=Fehler\r\n"
                                                     "\n"
                                                     "200= mit Blanks = und Gleich \n"
                                                     "kaputt\n"
                                                     "15101=doppelt\n"
                                                     "300=\n",
                                                     &problems);
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value(15101), "Fehler");
    EXPECT_EQ(table.value(200), " mit Blanks = und Gleich ");
    // A missing number would also give an empty value here; the table size of 3 shows that 300 is
    // really stored.
    EXPECT_EQ(table.value(300), "");
    EXPECT_EQ(problems.size(), 2);
}

TEST(StringTable, ResourceFilesHaveNoBrokenLinesAndNoNumberTwice) {
    // The parser reports a number repeated within one file; this map finds one repeated across
    // files and remembers which file had it first.
    QHash<int, QString> seen;
    const QDir dir(":/strings");
    for (const QString& name : dir.entryList({"*.txt"}, QDir::Files)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList problems;
        const auto table = orv::strings::parseStringFile(file.readAll(), &problems);
        EXPECT_TRUE(problems.isEmpty()) << name.toStdString() << ": " << problems.join("; ").toStdString();
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            EXPECT_FALSE(seen.contains(it.key()))
                << it.key() << " in " << name.toStdString() << " and " << seen.value(it.key()).toStdString();
            seen.insert(it.key(), name);
        }
    }
    // Without this, a build that lacks the string resources would pass with the loop never
    // entered.
    EXPECT_FALSE(seen.isEmpty());
}

TEST(OsQueries, LinuxIsNeitherVistaNorVirtualisedNorWow64) {
    EXPECT_FALSE(orv::IsWindowsVistaOrLater());
    EXPECT_EQ(orv::GetRegistryVirtualizationState(), 0);
    EXPECT_TRUE(orv::IsRegistryVirtualizationOff());
    EXPECT_FALSE(orv::IsProcessWow64());
}

// The program's end waits on this: a write counts until its last nested scope has closed, on whichever
// thread, and a waiter learns of the close.
TEST(WriteInProgress, CountsNestedWritesOnAnyThreadAndWakesTheWaiterWhenTheLastCloses) {
    using Clock = std::chrono::steady_clock;
    EXPECT_FALSE(orv::WriteInProgress::running());
    EXPECT_TRUE(orv::WriteInProgress::waitUntilNoneRuns(Clock::now()));
    // The optionals let the test close each scope at a chosen moment, and on another thread.
    std::optional<orv::WriteInProgress> save(std::in_place);
    std::optional<orv::WriteInProgress> settings(std::in_place);
    save.reset();
    EXPECT_TRUE(orv::WriteInProgress::running());
    // The second scope is still open, so the wait runs into its 20 ms deadline and reports false.
    EXPECT_FALSE(orv::WriteInProgress::waitUntilNoneRuns(Clock::now() + std::chrono::milliseconds(20)));
    std::thread closer([&settings] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        settings.reset();
    });
    EXPECT_TRUE(orv::WriteInProgress::waitUntilNoneRuns(Clock::now() + std::chrono::seconds(60)));
    // The thread works on a local by reference, so it has to be joined before that local goes
    // away.
    closer.join();
    EXPECT_FALSE(orv::WriteInProgress::running());
}

} // namespace
