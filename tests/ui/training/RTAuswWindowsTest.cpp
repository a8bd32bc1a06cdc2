// The parameter dialog, the parameter frame and the session list of a training evaluation, driven by
// object name through the records: kinds ticked by whole codes and read back as the quoted list, the
// hint without a kind, the defaults of the settings on a fixed day, undo, the frame's buttons, and the
// session list on its in-memory table.
#include "ui/training/edfmRTAusw.h"
#include "ui/training/edfmRTAuswPar.h"
#include "ui/training/edfrRTAuswPar.h"
#include "ui/training/TrainingWindows.h"

#include "controls/extdbgrid.h"
#include "controls/QtEditControls.h"
#include "controls/SuperButtonKomp.h"
#include "db/edcBlobDaten.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/ui/TickTestSupport.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/RTAInhalt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace orv::rtauswwindowstest {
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
    static QString text(QWidget& w, const char* name) {
        return w.findChild<QLineEdit*>(QLatin1String(name))->text();
    }
    static void click(QWidget& w, const char* name) {
        if (auto* b = w.findChild<TSuperButton*>(QLatin1String(name)))
            b->Click();
        else
            w.findChild<QToolButton*>(QLatin1String(name))->click();
    }
    static qint32 setting(const char* name) {
        Registry reg(RegRoot::LocalMachine);
        qint32 v = -1;
        if (!reg.openKey(QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen"), false) ||
            reg.readSetting(QLatin1String(name), &v) != SettingRead::Read)
            return -1;
        return v;
    }
    static void setSetting(const char* name, qint32 value) {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen"), true));
        reg.writeInteger(QLatin1String(name), value);
    }
    static QDate fixedDay() { return QDate(2024, 3, 30); }

    test::ScopedConfigFolder config_;
    RecordingMessageService boxes_;
};

// The dialog shows name (bold), dates and the kinds of the record (whole codes only); OK without a kind
// gives the hint and the dialog again until a kind is chosen (then the quoted list and the end day at
// 23:59:59) or the dialog is cancelled (no further hint).
TEST_F(RTAuswWindowsTest, DialogAsksForAKindUntilOneIsChosenOrItIsCancelled) {
    TRTAuswertung a(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), nullptr);
    TRTAuswPar& p = *a.RTAPar;
    value(p, "RTArten") = QStringLiteral("'TRBFRE2', 'TRBFLBPSS'");
    value(p, "ABeginn") = wallClock(QDate(2021, 3, 1), QTime(0, 0));
    value(p, "AEnde") = wallClock(QDate(2021, 3, 12), QTime(0, 0));
    int shown = 0;
    QStringList first;
    QString beginn, caption;
    bool bold = false, helpVisible = true;
    int result = modal<TfmRTAuswParForm>(
        [&] { return p.Edit(); },
        [&](TfmRTAuswParForm& w) {
            if (++shown == 1) {
                caption = w.windowTitle();
                first = ticked(w);
                auto* name = w.findChild<QLabel*>(QStringLiteral("lbPatName"));
                EXPECT_EQ(name->text(), QStringLiteral("Muster, Erika"));
                bold = name->font().bold();
                helpVisible = w.findChild<QWidget*>(QStringLiteral("bbtnHelp"))->isVisibleTo(&w);
                beginn = text(w, "dedBeginn");
                tick(w, {});
            } else {
                tick(w, {QStringLiteral("cbxLKonstant"), QStringLiteral("cbxLImpuls")});
                w.findChild<QLineEdit*>(QStringLiteral("dedEnde"))->setText(QStringLiteral("31.12.2021"));
            }
            click(w, "bbtnOK");
        });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(caption, QStringLiteral("Neue Reha-Trainings-Auswertung"));
    EXPECT_EQ(first, (QStringList{QStringLiteral("cbxLBPSS"), QStringLiteral("cbxLImpuls")}));
    EXPECT_TRUE(bold);
    EXPECT_FALSE(helpVisible);
    EXPECT_EQ(beginn, QStringLiteral("01.03.2021"));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Sie müssen mindestens eine Trainingsart auswählen!"));
    EXPECT_EQ(value(p, "RTArten").toString(), QStringLiteral("'TRBFKL', 'TRBFRE2'"));
    EXPECT_EQ(value(p, "AEnde").toDateTime(), wallClock(QDate(2021, 12, 31), QTime(23, 59, 59)));

    // No kind, then Escape: the hint once, the dialog not again.
    shown = 0;
    result = modal<TfmRTAuswParForm>(
        [&] { return p.Edit(); },
        [&](TfmRTAuswParForm& w) {
            if (++shown == 1) {
                tick(w, {});
                QTest::keyClick(w.findChild<QCheckBox*>(QStringLiteral("cbxPSS")), Qt::Key_Return);
            } else {
                QTest::keyClick(w.findChild<QLineEdit*>(QStringLiteral("dedEnde")), Qt::Key_Escape);
            }
        });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(boxes_.count(), 2);
}

// The defaults on 30 March 2024, in the dialog and in the frame: the period from the settings (missing
// values written with 28 and 0), every kind off.
TEST_F(RTAuswWindowsTest, DefaultsComeFromTheSettingsOnAFixedDay) {
    const struct {
        qint32 beginn, ende; // -1: missing
        const char* von;
        const char* bis;
    } cases[] = {
        {-1, -1, "02.03.2024", "30.03.2024"},
        {28, 1, "02.03.2024", "29.03.2024"},
        {7, 0, "23.03.2024", "30.03.2024"},
    };
    for (const auto& c : cases) {
        if (c.beginn >= 0) {
            setSetting("RTADefBeginnOffset", c.beginn);
            setSetting("RTADefEndeOffset", c.ende);
        }
        TfmRTAuswParForm dialog;
        TfrRTAuswParFrame frame;
        for (RTAuswParFelder* felder :
             {static_cast<RTAuswParFelder*>(&dialog), static_cast<RTAuswParFelder*>(&frame)}) {
            QWidget& w = *dynamic_cast<QWidget*>(felder);
            SCOPED_TRACE(w.objectName().toStdString() + " " + c.bis);
            tick(w, {QStringLiteral("cbxPSS"), QStringLiteral("cbxIDEB")});
            felder->fnHeute = fixedDay;
            felder->EditFelderLeeren();
            EXPECT_EQ(text(w, "dedBeginn"), QLatin1String(c.von));
            EXPECT_EQ(text(w, "dedEnde"), QLatin1String(c.bis));
            EXPECT_TRUE(ticked(w).isEmpty());
        }
        EXPECT_EQ(setting("RTADefBeginnOffset"), c.beginn >= 0 ? c.beginn : 28);
        EXPECT_EQ(setting("RTADefEndeOffset"), c.ende >= 0 ? c.ende : 0);
    }
}

// "&Rückgängig" brings back a stored evaluation's period and kinds in the dialog and in the frame, and
// the defaults for a new one.
TEST_F(RTAuswWindowsTest, UndoRestoresStoredParametersAndDefaultsForANewRecord) {
    TRTAuswertung a(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), nullptr);
    TRTAuswPar& p = *a.RTAPar;
    p.bNeu = false;
    value(p, "RTArten") = QStringLiteral("'TRBFKL', 'TRBFSTKG'");
    value(p, "ABeginn") = wallClock(QDate(2021, 3, 1), QTime(0, 0));
    value(p, "AEnde") = wallClock(QDate(2021, 3, 12), QTime(23, 59, 59));
    const QStringList stored{QStringLiteral("cbxLKonstant"), QStringLiteral("cbxStairKG")};
    const auto verstellen = [](QWidget& w) {
        tick(w, {QStringLiteral("cbxPSS")});
        w.findChild<QLineEdit*>(QStringLiteral("dedBeginn"))->setText(QStringLiteral("05.05.2022"));
    };
    QStringList afterUndo;
    QString beginnAfterUndo;
    modal<TfmRTAuswParForm>([&] { return p.Edit(); },
                            [&](TfmRTAuswParForm& w) {
                                verstellen(w);
                                click(w, "bbtnUndo");
                                afterUndo = ticked(w);
                                beginnAfterUndo = text(w, "dedBeginn");
                                click(w, "bbtnCancel");
                            });
    EXPECT_EQ(afterUndo, stored);
    EXPECT_EQ(beginnAfterUndo, QStringLiteral("01.03.2021"));

    TfrRTAuswParFrame frame(&p);
    frame.fnHeute = fixedDay;
    verstellen(frame);
    click(frame, "btnUndo");
    EXPECT_EQ(ticked(frame), stored);
    EXPECT_EQ(text(frame, "dedEnde"), QStringLiteral("12.03.2021"));
    p.bNeu = true;
    click(frame, "btnUndo");
    EXPECT_TRUE(ticked(frame).isEmpty());
    EXPECT_EQ(text(frame, "dedBeginn"), QStringLiteral("02.03.2024"));
    EXPECT_EQ(value(p, "RTArten").toString(), QStringLiteral("'TRBFKL', 'TRBFSTKG'")); // record unchanged
}

// The frame inside a host widget: without callbacks its buttons do nothing; installed by the record, OK
// reaches it only while armed and Cancel always reports 2.
TEST_F(RTAuswWindowsTest, FrameButtonsCallOnlyInstalledCallbacks) {
    TfrRTAuswParFrame bare;
    for (const char* b : {"btnOK", "btnCancel", "btnUndo", "btnHelp"})
        click(bare, b);
    EXPECT_EQ(boxes_.count(), 0);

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
    click(*f, "btnOK"); // not armed
    EXPECT_TRUE(results.empty());
    click(*f, "btnCancel");
    EXPECT_EQ(results, std::vector<int>{2});
    p.EditFrameLoeschen(frame);
    EXPECT_EQ(frame, nullptr);
    EXPECT_TRUE(host.findChildren<TfrRTAuswParFrame*>().isEmpty());
}

// The kinds' boxes on the dark windows: a ticked box is plainly told from an unticked one, in the dialog
// and in the frame alike.
TEST_F(RTAuswWindowsTest, TickedKindsStandOutFromUntickedOnes) {
    test::ProgramLook look;
    TfmRTAuswParForm dialog;
    TfrRTAuswParFrame frame;
    for (QWidget* w : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&frame)}) {
        EXPECT_EQ(w->findChildren<QCheckBox*>().size(), 12) << w->objectName().toStdString();
        EXPECT_EQ(test::unseenTicks(*w), QStringList()) << w->objectName().toStdString();
    }
}

// There is no help to show: "Hilfe" is disabled where it is shown, not a button that does nothing.
TEST_F(RTAuswWindowsTest, HilfeIsDisabledWhereItIsShown) {
    TfmRTAuswForm list;
    TfrRTAuswParFrame frame;
    for (auto [w, name] : {std::pair<QWidget*, const char*>{&list, "bbtnHelp"}, {&frame, "btnHelp"}}) {
        auto* hilfe = w->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(hilfe, nullptr) << name;
        EXPECT_FALSE(hilfe->isHidden()) << name;
        EXPECT_FALSE(hilfe->isEnabled()) << name;
    }
}

// The session list on its in-memory table: the content's sessions as rows; a number above 2^31 and a
// time span shown as they were filled; the read-only fields refuse edits through the grid; a click on
// "Aktiv" turns it; Enter is OK, Escape cancel; content of another version is not shown.
TEST_F(RTAuswWindowsTest, SessionListShowsItsTableAndKeepsReadOnlyFields) {
    TRTAuswertung a(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), nullptr);
    _TRTAKopf k{};
    k.nVersion = k.nVersion2 = 5;
    k.nAnzahl = 1;
    _TRTATraining t{};
    t.dtTrainingsBeginn = toTDateTime(wallClock(QDate(2021, 3, 3), QTime(10, 15)));
    t.dtTrainingsEnde = toTDateTime(wallClock(QDate(2021, 3, 3), QTime(10, 45)));
    t.fPhasenDauer = 0.015625;
    t.fTrainingsDauer = 20;
    std::strcpy(t.acTrainingsArt, "TRBFKL");
    t.bAktiv = 1;
    QByteArray bytes(reinterpret_cast<const char*>(&k), sizeof k);
    bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
    TEigenschaft* e = a.RTADat->EsName(QStringLiteral("Inhalt"));
    e->stAkt->write(bytes);
    QStringList row, titles;
    QString caption;
    int result = modal<TfmRTAuswForm>([&] { return a.Auswahl(); },
                                      [&](TfmRTAuswForm& w) {
                                          caption = w.windowTitle();
                                          QAbstractItemModel* m = w.dbgRTA->model();
                                          for (int c = 0; c < m->columnCount(); ++c) {
                                              titles << m->headerData(c, Qt::Horizontal).toString();
                                              row << m->data(m->index(0, c)).toString();
                                          }
                                          QTest::keyClick(w.dbgRTA, Qt::Key_Return);
                                      });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(caption, QStringLiteral("Reha-Trainings-Auswertung Trainingsauswahl"));
    EXPECT_EQ(titles,
              (QStringList{"Nummer", "Datum", "Uhrzeit", "Trainingsphasendauer", "Trainingsart", "Aktiv"}));
    EXPECT_EQ(row, (QStringList{QStringLiteral("1"), QStringLiteral("03.03.2021"),
                                QStringLiteral("10:15:00-10:45:00"), QStringLiteral("22,5 / 20"), QString(),
                                QStringLiteral("X")}));

    TfmRTAuswForm w;
    MemoryDataSet& ds = w.GetjvmdRTA();
    ds.append();
    ds.setFieldValue(QStringLiteral("Nummer"), qint64(3000000000));
    ds.setFieldValue(QStringLiteral("Uhrzeit"), QStringLiteral("08:00:00-08:40:00"));
    ds.setFieldValue(QStringLiteral("Aktiv"), false);
    ds.post();
    QAbstractItemModel* m = w.dbgRTA->model();
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), QStringLiteral("3000000000"));
    for (int c : {2, 3, 4}) {
        EXPECT_FALSE(m->flags(m->index(0, c)) & Qt::ItemIsEditable) << c;
        EXPECT_FALSE(m->setData(m->index(0, c), QStringLiteral("x"), Qt::EditRole)) << c;
    }
    EXPECT_EQ(ds.value(0, QStringLiteral("Uhrzeit")).toString(), QStringLiteral("08:00:00-08:40:00"));
    EXPECT_TRUE(m->setData(m->index(0, 1), QStringLiteral("04.03.2021"), Qt::EditRole));
    w.show();
    QApplication::processEvents();
    const QRect aktiv = w.dbgRTA->visualRect(m->index(0, 5));
    QTest::mouseClick(w.dbgRTA->viewport(), Qt::LeftButton, {}, aktiv.center());
    EXPECT_TRUE(ds.value(0, QStringLiteral("Aktiv")).toBool());
    EXPECT_EQ(ds.value(0, QStringLiteral("Datum")).toString(), QStringLiteral("04.03.2021"));
    w.hide();

    result =
        modal<TfmRTAuswForm>([&] { return a.Auswahl(); },
                             [&](TfmRTAuswForm& liste) { QTest::keyClick(liste.dbgRTA, Qt::Key_Escape); });
    EXPECT_EQ(result, 2);
    k.nVersion = 4;
    e->stAkt->seek(0);
    e->stAkt->write(reinterpret_cast<const char*>(&k), sizeof k);
    EXPECT_EQ(a.Auswahl(), 2);
}

// Pictures of the dialog, the frame in a host and the session list, for a look by eye
// (ORV_SCREENSHOT_DIR set, run under Xvfb).
TEST_F(RTAuswWindowsTest, Screenshot) {
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    TRTAuswertung a(QStringLiteral("Muster, Erika"), QStringLiteral("PAT1"), nullptr);
    TRTAuswPar& p = *a.RTAPar;
    value(p, "RTArten") = QStringLiteral("'TRBFPSS', 'TRBFKL', 'TRBFLB'");
    modal<TfmRTAuswParForm>([&] { return p.Edit(); },
                            [&](TfmRTAuswParForm& w) {
                                QApplication::processEvents();
                                EXPECT_TRUE(
                                    w.grab().save(QDir(dir).filePath(QStringLiteral("rta-dialog.png"))));
                                click(w, "bbtnCancel");
                            });
    QWidget host;
    host.resize(520, 380);
    TfrRTAuswPar* frame = nullptr;
    ASSERT_TRUE(p.EditFrameAnzeigen(frame, &host, 5, 5, {}));
    ASSERT_TRUE(p.FrameEdit());
    host.show();
    QApplication::processEvents();
    EXPECT_TRUE(host.grab().save(QDir(dir).filePath(QStringLiteral("rta-frame.png"))));
    p.EditFrameLoeschen(frame);

    TfmRTAuswForm w;
    MemoryDataSet& ds = w.GetjvmdRTA();
    for (int i = 1; i <= 3; ++i) {
        ds.append();
        ds.setFieldValue(QStringLiteral("Nummer"), i);
        ds.setFieldValue(QStringLiteral("Datum"), QStringLiteral("0%1.03.2021").arg(i));
        ds.setFieldValue(QStringLiteral("Uhrzeit"), QStringLiteral("10:15:00-10:45:00"));
        ds.setFieldValue(QStringLiteral("Trainingsphasendauer"), QStringLiteral("22,5 / 20"));
        ds.setFieldValue(QStringLiteral("Trainingsart"), QStringLiteral("Konstantlast"));
        ds.setFieldValue(QStringLiteral("Aktiv"), i != 2);
        ds.post();
    }
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QDir(dir).filePath(QStringLiteral("rta-liste.png"))));
}

} // namespace
} // namespace orv::rtauswwindowstest
