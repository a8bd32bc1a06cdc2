/*
 * Opens real message boxes and answers them from within, checking how Windows-style flags turn
 * into buttons, icon, default button, modality and result code. Since messageBox() blocks until
 * the box closes, each test queues its answer first; the timer then fires inside the box's own
 * event loop, records what is shown and presses a button or Escape. The last test needs no box and
 * checks Qt's own texts.
 */
#include "controls/QtMessageService.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orv;

namespace {

// Must outlive the box, because the queued answer writes through a pointer to it. Button texts are
// appended, so each box needs a fresh one.
struct Seen {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    Qt::WindowModality modality = Qt::NonModal;
};

// Answers the next box by pressing a button (by text) or Escape (empty text), recording what it saw.
void answerNextBox(Seen* seen, const QString& button) {
    QTimer::singleShot(0, [seen, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // On failure this leaves only the lambda, and the test itself carries on.
        ASSERT_NE(box, nullptr);
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->modality = box->windowModality();
        for (QAbstractButton* b : box->buttons())
            seen->buttons << b->text().remove(QLatin1Char('&'));
        if (box->defaultButton())
            seen->defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
        if (button.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // The text has to match a button exactly, without its accelerator mark; if none matches,
        // nothing is pressed and the blocking call does not return.
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove(QLatin1Char('&')) == button)
                b->click();
    });
}

} // namespace

TEST(QtMessageService, MapsButtonsIconDefaultAndResult) {
    QtMessageService service;
    Seen seen;
    answerNextBox(&seen, QStringLiteral("Nein"));
    // MB_DEFBUTTON2 picks the second of Ja and Nein, so Nein is the default, and MB_TASKMODAL
    // gives application modality.
    const int result = service.messageBox(QStringLiteral("Wirklich?"), QStringLiteral("Frage"),
                                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TASKMODAL);
    EXPECT_EQ(result, IDNO);
    EXPECT_EQ(seen.caption, QStringLiteral("Frage"));
    EXPECT_EQ(seen.text, QStringLiteral("Wirklich?"));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons.size(), 2);
    EXPECT_EQ(seen.defaultButton, QStringLiteral("Nein"));
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
}

TEST(QtMessageService, EscapeGivesTheCancelResult) {
    QtMessageService service;
    const struct {
        int flags;
        // A box with only an OK button has nothing to cancel, so Escape returns IDOK there.
        int result;
    } cases[] = {{MB_OKCANCEL, IDCANCEL}, {MB_YESNOCANCEL, IDCANCEL}, {MB_OK | MB_ICONERROR, IDOK}};
    for (const auto& c : cases) {
        Seen seen;
        answerNextBox(&seen, QString());
        EXPECT_EQ(service.messageBox(QStringLiteral("x"), QString(), c.flags), c.result) << c.flags;
    }
}

TEST(QtMessageService, AbortRetryIgnoreResults) {
    QtMessageService service;
    Seen seen;
    answerNextBox(&seen, QStringLiteral("Wiederholen"));
    EXPECT_EQ(service.messageBox(QStringLiteral("x"), QString(), MB_ABORTRETRYIGNORE | MB_ICONWARNING),
              IDRETRY);
    EXPECT_EQ(seen.buttons.size(), 3);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
}

TEST(QtMessageService, InstalledServiceAnswersShowMessage) {
    // Remembered because the installation replaces a service shared by the whole program.
    MessageService* before = &messageService();
    installQtMessageService();
    Seen seen;
    answerNextBox(&seen, QStringLiteral("OK"));
    showError(QStringLiteral("Kaputt"));
    EXPECT_EQ(seen.caption, QStringLiteral("Fehler"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    // Puts the earlier service back so that the swap does not carry over into later tests; if the
    // installed one was already in place, nullptr is passed instead.
    setMessageService(before == &messageService() ? nullptr : before);
}

// The buttons read German in every set, also without Qt's translations loaded.
TEST(QtMessageService, ButtonsReadGerman) {
    QtMessageService service;
    const struct {
        int flags;
        const char* buttons;
    } cases[] = {
        {MB_OK, "OK"},
        {MB_OKCANCEL, "OK|Abbrechen"},
        {MB_YESNO, "Ja|Nein"},
        {MB_YESNOCANCEL, "Ja|Nein|Abbrechen"},
        {MB_RETRYCANCEL, "Wiederholen|Abbrechen"},
        {MB_ABORTRETRYIGNORE, "Abbrechen|Wiederholen|Ignorieren"},
    };
    for (const auto& c : cases) {
        Seen seen;
        // Escape has to close every set listed, even Ja and Nein, which has no Abbrechen.
        answerNextBox(&seen, QString());
        service.messageBox(QStringLiteral("x"), QString(), c.flags);
        // The platform orders the buttons by their roles.
        QStringList expected = QString::fromUtf8(c.buttons).split(QLatin1Char('|'));
        // Both lists are sorted, so the comparison is about the texts and not their order.
        expected.sort();
        seen.buttons.sort();
        EXPECT_EQ(seen.buttons, expected) << c.flags;
    }
}

// A box that is to be modal to its window, asked for while no window of the program is active (the user
// has gone to another program): it is modal to the open dialog, whose buttons then take no click.
TEST(QtMessageService, ABoxWhileNoWindowIsActiveIsModalToTheOpenDialog) {
    QtMessageService service;
    QDialog dialog;
    auto* button = new QPushButton(QStringLiteral("Weiter"), &dialog);
    button->setGeometry(10, 10, 100, 30);
    dialog.resize(200, 80);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Leaves the program without an active window, so the service cannot find the box's owner that
    // way.
    QApplication::setActiveWindow(nullptr);
    Seen seen;
    // This runs once the box is open: it first clicks into the dialog, then queues the answer that
    // closes the box.
    QTimer::singleShot(0, [&] {
        // The click goes to the window handle and not to the button, because only events that come
        // in through the window are held back by a modal box.
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, button->geometry().center());
        answerNextBox(&seen, QStringLiteral("Nein"));
    });
    EXPECT_EQ(service.messageBox(QStringLiteral("Wirklich?"), QStringLiteral("Frage"), MB_YESNO), IDNO);
    EXPECT_EQ(clicks, 0) << "the dialog took a click while the box was open";
    EXPECT_NE(seen.modality, Qt::NonModal);
    // Once the box is answered, the dialog takes clicks again.
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, button->geometry().center());
    EXPECT_EQ(clicks, 1);
}

// Qt's own dialogs and edit menus take their texts from Qt's German translation.
TEST(QtMessageService, QtsOwnTextsReadGerman) {
    ASSERT_TRUE(installGermanQtTranslations());
    // A repeated call has to report success as well.
    EXPECT_TRUE(installGermanQtTranslations());
    const struct {
        const char* context;
        const char* source;
        const char* german;
    } cases[] = {
        {"QPlatformTheme", "&Yes", "&Ja"},         {"QPlatformTheme", "&No", "&Nein"},
        {"QPlatformTheme", "Cancel", "Abbrechen"}, {"QWidgetTextControl", "&Undo", "&Rückgängig"},
        {"QLineEdit", "&Paste", "Einf&ügen"},      {"QFileDialog", "File &name:", "Datei&name:"},
    };
    // Context and source text, accelerator marks included, have to match Qt's own exactly;
    // otherwise translate() returns the source unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.source), QString::fromUtf8(c.german)) << c.source;
}
