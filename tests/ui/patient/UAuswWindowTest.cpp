// The examination list frame and the examination selection window driven by object name on a fresh
// embedded database with a few examinations of several kinds: kinds, stored sort and width per
// workstation, the row kept across re-sorts, edit and delete with their commits, the buttons and
// captions of both modes, the keys, print and the emergency-ECG assignment.
#include "ui/patient/edfmuAuswahl.h"
#include "ui/patient/edfruauswahl.h"
#include "ui/patient/ExtDBWindows.h"

#include "controls/extdbgrid.h"
#include "controls/SuperButtonKomp.h"
#include "db/FbQueryModel.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DebugOutput.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "records/edcUntersuchung.h"
#include "tests/storage/StorageTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace orv;
using namespace orv::test;

namespace uauswwindowtest {
namespace {

// A component whose findings editor writes the examination's state in the transaction it is given and
// answers as told.
class KommentarKomponente : public TExtDBKomplett {
public:
    // Runs the update in the caller's transaction and leaves commit and rollback to the caller, so
    // the stored status shows afterwards which of the two the frame chose. The answer is returned
    // after the write, so even a cancelled edit has something to roll back.
    bool UntersuchungKommentieren(TUntersuchung* u, fb::Transaction* tr, bool) override {
        ++edits;
        // Notes whether a progress handler was in place while the editor ran; the frame is
        // expected to take it away for that time.
        progressDuringEdit = bool(OnDBProgress);
        fb::Statement st(&GetdmPat()->ibdbZelkova, tr);
        st.setSql(QStringLiteral("update TBPATEREIGNIS_ set VCSTATUS_ = 'X' where VCSURROGAT_ = :k"));
        st.prepare();
        st.param(QStringLiteral("k")).setString(u->esPK->vWert.toString());
        st.execute();
        return answer;
    }
    // What the editor reports back: true stands for OK, false for cancel.
    bool answer = true;
    int edits = 0;
    // Starts as true, so a false can only come from an edit that ran without a handler.
    bool progressDuringEdit = true;
};

// Fixture with one stored resting ECG and three bare examination rows. PAT1 has the ECG (January),
// B1 (February) and the archived A1 (March); X1 belongs to PAT2 and must not appear in PAT1's
// list. The tests work on one window at a time, held in window_ and made by open(), and reach its
// frame and list through the short accessors.
class UAuswWindowTest : public StorageTest {
protected:
    // The base class's component is replaced by the one with the test editor before anything is
    // stored. The window factory is cleared first, which yields the previous one for TearDown, and
    // then the real windows are installed. The ECG is saved through the component so that it has
    // its sub-records, while the other rows are inserted bare. The component goes active last,
    // when the data is in place.
    void SetUp() override {
        StorageTest::SetUp();
        ext_ = std::make_unique<KommentarKomponente>();
        configureComponent(*ext_, name_, QStringLiteral("EKG"), password_);
        previous_ = setUAuswWindowFactory({});
        installExtDBWindows();
        ext_->awTyp = awEKG;
        TRuheEKG ekg(QString(), ext_->GetdmPat());
        // Gives the ECG a findings text, which the preview beside the list is later expected to
        // show.
        setContent(ekg.uparAusw->EsName(QStringLiteral("Befund")), "Befundtext");
        std::unique_ptr<TPatient> pat = patient();
        ekgKey_ = ext_->SpeichereRuheEKG(&ekg, pat.get());
        ASSERT_FALSE(ekgKey_.isEmpty());
        // The insert stamps the creation time; the dates are set afterwards.
        exec({row("B1", "PAT1", "UBEKG"), row("A1", "PAT1", "UARCHIV"), row("X1", "PAT2", "UREKG"),
              date(ekgKey_, "2027-01-10 08:00:00"), date(QStringLiteral("B1"), "2027-02-01 09:00:00"),
              date(QStringLiteral("A1"), "2027-03-01 10:00:00")});
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->GetbAktiv());
    }
    // The window goes first because it works on the component and its data module, which the base
    // class then takes down. The factory is a global setting, so it is put back for the tests that
    // follow.
    void TearDown() override {
        window_.reset();
        setUAuswWindowFactory(previous_);
        StorageTest::TearDown();
    }
    // Fills only key, patient and kind; such a row has no sub-records.
    static QString row(const char* key, const char* pat, const char* kind) {
        return QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values "
                              "('%1', '%2', '%3')")
            .arg(QLatin1String(key), QLatin1String(pat), QLatin1String(kind));
    }
    static QString date(const QString& key, const char* when) {
        return QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = '%1' where VCSURROGAT_ = '%2'")
            .arg(QLatin1String(when), key);
    }
    // The cast holds because SetUp puts a KommentarKomponente into ext_.
    KommentarKomponente& komp() { return static_cast<KommentarKomponente&>(*ext_); }
    TdmPat& dm() { return *ext_->GetdmPat(); }

    // The window as the component makes it, for a patient, shown (which loads the sort and the list).
    TfmUAusw& open(TUADlgButtons buttons, const QString& name = QStringLiteral("Muster, Erika"),
                   bool notfall = false, const QString& pat = QStringLiteral("PAT1"),
                   const QString& ziel = QString()) {
        // Destroys the previous window before the next one is built, since both would work on the
        // same lists of the data module. References from an earlier open() are invalid from here
        // on.
        window_.reset();
        window_ = std::make_unique<TfmUAusw>(ext_.get(), buttons, name, ziel, notfall);
        window_->SetFrameDataModule(&dm(), ext_->awTyp);
        // The training list and the examination list are separate queries, each with its own
        // patient parameter. It has to be set before show(), which loads the list.
        if (ext_->awTyp == awReha)
            dm().ibquTrList.setParamValue(QStringLiteral("vcSelPatSur_"), pat);
        else
            dm().mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), pat);
        window_->show();
        return *window_;
    }
    TfrUAusw& frame() { return *window_->frUAusw; }
    // Needs a kind that has a list: for awKeine the frame returns null here.
    DataSet& liste() { return *frame().Liste(); }
    // Reads the keys in display order through the model and puts the current record back, so
    // calling it between two checks does not disturb the row under test.
    QStringList keys() {
        QStringList k;
        DataSet& l = liste();
        const int rec = l.recNo();
        auto* m = l.model();
        // A query model holds only the rows fetched so far, so the rest is loaded before
        // rowCount() is used. For a list of another type the cast gives null and the step is
        // skipped.
        if (auto* f = dynamic_cast<FbQueryModel*>(&l))
            f->fetchAll();
        for (int r = 0; r < m->rowCount(); ++r)
            k << m->data(m->index(r, l.fieldIndex(QStringLiteral("VCSURROGAT_")))).toString();
        l.setRecNo(rec);
        return k;
    }
    // Column 0 of the frame is the hidden key column. When the key is missing the cursor ends up
    // past the last row and the result is false, so callers assert on it.
    bool moveTo(const QString& key) {
        DataSet& l = liste();
        l.first();
        while (!l.eof() && frame().SpaltenText(0) != key)
            l.next();
        return frame().SpaltenText(0) == key;
    }
    // The default of -7 is a value the window does not store in these tests, so it marks a missing
    // row and keeps it apart from a stored 0.
    int sysPar(const QString& k3, const QString& k4, const QString& k5, int dflt = -7) {
        return ext_->GetSysParInt(QStringLiteral("Dlg"), QStringLiteral("UAuswahl"), k3, k4, k5, dflt);
    }
    // Sets the name under which sort and width are stored. It must be called before open(),
    // because the settings are read when the window is shown.
    static void setWorkstation(const QString& w) {
        Registry reg;
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true));
        reg.writeString(QStringLiteral("SysPar"), w);
    }
    static QString comboTexts(TfrUAusw& f) {
        QStringList t;
        for (QComboBox* c : {f.cbxSortierung1, f.cbxSortierung2, f.cbxSortierung3, f.cbxSortierung4})
            t << c->currentText();
        return t.join(QLatin1Char('|'));
    }

    // Acts once the window (any selection window for null) is the active modal one; a window still
    // open afterwards is closed so no test hangs.
    void whenModal(QWidget* window, std::function<void()> user) {
        // The function is held by a shared pointer that it also captures, so it can queue itself
        // again while it waits. That makes a cycle, which the last step breaks by clearing the
        // function; the timer runs its own copy, so clearing it from inside does no harm.
        auto act = std::make_shared<std::function<void()>>();
        *act = [window, user, act] {
            QWidget* modal = QApplication::activeModalWidget();
            // Looks again every 10 ms until the window is up, since the blocking call that opens
            // it starts only after this function has returned.
            if (!modal || (window && modal != window) || !qobject_cast<TfmUAusw*>(modal)) {
                QTimer::singleShot(10, *act);
                return;
            }
            user();
            if (QApplication::activeModalWidget() == modal) {
                ADD_FAILURE() << "window stayed open";
                static_cast<QDialog*>(modal)->reject();
            }
            *act = nullptr;
        };
        QTimer::singleShot(0, *act);
    }

    // Key the component gave the ECG when it was saved; it is new in each run, so the tests refer
    // to it by this field.
    QString ekgKey_;
    UAuswWindowFactory previous_;
    std::unique_ptr<TfmUAusw> window_;
};

// Works on bare frames without a window or an open list. The data module is assigned before
// SetawTyp(), which picks the list from it.
TEST_F(UAuswWindowTest, KindsSetTitlesListsAndComboTexts) {
    TfrUAusw f(nullptr);
    f.dmPat = &dm();
    f.SetawTyp(awEKG);
    EXPECT_EQ(f.quListe, &dm().mdUList);
    QStringList titles;
    for (int c = 5; c < 10; ++c)
        titles << f.dbgUList->Column(c)->Title.Caption;
    EXPECT_EQ(titles.join(QLatin1Char(',')), QStringLiteral("Datum,Untersuchungsart,B,P,E"));
    EXPECT_EQ(f.cbxSortierung4->itemText(2), QStringLiteral("Untersuchungsart"));
    // The default sort with its key, on one line inside the sort group beside the fourth key.
    TSuperButton* standard = f.bbtnSortDefault;
    EXPECT_EQ(standard->GetCaption(), QStringLiteral("Standards&ortierung"));
    // The label must be at least as wide as its text without the ampersand, or the caption would
    // wrap onto a second line.
    EXPECT_GE(standard->lbSuper()->width(),
              standard->lbSuper()->fontMetrics().horizontalAdvance(QStringLiteral("Standardsortierung")));
    EXPECT_TRUE(f.gbSortierung->rect().contains(standard->geometry()));
    EXPECT_FALSE(standard->geometry().intersects(f.cbxSortierung4->geometry()));

    TfrUAusw r(nullptr);
    r.dmPat = &dm();
    r.SetawTyp(awReha);
    EXPECT_EQ(r.quListe, &dm().ibquTrList);
    EXPECT_EQ(r.dbgUList->Column(5)->Title.Caption, QStringLiteral("Datum des Trainings"));
    EXPECT_EQ(r.dbgUList->Column(6)->Title.Caption, QStringLiteral("Trainingsart"));
    // Only the leading sort keys take the training wording. The third box keeps
    // "Untersuchungsart", in line with the training list being ordered by its first two keys
    // alone.
    EXPECT_EQ(r.cbxSortierung2->itemText(2), QStringLiteral("Trainingsart"));
    EXPECT_EQ(r.cbxSortierung3->itemText(2), QStringLiteral("Untersuchungsart"));
    // The training list has no flag fields: their columns are not shown with field names as titles.
    for (int c = 5; c < 10; ++c)
        EXPECT_EQ(r.dbgUList->Column(c)->Visible, c < 7) << c;
    // Switching the same frame back must show the columns again that the training kind had hidden.
    r.SetawTyp(awEKG);
    EXPECT_TRUE(r.dbgUList->Column(9)->Visible);

    // With no kind there is no list: the pointer is null, the titles are placeholders, and opening
    // the list has to pass without effect.
    TfrUAusw k(nullptr);
    k.dmPat = &dm();
    k.SetawTyp(awKeine);
    EXPECT_EQ(k.quListe, nullptr);
    EXPECT_EQ(k.dbgUList->Column(5)->Title.Caption, QStringLiteral("*#*"));
    k.ListeOeffnen(false, QString());
    EXPECT_EQ(k.Liste(), nullptr);

    // Columns 0 to 4 hidden, the others at their widths.
    const int widths[] = {122, 202, 36, 30, 35};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(f.dbgUList->Column(c)->Visible, c >= 5) << c;
        if (c >= 5) {
            // The widths start at the first visible column, so column 5 is compared with 122 and
            // column 9 with 35.
            EXPECT_EQ(f.dbgUList->Column(c)->Width, widths[c - 5]);
        }
    }
}

TEST_F(UAuswWindowTest, FirstUseSortsByDefaultStoresItAndShowsTheLastRowWithItsPreviews) {
    TfmUAusw& w = open(TUADlgButtons(uadbBit(uadbAnzeigen)));
    EXPECT_EQ(comboTexts(frame()), QStringLiteral("Datum|Untersuchungsart|Befundet|<keine>"));
    EXPECT_FALSE(frame().sbtnErweitert->GetDown());
    EXPECT_EQ(frame().width(), 790);
    // The cursor starts on the last row. With the default order by date that is the newest
    // examination, A1 of March.
    EXPECT_EQ(frame().SpaltenText(0), QStringLiteral("A1"));
    EXPECT_EQ(keys(), (QStringList{ekgKey_, QStringLiteral("B1"), QStringLiteral("A1")}));
    EXPECT_EQ(frame().SpaltenText(5).toStdString(), "01.03.2027 10:00:00");
    // A1 is current and archived, so it cannot be edited; moving to the ECG must enable the button
    // again.
    EXPECT_FALSE(frame().bbtnEdit->GetEnabled()); // archived
    ASSERT_TRUE(moveTo(ekgKey_));
    EXPECT_TRUE(frame().bbtnEdit->GetEnabled());
    EXPECT_EQ(frame().dbreBefund->toPlainText().trimmed(), QStringLiteral("Befundtext"));
    EXPECT_TRUE(frame().dbreBefund->isReadOnly());
    EXPECT_EQ(frame().SpaltenText(2), QStringLiteral("UREKG"));
    // The stored numbers are the indexes of the boxes: 1, 2 and 3 for the first three keys and 0
    // for "<keine>". A result of -7 would mean that first use had stored nothing.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(sysPar(QStringLiteral("Sortierung"), QString::number(i), QString()), i < 4 ? i : 0) << i;
    EXPECT_EQ(sysPar(QStringLiteral("Erweitert"), QString(), QString()), 0);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Muster, Erika - Untersuchungsauswahl"));
    EXPECT_EQ(boxes_.count(), 0);

    // A key not in the list leaves the cursor past the last row.
    frame().ListeOeffnen(false, QStringLiteral("NOPE"));
    EXPECT_TRUE(liste().eof());
    EXPECT_EQ(boxes_.count(), 0);
}

// Changes sort and width as workstation WS1, opens the window again under the same name, and then
// once more without a name. The first must bring the changes back, the second the defaults.
TEST_F(UAuswWindowTest, SortAndDetailsAreStoredPerWorkstationAndTheRowIsKept) {
    setWorkstation(QStringLiteral("WS1"));
    TfmUAusw& w = open(TUADlgButtons(uadbBit(uadbAnzeigen)));
    ASSERT_TRUE(moveTo(QStringLiteral("B1")));
    frame().cbxSortierung1->setCurrentIndex(2); // kind text first
    // Called directly after setting the index to run the re-sort and the storing of the keys. B1
    // was current before and must be so afterwards, although the list has been loaded again.
    frame().cbxSortierungChange();
    EXPECT_EQ(frame().SpaltenText(0), QStringLiteral("B1"));
    EXPECT_EQ(keys().size(), 3);
    EXPECT_EQ(sysPar(QStringLiteral("Sortierung"), QStringLiteral("1"), QStringLiteral("WS1")), 2);
    EXPECT_TRUE(dm().ibtaDefault.active());

    frame().sbtnErweitert->Click();
    EXPECT_TRUE(frame().sbtnErweitert->GetDown());
    EXPECT_EQ(frame().width(), 1020);
    // The window is 20 wider than its frame in both states: 1020 and 1040 with details, 790 and
    // 810 without. After the change it is centred on the first screen again.
    EXPECT_EQ(w.width(), 1040);
    const QRect monitor = QGuiApplication::screens().first()->geometry();
    EXPECT_EQ(w.x(), (monitor.width() - 1040) / 2);
    EXPECT_EQ(w.y(), (monitor.height() - w.height()) / 2);
    // The workstation is the fourth key here, but the fifth for the sort, where the fourth holds
    // the number of the sort key.
    EXPECT_EQ(sysPar(QStringLiteral("Erweitert"), QStringLiteral("WS1"), QString()), 1);
    // No row of another workstation was written.
    EXPECT_EQ(sysPar(QStringLiteral("Erweitert"), QString(), QString()), -7);

    open(TUADlgButtons(uadbBit(uadbAnzeigen)));
    // "Untersuchungsart" stands twice because only the first box was changed to index 2; the
    // second still has its default of 2.
    EXPECT_EQ(comboTexts(frame()), QStringLiteral("Untersuchungsart|Untersuchungsart|Befundet|<keine>"));
    EXPECT_TRUE(frame().sbtnErweitert->GetDown());
    EXPECT_EQ(frame().width(), 1020);

    setWorkstation(QString());
    open(TUADlgButtons(uadbBit(uadbAnzeigen)));
    EXPECT_EQ(comboTexts(frame()), QStringLiteral("Datum|Untersuchungsart|Befundet|<keine>"));
    EXPECT_FALSE(frame().sbtnErweitert->GetDown());
    EXPECT_EQ(frame().width(), 790);
    // Read through window_, since the window that w referred to was destroyed by the later open().
    EXPECT_EQ(window_->width(), 810);
}

TEST_F(UAuswWindowTest, RehabilitationHostOrdersByTheFirstTwoKeysOnly) {
    ext_->awTyp = awReha;
    dm().SetTrListSQL({tlsText, tlsDatum});
    // The SQL for text, then date, is kept as a copy before open() loads its own sort into the
    // same query.
    const QString expected = dm().ibquTrList.sql();
    open(0);
    // Index 2 is the kind text and 1 the date, which matches the expected order. The values 5 and
    // 4 in the last two boxes must leave the SQL alone, yet they are stored like the others.
    for (auto [combo, index] : {std::pair{frame().cbxSortierung1, 2}, std::pair{frame().cbxSortierung2, 1},
                                std::pair{frame().cbxSortierung3, 5}, std::pair{frame().cbxSortierung4, 4}})
        combo->setCurrentIndex(index);
    frame().cbxSortierungChange();
    EXPECT_EQ(dm().ibquTrList.sql(), expected);
    EXPECT_EQ(sysPar(QStringLiteral("Sortierung"), QStringLiteral("3"), QString()), 5);
    EXPECT_EQ(frame().Liste(), &dm().ibquTrList);
    EXPECT_EQ(boxes_.count(), 0);
}

// A rehabilitation host lists a patient's stored evaluation (it has no session key data) under the kind's
// text, and the training selection offers a way out with the component's default (empty) button set.
TEST_F(UAuswWindowTest, RehabilitationHostListsTheStoredEvaluation) {
    exec({row("R1", "PAT1", "URTRAINAUSW"), date(QStringLiteral("R1"), "2027-04-01 11:00:00")});
    ext_->awTyp = awReha;
    TfmUAusw& w = open(ext_->uadbSchaltflaechen);
    // The rows of the ECG host (the stored ECG, B1 and A1) belong to the same patient but have no
    // place in the training list.
    EXPECT_EQ(keys(), QStringList{QStringLiteral("R1")});
    ASSERT_TRUE(moveTo(QStringLiteral("R1")));
    EXPECT_EQ(frame().SpaltenText(6), QStringLiteral("RT-Ausw."));
    EXPECT_EQ(frame().SpaltenText(5), QStringLiteral("01.04.2027 11:00:00"));
    EXPECT_TRUE(w.bbtnScreen->isVisible());
    EXPECT_TRUE(w.bbtnClose->isVisible());
}

// Deletes in three steps: refused with No, confirmed for a bare row, and confirmed for an ECG with
// sub-records. Each answer is queued before the click, because the question is asked and answered
// within it.
TEST_F(UAuswWindowTest, DeleteAsksAndRemovesOnlyTheChosenRow) {
    open(TUADlgButtons(uadbBit(uadbLoeschen)));
    ASSERT_TRUE(moveTo(QStringLiteral("B1")));
    boxes_.queueAnswer(IDNO);
    frame().bbtnTestDel->Click();
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(15117));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = 'B1'")), 1);

    ASSERT_TRUE(moveTo(QStringLiteral("B1")));
    boxes_.queueAnswer(IDYES);
    frame().bbtnTestDel->Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = 'B1'")), 0);
    // Four rows were stored; without B1 the ECG, A1 and PAT2's X1 remain.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 3);
    EXPECT_EQ(keys(), (QStringList{ekgKey_, QStringLiteral("A1")}));
    EXPECT_EQ(frame().SpaltenText(0), ekgKey_); // back on the first row

    // The stored ECG with its sub-records goes whole.
    boxes_.queueAnswer(IDYES);
    frame().bbtnTestDel->Click();
    EXPECT_EQ(rowsOfExamination(ekgKey_), 0);

    // An empty list names no row: nothing is asked.
    open(TUADlgButtons(uadbBit(uadbLoeschen)), QString(), false, QStringLiteral("NOBODY"));
    boxes_.clear();
    frame().bbtnTestDel->Click();
    EXPECT_EQ(boxes_.count(), 0);
    // A1 and X1: the click on the empty list has removed nothing more.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 2);
}

TEST_F(UAuswWindowTest, DeletedExaminationsRecordingGoesAfterTheCommit) {
    const QString raw = dir_.filePath(QStringLiteral("RAW"));
    ASSERT_TRUE(QDir().mkpath(raw));
    // The path is given with its closing separator, and the file below is created under the same
    // path.
    ext_->SetasRawFilePath(raw + QLatin1Char('/'));
    exec({row("R1", "PAT1", "ULZEKG")});
    // The database's own recording: its name carries the database's identity.
    const QString name =
        rawfolder::withOwner(QStringLiteral("R1.RAW"), schema::establishDatabaseIdentity(*attach()));
    {
        // A blob row that names its recording in the raw-data folder.
        QByteArray ref("ExtDBRawFile|");
        ref.append(2, '\0');
        const qint32 n = static_cast<qint32>(name.size() + 1);
        ref.append(reinterpret_cast<const char*>(&n), 4);
        // Builds the reference the way the blob holds it: the prefix, two zero bytes, the length
        // as a 32-bit number in the machine's byte order, the name and two more zero bytes. The
        // length counts one more than the name has characters, so a name of 10 is written as 11.
        ref += name.toLatin1() + QByteArray(2, '\0');
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, "
                                            "VCPATEREIGNISSUR_, VCPATSUR_, BLINHALT_) values ('BR1', 'LR1', "
                                            "'R1', 'PAT1', :B)"));
        st.param(QStringLiteral("B")).setBlob(ref);
        st.execute();
        tr.commit();
        QFile f(raw + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("signal");
        // Enters this database's identity for the folder, the same identity the file name carries.
        rawfolder::addDatabase(raw, schema::establishDatabaseIdentity(*db));
    }
    open(TUADlgButtons(uadbBit(uadbLoeschen)));
    ASSERT_TRUE(moveTo(QStringLiteral("R1")));
    boxes_.queueAnswer(IDYES);
    frame().bbtnTestDel->Click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = 'R1'")), 0);
    EXPECT_FALSE(QFile::exists(raw + QLatin1Char('/') + name));
    // No entry is left in this table once the file is gone. The single box is the question, so
    // removing the file raised no message.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBROHDATEILOESCHEN_")), 0);
    EXPECT_EQ(boxes_.count(), 1);
}

// Edits the same examination twice, with the editor answering cancel and then OK. The editor
// writes its status both times, so the stored value shows whether the frame rolled back or
// committed.
TEST_F(UAuswWindowTest, EditCommitsAfterOkRollsBackAfterCancelAndPutsTheProgressHandlerBack) {
    int progress = 0;
    ext_->OnDBProgress = [&](QObject*, const QString&, const QString&, const QString&, int) { ++progress; };
    open(TUADlgButtons(uadbBit(uadbEditieren)));
    // A null status reads as an empty string, so the value before and after the cancel can be
    // compared directly.
    const QString status =
        QStringLiteral("select coalesce(VCSTATUS_, '') from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
            .arg(ekgKey_);
    const QString before = one(status);
    komp().answer = false;
    // The window opens on the archived A1, which cannot be edited, so the ECG has to be made
    // current first.
    ASSERT_TRUE(moveTo(ekgKey_));
    frame().bbtnEditClick();
    EXPECT_EQ(komp().edits, 1);
    EXPECT_FALSE(komp().progressDuringEdit);
    EXPECT_EQ(one(status), before);
    EXPECT_EQ(frame().SpaltenText(0), ekgKey_);

    komp().answer = true;
    frame().bbtnEditClick();
    EXPECT_EQ(komp().edits, 2);
    EXPECT_EQ(one(status), QStringLiteral("X"));
    EXPECT_EQ(frame().SpaltenText(0), ekgKey_);
    // The handler was missing during the edit and must be in place again afterwards.
    ASSERT_TRUE(bool(ext_->OnDBProgress));
    EXPECT_EQ(boxes_.count(), 0);
}

// Opens a window for each case and compares the names of its visible buttons as one string. The
// names in a case must follow the order of the names array. In emergency mode the buttons to edit,
// show, print and export stay hidden even with the full set, while the one to close is there even
// with an empty set.
TEST_F(UAuswWindowTest, ButtonsAndCaptionsFollowTheSetAndTheMode) {
    const TUADlgButtons alle = 0xff;
    struct Fall {
        TUADlgButtons set;
        bool notfall;
        const char* visible;
    } faelle[] = {
        {alle, false, "bbtnEdit bbtnHilfe bbtnTestDel bbtnScreen bbtnDrucken bbtnXDTExport bbtnClose"},
        {alle, true, "bbtnHilfe bbtnTestDel bbtnClose bbtnNotfallEKG"},
        {0, true, "bbtnClose bbtnNotfallEKG"},
        // Without a button to choose or to close with, the window offers both.
        {0, false, "bbtnScreen bbtnClose"},
        {TUADlgButtons(uadbBit(uadbAuswaehlen)), false, "bbtnScreen bbtnClose"},
        {TUADlgButtons(uadbBit(uadbLoeschen) | uadbBit(uadbDrucken)), false,
         "bbtnTestDel bbtnScreen bbtnDrucken bbtnClose"},
        {TUADlgButtons(uadbBit(uadbSchliessen)), false, "bbtnClose"},
        {TUADlgButtons(uadbBit(uadbSchliessen) | uadbBit(uadbAnzeigen)), false, "bbtnScreen bbtnClose"},
    };
    const char* names[] = {"bbtnEdit",    "bbtnHilfe",     "bbtnTestDel", "bbtnScreen",
                           "bbtnDrucken", "bbtnXDTExport", "bbtnClose",   "bbtnNotfallEKG"};
    for (const Fall& f : faelle) {
        TfmUAusw& w = open(f.set, QStringLiteral("Muster, Erika"), f.notfall);
        QStringList shown;
        for (const char* n : names)
            if (w.findChild<TSuperButton*>(QLatin1String(n))->isVisibleTo(&w))
                shown << QLatin1String(n);
        EXPECT_EQ(shown.join(QLatin1Char(' ')), QLatin1String(f.visible)) << int(f.set) << f.notfall;
        EXPECT_EQ(w.windowTitle(), f.notfall ? QStringLiteral("Muster, Erika - Notfall-EKG zuordnen")
                                             : QStringLiteral("Muster, Erika - Untersuchungsauswahl"));
    }
    // Without a patient name the title has neither the name nor the dash.
    EXPECT_EQ(open(0, QString()).windowTitle(), QStringLiteral("Untersuchungsauswahl"));
    ext_->awTyp = awReha;
    EXPECT_EQ(open(0, QString()).windowTitle(), QStringLiteral("Trainingsauswahl"));
}

// There is no help to show: "Hilfe", shown when the host asks for it, is disabled rather than a button
// that does nothing.
TEST_F(UAuswWindowTest, HilfeIsShownDisabled) {
    for (bool notfall : {false, true}) {
        TfmUAusw& w = open(0xff, QStringLiteral("Muster, Erika"), notfall);
        auto* hilfe = w.findChild<TSuperButton*>(QStringLiteral("bbtnHilfe"));
        ASSERT_NE(hilfe, nullptr);
        EXPECT_TRUE(hilfe->isVisibleTo(&w)) << notfall;
        EXPECT_FALSE(hilfe->isEnabled()) << notfall;
    }
}

TEST_F(UAuswWindowTest, EnterSelectsEvenWhenHiddenAndEscapeCloses) {
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, int(QDialog::Accepted)},
                                        std::pair{Qt::Key_Escape, int(QDialog::Rejected)}}) {
        // Built here and not through open(), which would show the window at once; ShowModal() has
        // to do that itself. The set holds only the close button, so the button to choose is
        // hidden.
        window_ = std::make_unique<TfmUAusw>(ext_.get(), TUADlgButtons(uadbBit(uadbSchliessen)), QString(),
                                             QString(), false);
        window_->SetFrameDataModule(&dm(), awEKG);
        dm().mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("PAT1"));
        bool hidden = false;
        // The key is copied under its own name because a structured binding cannot be captured
        // directly in C++17. The visibility is noted inside the modal loop, since after closing no
        // button would be visible.
        whenModal(window_.get(), [&, key = key] {
            hidden = !window_->bbtnScreen->isVisible();
            QTest::keyClick(window_->frUAusw->dbgUList, key);
        });
        EXPECT_EQ(window_->ShowModal(), expected);
        EXPECT_TRUE(hidden);
        // The chosen row can still be read after the window has closed, which is how a caller
        // learns the selection.
        EXPECT_EQ(window_->GridColumnText(0), QStringLiteral("A1")); // the last row
    }
}

TEST_F(UAuswWindowTest, PrintKeepsTheRow) {
    QStringList printed;
    // Setting handled to true tells the component that the host has done the printing itself. The
    // key noted shows that the current row was the one handed over.
    ext_->OnUntersuchungDrucken = [&](QObject*, TUntersuchung* u, bool& handled) {
        printed << u->esPK->vWert.toString();
        handled = true;
    };
    open(TUADlgButtons(uadbBit(uadbDrucken)));
    ASSERT_TRUE(moveTo(ekgKey_));
    window_->bbtnDrucken->Click();
    EXPECT_EQ(printed, QStringList{ekgKey_});
    EXPECT_EQ(frame().SpaltenText(0), ekgKey_);
}

TEST_F(UAuswWindowTest, EmergencyEcgIsMovedAndCommittedOrTheFailureShown) {
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('PAT3', 'Neu', 'Nina')")});
    TfmUAusw& w = open(0, QStringLiteral("Neu, Nina"), true, QStringLiteral("PAT1"), QStringLiteral("PAT3"));
    ASSERT_TRUE(moveTo(QStringLiteral("B1")));
    boxes_.queueAnswer(IDYES);
    // In emergency mode a double click assigns the ECG where it would otherwise select the
    // examination.
    w.frUAuswdbgUListDblClick();
    ASSERT_GE(boxes_.count(), 1);
    EXPECT_EQ(
        boxes_.boxes().first().text,
        QStringLiteral("Wollen Sie das Notfall-EKG (01.02.2027 09:00:00) dem Patienten Neu, Nina zuordnen?"));
    // Committed: another attachment sees the move.
    EXPECT_EQ(one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = 'B1'")),
              QStringLiteral("PAT3"));
    // B1 now belongs to PAT3, so the reloaded list of PAT1 no longer has it.
    EXPECT_EQ(keys(), (QStringList{ekgKey_, QStringLiteral("A1")}));
    EXPECT_EQ(boxes_.count(), 1);

    // A target key the procedure refuses (longer than a key): the failure is shown and nothing moves.
    w.asZielPatSur = QString(40, QLatin1Char('Z'));
    ASSERT_TRUE(moveTo(QStringLiteral("A1")));
    boxes_.clear();
    boxes_.queueAnswer(IDYES);
    w.bbtnNotfallEKGClick();
    // The question and then the failure message.
    EXPECT_EQ(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    EXPECT_EQ(one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = 'A1'")),
              QStringLiteral("PAT1"));
    EXPECT_EQ(keys().size(), 2);
}

// Another workstation deletes the target patient while the emergency ECG is assigned to him: the
// assignment waits for the delete and then moves nothing, so no row names the deleted patient.
TEST_F(UAuswWindowTest, EmergencyEcgAssignedWhileTheTargetIsDeletedLeavesNoOrphan) {
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_) values ('PAT3', 'Neu', 'Nina')")});
    TfmUAusw& w = open(0, QStringLiteral("Neu, Nina"), true, QStringLiteral("PAT1"), QStringLiteral("PAT3"));
    ASSERT_TRUE(moveTo(QStringLiteral("B1")));
    auto andere = attach();
    fb::Transaction loeschen(andere.get());
    // The delete is made on another connection and left uncommitted, so it holds the patient's row
    // when the assignment starts.
    loeschen.start();
    {
        fb::Statement st(loeschen, QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = 'PAT3'"));
        st.execute();
    }
    bool gewartet = false;
    // The debug sink is the test's way into the middle of the click: the component writes this
    // message when it starts to wait, and the sink then commits the delete so that the wait can
    // end. The check on active() keeps a second message from committing again.
    DebugSink vorher = setDebugSink([&](const QString& text) {
        if (text.startsWith(QLatin1String("Patientensperre: warte auf")) && loeschen.active()) {
            gewartet = true;
            loeschen.commit();
        }
    });
    boxes_.clear();
    boxes_.queueAnswer(IDYES);
    w.bbtnNotfallEKGClick();
    // The sink refers to locals of this test, so it must be taken out before they go. If no wait
    // was reported the delete is still open and is committed here, and the check on gewartet then
    // fails.
    setDebugSink(vorher);
    if (loeschen.active())
        loeschen.commit();
    EXPECT_TRUE(gewartet);
    ASSERT_EQ(boxes_.count(), 2);
    EXPECT_TRUE(boxes_.last().text.startsWith(QStringLiteral("Das Notfall-EKG wurde nicht zugeordnet")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = 'B1'")),
              QStringLiteral("PAT1"));
    // The key of the patient is repeated in each of these tables, so each is checked for rows that
    // name the deleted one.
    for (const char* table : {"TBPATEREIGNIS_", "TBUEREIGNIS_", "TBUPARAUFN_", "TBUPARAUSW_", "TBBLOBS_"})
        EXPECT_EQ(
            count(
                QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'PAT3'").arg(QLatin1String(table))),
            0)
            << table;
}

// Two desks assign the same emergency ECG, each to its own patient: one after the other, or while the
// first desk's assignment is still open (it holds the emergency patient's row and has moved the ECG,
// not yet committed). The ECG stays with the first desk's patient; the second desk waits for the first
// rather than meeting the engine's update conflict, and is told in German to whom it went.
TEST_F(UAuswWindowTest, EmergencyEcgAssignedAtTwoDesksStaysWithTheFirstAndTheSecondIsToldToWhom) {
    // The birth dates are needed because the message to the second desk names the patient with his
    // date of birth.
    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, DTGEBDATUM_) values "
                         "('PAT3', 'Neu', 'Nina', '1960-05-06')"),
          QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, DTGEBDATUM_) values "
                         "('PAT4', 'Andere', 'Anna', '1971-08-09')")});
    // The second desk: a component of its own on its own connection, its window showing the same list.
    auto zweite = std::make_unique<TExtDBKomplett>();
    configureComponent(*zweite, name_, QStringLiteral("EKG"), password_);
    zweite->awTyp = awEKG;
    zweite->SetbAktiv(true);
    ASSERT_TRUE(zweite->GetbAktiv());
    // Does for a given window what moveTo() does for window_; the second desk's window is a local
    // of its own.
    auto zeige = [&](TfmUAusw& w, const QString& key) {
        DataSet& l = *w.frUAusw->Liste();
        l.first();
        while (!l.eof() && w.frUAusw->SpaltenText(0) != key)
            l.next();
        return w.frUAusw->SpaltenText(0) == key;
    };
    enum class Erste { Committed, Offen };
    struct Fall {
        const char* name;
        const char* ekg;
        Erste erste;
    };
    // Each case takes another ECG, because B1 already belongs to PAT3 after the first one.
    const Fall faelle[] = {{"nacheinander", "B1", Erste::Committed}, {"gleichzeitig", "A1", Erste::Offen}};
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        const QString ekg = QLatin1String(fall.ekg);
        TfmUAusw& a =
            open(0, QStringLiteral("Neu, Nina"), true, QStringLiteral("PAT1"), QStringLiteral("PAT3"));
        TfmUAusw b(zweite.get(), 0, QStringLiteral("Andere, Anna"), QStringLiteral("PAT4"), true);
        b.SetFrameDataModule(zweite->GetdmPat(), awEKG);
        zweite->GetdmPat()->mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("PAT1"));
        b.show();
        // The second desk has the ECG on its screen before the first assigns it, so its list still
        // shows it under PAT1 when it clicks.
        ASSERT_TRUE(zeige(b, ekg));

        // The transaction is declared after its connection, so it is destroyed before it. It stays
        // empty in the case that commits through the window.
        std::unique_ptr<fb::Attachment> dort;
        std::optional<fb::Transaction> offen;
        if (fall.erste == Erste::Committed) {
            ASSERT_TRUE(zeige(a, ekg));
            boxes_.clear();
            boxes_.queueAnswer(IDYES);
            a.bbtnNotfallEKGClick();
            ASSERT_EQ(boxes_.count(), 1) << boxes_.last().text.toStdString();
        } else {
            // The first desk's assignment as the engine sees it mid-way: both patients held, the ECG moved.
            dort = attach();
            offen.emplace(dort.get());
            offen->start();
            for (const char* sql :
                 {"select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1' with lock",
                  "select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = 'PAT3' with lock"}) {
                fb::Statement st(*offen, QLatin1String(sql));
                st.execute();
                // A row is locked when it is fetched, so running the select alone would not hold
                // the patient.
                EXPECT_TRUE(st.next());
                st.close();
            }
            fb::Statement sp(*offen,
                             QStringLiteral("execute procedure SPCHANGEREKGPATIENT_('%1', 'PAT3')").arg(ekg));
            sp.execute();
        }
        bool gewartet = false;
        DebugSink vorher = setDebugSink([&](const QString& text) {
            // The first desk's transaction is committed only once the second reports that it
            // waits. In the other case there is none, so the sink does nothing and gewartet stays
            // false.
            if (text.startsWith(QLatin1String("Patientensperre: warte auf")) && offen && offen->active()) {
                gewartet = true;
                offen->commit();
            }
        });
        boxes_.clear();
        boxes_.queueAnswer(IDYES);
        b.bbtnNotfallEKGClick();
        setDebugSink(vorher);
        if (offen && offen->active())
            offen->commit();
        EXPECT_EQ(gewartet, fall.erste == Erste::Offen);
        EXPECT_EQ(boxes_.count(), 2);
        // The checks below read the last box, so the test must stop when there is none.
        ASSERT_GE(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
        EXPECT_TRUE(boxes_.last().text.startsWith(QStringLiteral("Das Notfall-EKG wurde nicht zugeordnet: ")))
            << boxes_.last().text.toStdString();
        EXPECT_TRUE(boxes_.last().text.contains(
            QStringLiteral("an anderer Stelle dem Patienten \"Neu, Nina, geb. 06.05.1960\" "
                           "zugeordnet.")))
            << boxes_.last().text.toStdString();
        // Neither the engine's wording nor a patient key may reach the user.
        for (const char* word : {"deadlock", "conflict", "PAT3", "PAT4"})
            EXPECT_FALSE(boxes_.last().text.contains(QLatin1String(word), Qt::CaseInsensitive))
                << boxes_.last().text.toStdString();
        EXPECT_EQ(
            one(QStringLiteral("select VCPATSUR_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(ekg)),
            QStringLiteral("PAT3"));
        // The second desk's attempt must leave no row behind under its own patient.
        for (const char* table : {"TBPATEREIGNIS_", "TBUEREIGNIS_", "TBUPARAUFN_", "TBUPARAUSW_", "TBBLOBS_"})
            EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'PAT4'")
                                .arg(QLatin1String(table))),
                      0)
                << table;
        b.close();
    }
}

TEST_F(UAuswWindowTest, SelectionThroughTheComponentLoadsTheChosenExamination) {
    // The component creates the window itself, so there is no pointer to wait for and any
    // selection window will do. The first row is the ECG, the oldest of PAT1's examinations.
    whenModal(nullptr, [] {
        auto* w = qobject_cast<TfmUAusw*>(QApplication::activeModalWidget());
        DataSet* l = w->frUAusw->Liste();
        l->first();
        w->bbtnScreen->Click();
    });
    // The component starts inactive and must be inactive again afterwards, although it has to read
    // the list and the examination in between.
    ext_->SetbAktiv(false);
    std::unique_ptr<TUntersuchung> u(
        ext_->UntersuchungAuswaehlen(QStringLiteral("PAT1"), QString(), QString(), false));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->esPK->vWert.toString(), ekgKey_);
    // The object returned is of the class that belongs to the stored kind, here a resting ECG. The
    // caller owns it.
    EXPECT_NE(dynamic_cast<TRuheEKG*>(u.get()), nullptr);
    EXPECT_FALSE(ext_->GetbAktiv());
}

TEST_F(UAuswWindowTest, Screenshots) {
    const QByteArray dir = qgetenv("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    TfmUAusw& w = open(0xff);
    ASSERT_TRUE(moveTo(ekgKey_));
    // Gives the window time to lay out and paint before the picture is taken.
    QTest::qWait(50);
    w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/uausw.png"));
    // This open() destroys the window behind w, so its picture has to be saved before this point.
    TfmUAusw& n = open(0xff, QStringLiteral("Neu, Nina"), true);
    n.frUAusw->sbtnErweitert->Click();
    QTest::qWait(50);
    n.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/uausw-notfall.png"));
    // The training selection with the component's default buttons and a stored evaluation.
    exec({row("R1", "PAT1", "URTRAINAUSW")});
    ext_->awTyp = awReha;
    TfmUAusw& t = open(ext_->uadbSchaltflaechen);
    QTest::qWait(50);
    t.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/uausw-training.png"));
}

} // namespace

} // namespace uauswwindowtest
