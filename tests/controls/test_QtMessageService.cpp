#include "controls/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orv;

namespace {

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
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove(QLatin1Char('&')) == button)
                b->click();
    });
}

} // namespace

TEST(QtMessageService, MapsButtonsIconDefaultAndResult) {
    QtMessageService service;
    Seen seen;
    answerNextBox(&seen, QStringLiteral("No"));
    const int result = service.messageBox(QStringLiteral("Wirklich?"), QStringLiteral("Frage"),
                                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TASKMODAL);
    EXPECT_EQ(result, IDNO);
    EXPECT_EQ(seen.caption, QStringLiteral("Frage"));
    EXPECT_EQ(seen.text, QStringLiteral("Wirklich?"));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons.size(), 2);
    EXPECT_EQ(seen.defaultButton, QStringLiteral("No"));
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
}

TEST(QtMessageService, EscapeGivesTheCancelResult) {
    QtMessageService service;
    const struct {
        int flags;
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
    answerNextBox(&seen, QStringLiteral("Retry"));
    EXPECT_EQ(service.messageBox(QStringLiteral("x"), QString(), MB_ABORTRETRYIGNORE | MB_ICONWARNING),
              IDRETRY);
    EXPECT_EQ(seen.buttons.size(), 3);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
}

TEST(QtMessageService, InstalledServiceAnswersShowMessage) {
    MessageService* before = &messageService();
    installQtMessageService();
    Seen seen;
    answerNextBox(&seen, QStringLiteral("OK"));
    showError(QStringLiteral("Kaputt"));
    EXPECT_EQ(seen.caption, QStringLiteral("Fehler"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    setMessageService(before == &messageService() ? nullptr : before);
}
