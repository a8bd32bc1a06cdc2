// The parameter dialog, the parameter frame and the session list of a training evaluation, driven by
// object name through the records: kinds ticked by whole codes and read back as the quoted list, the
// hint without a kind, the frame's buttons and its undo, the session list of built content.
#include "ui/training/edfmRTAuswPar.h"
#include "ui/training/TrainingWindows.h"

#include "controls/QtEditControls.h"
#include "db/edcBlobDaten.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/RTAInhalt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace orv {
namespace {

QVariant& value(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

class RTAuswWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        installQtEditControlAccess();
        installTrainingWindows();
    }
    void TearDown() override {
        setTfmRTAuswParFactory({});
        setTfrRTAuswParFactory({});
        setTfmRTAuswFactory({});
        setEditControlAccess(nullptr);
    }

    // Runs `start` (which shows a modal window of type W); `user` acts on the window each time it is
    // shown and closes it.
    template <typename W> int modal(const std::function<int()>& start, std::function<void(W&)> user) {
        // Polls for the window; each showing is handed to `user` once (it closes the window).
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
            if (!w || !w->isVisible())
                return;
            user(*w);
            if (w->isVisible() && QApplication::activeModalWidget() == w)
                w->done(2);
        });
        poll.start();
        return start();
    }

    static QStringList ticked(QWidget& w) {
        QStringList result;
        for (QCheckBox* c : w.findChildren<QCheckBox*>())
            if (c->isChecked())
                result << c->objectName();
        result.sort();
        return result;
    }
    static void tick(QWidget& w, QStringList names) {
        for (QCheckBox* c : w.findChildren<QCheckBox*>())
            c->setChecked(names.contains(c->objectName()));
    }

    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
};

// The dialog shows name, dates and the kinds of the record (whole codes only); OK without a kind gives
// the hint and the dialog again; the chosen kinds come back as the quoted list, the end day at 23:59:59.
TEST_F(RTAuswWindowsTest, DialogEditsKindsAndPeriod) {
    TRTAuswertung a(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), nullptr);
    TRTAuswPar& p = *a.RTAPar;
    value(p, "RTArten") = QStringLiteral("'TRBFRE2', 'TRBFLBPSS'");
    value(p, "ABeginn") = QDateTime(QDate(2021, 3, 1), QTime(0, 0));
    value(p, "AEnde") = QDateTime(QDate(2021, 3, 12), QTime(0, 0));
    int shown = 0;
    QStringList first;
    QString name, beginn, caption;
    const int result = modal<TfmRTAuswParForm>(
        [&] { return p.Edit(); },
        [&](TfmRTAuswParForm& w) {
            if (++shown == 1) {
                caption = w.windowTitle();
                first = ticked(w);
                name = w.findChild<QLabel*>(QStringLiteral("lbPatName"))->text();
                beginn = w.findChild<QLineEdit*>(QStringLiteral("dedBeginn"))->text();
                tick(w, {});
            } else {
                tick(w, {QStringLiteral("cbxLKonstant"), QStringLiteral("cbxLImpuls")});
                w.findChild<QLineEdit*>(QStringLiteral("dedEnde"))->setText(QStringLiteral("31.12.2021"));
            }
            w.findChild<QPushButton*>(QStringLiteral("bbtnOK"))->click();
        });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(caption, QStringLiteral("Neue Reha-Trainings-Auswertung"));
    EXPECT_EQ(first, (QStringList{QStringLiteral("cbxLBPSS"), QStringLiteral("cbxLImpuls")}));
    EXPECT_EQ(name, QStringLiteral("Muster, Erika"));
    EXPECT_EQ(beginn, QStringLiteral("01.03.2021"));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Sie müssen mindestens eine Trainingsart auswählen!"));
    EXPECT_EQ(value(p, "RTArten").toString(), QStringLiteral("'TRBFKL', 'TRBFRE2'"));
    EXPECT_EQ(value(p, "AEnde").toDateTime(), QDateTime(QDate(2021, 12, 31), QTime(23, 59, 59)));
}

// The frame inside a host widget: its buttons reach the record; Cancel always reports 2; undo shows the
// defaults of a new record again.
TEST_F(RTAuswWindowsTest, FrameButtonsAndUndo) {
    TRTAuswertung a(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), nullptr);
    TRTAuswPar& p = *a.RTAPar;
    value(p, "RTArten") = QStringLiteral("'TRBFKL'");
    QWidget host;
    host.resize(700, 400);
    std::vector<int> results;
    TfrRTAuswPar* frame = nullptr;
    ASSERT_TRUE(p.EditFrameAnzeigen(frame, &host, 5, 6, [&](TDBObject*, int r) { results.push_back(r); }));
    ASSERT_TRUE(p.FrameEdit());
    auto* f = dynamic_cast<TfrRTAuswParFrame*>(frame);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->parentWidget(), &host);
    EXPECT_EQ(f->pos(), QPoint(5, 6));
    EXPECT_EQ(ticked(*f), QStringList{QStringLiteral("cbxLKonstant")});

    // Not armed: OK does nothing; Cancel reports 2.
    f->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    EXPECT_TRUE(results.empty());
    f->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    EXPECT_EQ(results, std::vector<int>{2});

    // Undo on a new record: the twelve default kinds again.
    tick(*f, {});
    f->findChild<QPushButton*>(QStringLiteral("btnUndo"))->click();
    EXPECT_EQ(ticked(*f).size(), 12);
    EXPECT_EQ(value(p, "RTArten").toString(), QStringLiteral("'TRBFKL'"));

    if (!qEnvironmentVariable("ORV_SCREENSHOT_DIR").isEmpty()) {
        host.show();
        QApplication::processEvents();
        EXPECT_TRUE(
            host.grab().save(qEnvironmentVariable("ORV_SCREENSHOT_DIR") + QStringLiteral("/rta-frame.png")));
        TfmRTAuswParForm dialog;
        p.fmEdit.reset();
        dialog.show();
        QApplication::processEvents();
        EXPECT_TRUE(dialog.grab().save(qEnvironmentVariable("ORV_SCREENSHOT_DIR") +
                                       QStringLiteral("/rta-dialog.png")));
    }
    p.EditFrameLoeschen(frame);
    EXPECT_EQ(frame, nullptr);
    EXPECT_TRUE(host.findChildren<TfrRTAuswParFrame*>().isEmpty());
}

// The session list shows the sessions of content of this system's version; other content is not shown.
TEST_F(RTAuswWindowsTest, SessionListShowsTheContent) {
    TRTAuswertung a(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), nullptr);
    _TRTAKopf k{};
    k.nVersion = k.nVersion2 = 5;
    k.nAnzahl = 1;
    _TRTATraining t{};
    t.dtTrainingsBeginn = toTDateTime(QDateTime(QDate(2021, 3, 3), QTime(10, 15)));
    t.dtTrainingsEnde = toTDateTime(QDateTime(QDate(2021, 3, 3), QTime(10, 45)));
    t.fPhasenDauer = 0.015625;
    t.fTrainingsDauer = 20;
    std::strcpy(t.acTrainingsArt, "TRBFKL");
    t.bAktiv = 1;
    QByteArray bytes(reinterpret_cast<const char*>(&k), sizeof k);
    bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
    TEigenschaft* e = a.RTADat->EsName(QStringLiteral("Inhalt"));
    e->stAkt->write(bytes);
    QStringList row;
    QString caption;
    const int result = modal<TfmRTAuswForm>([&] { return a.Auswahl(); },
                                            [&](TfmRTAuswForm& w) {
                                                caption = w.windowTitle();
                                                for (int c = 0; c < w.jvmdRTA->columnCount(); ++c)
                                                    row << w.jvmdRTA->item(0, c)->text();
                                                row << QString::number(w.jvmdRTA->item(0, 5)->checkState());
                                                w.findChild<QPushButton*>(QStringLiteral("bbtnOK"))->click();
                                            });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(caption, QStringLiteral("Reha-Trainings-Auswertung Trainingsauswahl"));
    EXPECT_EQ(row, (QStringList{QStringLiteral("1"), QStringLiteral("03.03.2021"),
                                QStringLiteral("10:15:00-10:45:00"), QStringLiteral("22,5 / 20"), QString(),
                                QString(), QString::number(Qt::Checked)}));

    k.nVersion = 4;
    e->stAkt->seek(0);
    e->stAkt->write(reinterpret_cast<const char*>(&k), sizeof k);
    EXPECT_EQ(a.Auswahl(), 2);
}

} // namespace
} // namespace orv
