// Choosing a patient, a training group, an examination and a training through stand-in selection
// windows on fresh embedded databases: the record read for the chosen row, the hint when none was chosen
// or the patient has nothing stored, the connection state put back, and no record for a row another
// workstation deleted.
#include "db/eddmPatient.h"
#include "db/PatVerWindow.h"
#include "db/UAuswWindow.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcRehaTraining.h"
#include "training/edcTrGruppe.h"

#include <functional>
#include <memory>

namespace orv::test::auswahltest {
namespace {

// What the stand-in windows were given and what they answer.
struct Auswahl {
    // IDOK by default, so a test has to set only the key to get a row chosen; the cancel cases
    // change this field.
    int result = IDOK;
    QString key;
    TdmPat* dm = nullptr;
    TAnwendung awTyp = awKeine;
    bool bGenExtId = false;
    int nPlaetze = 0;
    TDBColor color = 0;
    bool connectedWhileShown = false;
    int shown = 0;
    TExtDB* owner = nullptr;
    std::function<void()> whileShown;
};

// The factory hands the window over as a unique_ptr, so the test has no hold on it afterwards.
// What it was given therefore goes into the fixture's Auswahl through a reference, and that object
// must outlive the window.
class StandInPatVer : public PatVerWindow {
public:
    // The owner is recorded here because ShowModal() asks it for the connection state.
    StandInPatVer(Auswahl& a, TExtDB* owner) : a_(a) { a_.owner = owner; }
    void SetFrame(TdmPat* dm, TAnwendung aw, bool gen) override {
        a_.dm = dm;
        a_.awTyp = aw;
        a_.bGenExtId = gen;
    }
    void SetColor(TDBColor c) override { a_.color = c; }
    int ShowModal() override {
        ++a_.shown;
        // Sampled before whileShown runs: a hook that drops the connection must not change what is
        // recorded about the moment of showing.
        a_.connectedWhileShown = a_.owner->GetbAktiv();
        if (a_.whileShown)
            a_.whileShown();
        return a_.result;
    }
    // Answers the key whatever ShowModal() returned. A cancelled window thus still offers a valid
    // key, and the caller has to go by the result.
    QString GetPatSur() const override { return a_.key; }

private:
    Auswahl& a_;
};

class StandInTrGr : public TrGrAuswahlWindow {
public:
    StandInTrGr(Auswahl& a, TExtDB* owner) : a_(a) { a_.owner = owner; }
    void SetFrame(TdmPat* dm, TAnwendung aw, int n) override {
        a_.dm = dm;
        a_.awTyp = aw;
        a_.nPlaetze = n;
    }
    void SetColor(TDBColor c) override { a_.color = c; }
    int ShowModal() override {
        ++a_.shown;
        a_.connectedWhileShown = a_.owner->GetbAktiv();
        return a_.result;
    }
    QString GetTrGrSur() const override { return a_.key; }

private:
    Auswahl& a_;
};

class AuswahlTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // The setter returns the factory it replaces. The lambda captures this, so it may stay
        // installed only while the fixture lives.
        patBefore_ =
            setPatVerWindowFactory([this](TExtDB* o) { return std::make_unique<StandInPatVer>(a_, o); });
        grBefore_ =
            setTrGrAuswahlWindowFactory([this](TExtDB* o) { return std::make_unique<StandInTrGr>(a_, o); });
    }
    void TearDown() override {
        // Restored before the fixture goes: a factory left behind would point to a destroyed a_ in
        // the next test that opens a window.
        setPatVerWindowFactory(patBefore_);
        setTrGrAuswahlWindowFactory(grBefore_);
        StorageTest::TearDown();
    }
    Auswahl a_;
    PatVerWindowFactory patBefore_;
    TrGrAuswahlWindowFactory grBefore_;
};

TEST_F(AuswahlTest, ChosenPatientIsReadOnADisconnectedComponentThatStaysDisconnected) {
    // Kind, flag and colour are set to values that differ from the defaults in Auswahl, so the
    // checks below fail if the component does not pass them on.
    ext_->awTyp = awReha;
    ext_->bGenExtId = true;
    ext_->colPatVerw = 0x123456;
    // The key has a blank on either side, yet the row PAT1 must be found: the selection has to
    // tolerate padded keys.
    a_.key = QStringLiteral(" PAT1 ");
    // The selection returns a plain pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<TPatient> p(ext_->PatientAuswaehlen());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetasAnzeigeName(), QStringLiteral("Muster, Erika"));
    EXPECT_FALSE(p->bNeu);
    EXPECT_EQ(p->awTyp, awReha);
    // The component's flag goes to the window only (it is true there, see below); the patient that
    // was read does not take it over.
    EXPECT_FALSE(p->bGenExtId);
    EXPECT_EQ(p->edbAkt, ext_.get());
    EXPECT_TRUE(a_.connectedWhileShown);
    EXPECT_EQ(a_.dm, ext_->GetdmPat());
    EXPECT_EQ(a_.awTyp, awReha);
    EXPECT_TRUE(a_.bGenExtId);
    EXPECT_EQ(a_.color, TDBColor(0x123456));
    // Together with connectedWhileShown this pins the whole course: disconnected before, connected
    // for the window and the read, disconnected again afterwards.
    EXPECT_FALSE(ext_->GetbAktiv());
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(AuswahlTest, NoPatientChosenGivesTheHintAndNull) {
    const QString hint = LoadStr(15114);
    EXPECT_EQ(hint, QString::fromUtf8("Es wurde kein Patient ausgewählt!"));
    // Each case fails at another point: the cancel case has a valid key, the blank one an OK
    // without a key, and the last one a key without a row.
    struct Fall {
        const char* what;
        int result;
        QString key;
    } faelle[] = {
        {"cancel", IDCANCEL, QStringLiteral("PAT1")},
        {"blank key", IDOK, QStringLiteral("   ")},
        // another workstation deleted the patient while the window showed it
        {"no such row", IDOK, QStringLiteral("GONE")},
    };
    for (const Fall& f : faelle) {
        // Emptied for each case, so that the count of one below means one box per call and not a
        // sum over the loop.
        boxes_.clear();
        a_.result = f.result;
        a_.key = f.key;
        EXPECT_EQ(ext_->PatientAuswaehlen(), nullptr) << f.what;
        ASSERT_EQ(boxes_.count(), 1) << f.what;
        EXPECT_EQ(boxes_.last().text, hint) << f.what;
        EXPECT_EQ(boxes_.last().caption, LoadStr(15102)) << f.what;
        EXPECT_FALSE(ext_->GetbAktiv()) << f.what;
    }
    // Secures the premise of the last case: the database really has no row GONE, so the null came
    // from the read and not from the window.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'GONE'")), 0);
}

TEST_F(AuswahlTest, FailedReadGivesNullAndTheHint) {
    // Connected beforehand, so that the hook below cuts a connection that the component already
    // regards as its own.
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->GetbAktiv());
    a_.key = QStringLiteral("PAT1");
    // The patient row is made unreadable for this connection: the read fails and nothing half-read
    // comes back.
    a_.whileShown = [this] { ext_->GetdmPat()->ibdbZelkova.disconnect(); };
    EXPECT_EQ(ext_->PatientAuswaehlen(), nullptr);
    // The failing read may show a box of its own first, so only the last box is fixed as the hint.
    EXPECT_GE(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(15114));
}

TEST_F(AuswahlTest, ConnectedComponentStaysConnected) {
    ext_->SetbAktiv(true);
    a_.key = QStringLiteral("PAT1");
    std::unique_ptr<TPatient> p(ext_->PatientAuswaehlen());
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(ext_->GetbAktiv());
    // Checks the database connection itself as well as the component's flag, since the selection
    // must leave both as they were.
    EXPECT_TRUE(ext_->GetdmPat()->ibdbZelkova.connected());
}

TEST_F(AuswahlTest, WithoutAWindowTheErrorIsShownAndTheStateRestored) {
    // An empty function stands for a program without a selection window. TearDown puts back the
    // saved factories, so this does not reach other tests.
    setPatVerWindowFactory({});
    setTrGrAuswahlWindowFactory({});
    EXPECT_EQ(ext_->PatientAuswaehlen(), nullptr);
    EXPECT_EQ(ext_->TrGruppeAuswaehlen(8), nullptr);
    // One box for each of the two calls. The caption is the one for errors (15101), not the one
    // the hint carries (15102).
    ASSERT_EQ(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    EXPECT_FALSE(ext_->GetbAktiv());
}

TEST_F(AuswahlTest, ChosenGroupIsReadAndCancelGivesTheHint) {
    // The group is created for awReha while the component is set to awEKG further down. The two
    // differ on purpose: the window must get the component's kind, the group read must keep
    // awReha.
    TTrGruppe stored(nullptr, nullptr, awReha);
    stored.EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("HSG1");
    stored.slPatientenKeys = {QStringLiteral("PAT1")};
    stored.slPatientenNamen = {QStringLiteral("Muster, Erika")};
    {
        // The group is written through a connection of its own that ends with this block, so the
        // component reads committed data and not something it still holds in memory.
        auto db = attach();
        ASSERT_TRUE(stored.SaveToDB(db.get(), TDataSetList{}, nullptr));
    }
    ext_->awTyp = awEKG;
    // The key is known only after the save, so it is taken from the stored object.
    a_.key = stored.esPK->vWert.toString();
    std::unique_ptr<TTrGruppe> g(ext_->TrGruppeAuswaehlen(12));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->EsName(QStringLiteral("Kuerzel"))->vWert.toString(), QStringLiteral("HSG1"));
    EXPECT_EQ(g->slPatientenKeys.value(0), QStringLiteral("PAT1"));
    EXPECT_EQ(g->awTyp, awReha);
    EXPECT_EQ(a_.nPlaetze, 12);
    EXPECT_EQ(a_.awTyp, awEKG);
    EXPECT_TRUE(a_.connectedWhileShown);
    EXPECT_FALSE(ext_->GetbAktiv());
    EXPECT_EQ(boxes_.count(), 0);

    // The pairs are built before the first pass, so the cancel case still holds the real group key
    // although the loop overwrites a_.key.
    for (const auto& [result, key] : {std::pair{IDCANCEL, a_.key}, std::pair{IDOK, QStringLiteral("GONE")},
                                      std::pair{IDOK, QStringLiteral(" ")}}) {
        boxes_.clear();
        a_.result = result;
        a_.key = key;
        EXPECT_EQ(ext_->TrGruppeAuswaehlen(12), nullptr) << key.toStdString();
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, LoadStr(15114));
    }
}

// ---- Examinations and trainings -------------------------------------------------------------------

// The examination selection window: lists the rows of the list the component set up and picks one.
struct UAuswahl {
    // Counted in the factory, so 0 shows that the selection gave up before it created a window.
    int made = 0;
    QObject* owner = nullptr;
    TUADlgButtons buttons = 0;
    QString prefix;
    QString zielPK;
    bool notfall = false;
    TAnwendung awTyp = awKeine;
    TDBColor color = 0;
    int result = IDOK;
    // Each showing adds to this list and nothing resets it, so the exact comparison is made after
    // the first showing.
    QStringList keysShown;
    // Index of the row to pick. An index beyond the list leaves key and code as the test set them.
    int choose = 0;
    bool connectedWhileShown = false;
    QString key;
    QString code;
};

class StandInUAusw : public UAuswWindow {
public:
    explicit StandInUAusw(UAuswahl& a) : a_(a) {}
    void SetFrameDataModule(TdmPat* dm, TAnwendung aw) override {
        dm_ = dm;
        a_.awTyp = aw;
    }
    void SetColor(TDBColor c) override { a_.color = c; }
    int ShowModal() override {
        // Valid only because the component passes itself as owner; the first test below checks
        // that.
        auto* ext = static_cast<TExtDB*>(a_.owner);
        a_.connectedWhileShown = ext->GetbAktiv();
        dm_->SetUListSQL({ulsDatum});
        dm_->ibtaDefault.startIfInactive();
        dm_->mdUList.open();
        // All rows are fetched before rowCount() bounds the loop.
        dm_->mdUList.fetchAll();
        for (int r = 0; r < dm_->mdUList.rowCount(); ++r)
            a_.keysShown << dm_->mdUList.value(r, QStringLiteral("VCSURROGAT_")).toString();
        // With one stored examination, choose 0 picks its row; choose 99 fails this test and keeps
        // the preset key and code.
        if (a_.choose < a_.keysShown.size()) {
            a_.key = a_.keysShown.at(a_.choose);
            a_.code = dm_->mdUList.value(a_.choose, QStringLiteral("VCEREIGNIS_")).toString();
        }
        dm_->mdUList.close();
        return a_.result;
    }
    // Column 0 is the key, any other column the event code. The component learns from these two
    // texts what to load.
    QString GridColumnText(int column) const override { return column == 0 ? a_.key : a_.code; }

private:
    UAuswahl& a_;
    TdmPat* dm_ = nullptr;
};

class UAuswahlTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        // Owner, buttons, prefix, target key and emergency flag arrive when the window is created;
        // data module, kind and colour follow through its setters.
        before_ = setUAuswWindowFactory([this](QObject* owner, const TUADlgButtons& b, const QString& prefix,
                                               const QString& ziel, bool notfall) {
            ++u_.made;
            u_.owner = owner;
            u_.buttons = b;
            u_.prefix = prefix;
            u_.zielPK = ziel;
            u_.notfall = notfall;
            return std::make_unique<StandInUAusw>(u_);
        });
    }
    void TearDown() override {
        setUAuswWindowFactory(before_);
        StorageTest::TearDown();
    }
    // Gives the key of a new resting ECG, empty if the save failed. Callers assert on it first,
    // since their cases need a list that is not empty.
    QString storeRestingEcg() {
        TRuheEKG ekg(QString(), ext_->GetdmPat());
        std::unique_ptr<TPatient> pat = patient();
        return ext_->SpeichereRuheEKG(&ekg, pat.get());
    }
    UAuswahl u_;
    UAuswWindowFactory before_;
};

TEST_F(UAuswahlTest, ChosenExaminationIsLoadedWholeAndTheStateRestored) {
    const QString key = storeRestingEcg();
    ASSERT_FALSE(key.isEmpty());
    ext_->awTyp = awEKG;
    ext_->uadbSchaltflaechen = TUADlgButtons(uadbBit(uadbAnzeigen) | uadbBit(uadbDrucken));
    ext_->colUAusw = 0x445566;
    // The save above had to connect, so this makes sure the selection starts from a disconnected
    // component.
    ASSERT_FALSE(ext_->GetbAktiv());
    std::unique_ptr<TUntersuchung> u(ext_->UntersuchungAuswaehlen(
        QStringLiteral("PAT1"), QStringLiteral("Muster"), QStringLiteral("ZIEL"), false));
    ASSERT_NE(u, nullptr);
    // The return type is the base class; the cast shows that the object was built as the kind that
    // the row's event code names.
    EXPECT_NE(dynamic_cast<TRuheEKG*>(u.get()), nullptr);
    EXPECT_EQ(u->esPK->vWert.toString(), key);
    EXPECT_FALSE(u->bNurParameterLaden);
    EXPECT_EQ(u_.keysShown, QStringList{key});
    EXPECT_EQ(u_.owner, ext_.get());
    EXPECT_EQ(u_.buttons, ext_->uadbSchaltflaechen);
    EXPECT_EQ(u_.prefix, QStringLiteral("Muster"));
    EXPECT_EQ(u_.zielPK, QStringLiteral("ZIEL"));
    EXPECT_EQ(u_.awTyp, awEKG);
    EXPECT_EQ(u_.color, TDBColor(0x445566));
    EXPECT_TRUE(u_.connectedWhileShown);
    EXPECT_FALSE(ext_->GetbAktiv());
    EXPECT_EQ(boxes_.count(), 0);

    // Cancel: nothing, silently; the connection of a connected component stays.
    ext_->SetbAktiv(true);
    u_.result = IDCANCEL;
    EXPECT_EQ(ext_->UntersuchungAuswaehlen(QStringLiteral("PAT1"), QString(), QString(), false), nullptr);
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_TRUE(ext_->GetbAktiv());
}

TEST_F(UAuswahlTest, EmptyKeyUndefinedKindAndEmptyListsGiveNull) {
    // An empty key: nothing happens, no connection is made.
    ext_->awTyp = awEKG;
    EXPECT_EQ(ext_->UntersuchungAuswaehlen(QString(), QString(), QString(), false), nullptr);
    EXPECT_FALSE(ext_->GetbAktiv());
    // The flag alone could have been put back after a short connect, so the connection itself is
    // checked too.
    EXPECT_EQ(ext_->GetdmPat()->ibdbZelkova.connected(), false);
    EXPECT_EQ(boxes_.count(), 0);

    // The patient key is valid here, so the refusal is due to the undefined kind alone; it is
    // shown as an error, not as a hint.
    ext_->awTyp = awKeine;
    EXPECT_EQ(ext_->UntersuchungAuswaehlen(QStringLiteral("PAT1"), QString(), QString(), false), nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Der Anwendungstyp ist nicht definiert!"));
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    EXPECT_FALSE(ext_->GetbAktiv());

    struct Fall {
        TAnwendung aw;
        bool notfall;
        // Id of the hint expected for this kind: an emergency selection with awVetEKG, for
        // example, must give 15134 and not the text for a patient without ECGs.
        int text;
    } faelle[] = {{awEKG, false, 15116}, {awVetEKG, true, 15134}, {awReha, false, 15122}};
    for (const Fall& f : faelle) {
        boxes_.clear();
        ext_->awTyp = f.aw;
        EXPECT_EQ(ext_->UntersuchungAuswaehlen(QStringLiteral("PAT1"), QString(), QString(), f.notfall),
                  nullptr);
        ASSERT_EQ(boxes_.count(), 1) << f.text;
        EXPECT_EQ(boxes_.last().text, LoadStr(f.text));
        EXPECT_EQ(boxes_.last().caption, LoadStr(15102));
        EXPECT_FALSE(ext_->GetbAktiv());
    }
    EXPECT_EQ(LoadStr(15134),
              QStringLiteral("Zur Zeit sind keine Notfall-EKGs in der Datenbank gespeichert!"));
    // The factory was installed throughout, so an empty list is noticed before a window is
    // created.
    EXPECT_EQ(u_.made, 0);
}

TEST_F(UAuswahlTest, FailingCountAndMissingWindowAreShown) {
    // With an examination stored the count is not zero, so the call gets as far as the absent
    // window.
    ASSERT_FALSE(storeRestingEcg().isEmpty());
    ext_->awTyp = awEKG;
    setUAuswWindowFactory({});
    EXPECT_EQ(ext_->UntersuchungAuswaehlen(QStringLiteral("PAT1"), QString(), QString(), false), nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    EXPECT_FALSE(ext_->GetbAktiv());

    boxes_.clear();
    // Only the table is wrong; the parameter keeps its name, so the component can still set it and
    // the failure comes from the count.
    ext_->GetdmPat()->ibquUCount.setSql(
        QStringLiteral("select count(*) from NO_SUCH_TABLE where 1 = :vcSelPatSur_"));
    EXPECT_EQ(ext_->UntersuchungAuswaehlen(QStringLiteral("PAT1"), QString(), QString(), false), nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    EXPECT_FALSE(ext_->GetbAktiv());
}

TEST_F(UAuswahlTest, TrainingSelectionOnlyInARehabilitationHostAndOnlyTrainings) {
    ASSERT_FALSE(storeRestingEcg().isEmpty());
    ext_->awTyp = awEKG;
    // The patient has an examination that could be listed, so null without window or box is due to
    // the host's kind alone.
    EXPECT_EQ(ext_->TrainingAuswaehlen(QStringLiteral("PAT1")), nullptr);
    EXPECT_EQ(u_.made, 0);
    EXPECT_EQ(boxes_.count(), 0);

    // A rehabilitation host: a training row comes back as the training, a row that loads as something
    // else (an evaluation) gives null and what was loaded is freed (the sanitizer build sees a leak).
    exec({QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) "
                         "values ('TR1', 'PAT1', 'URTRAIN')")});
    ext_->awTyp = awReha;
    u_.key = QStringLiteral("TR1");
    u_.code = QStringLiteral("URTRAIN");
    u_.choose = 99; // the stand-in keeps the key given
    std::unique_ptr<TRehaTraining> training(ext_->TrainingAuswaehlen(QStringLiteral("PAT1")));
    EXPECT_NE(training, nullptr);
    EXPECT_EQ(u_.made, 1);
    // The training selection has no arguments for these, so the window must get an empty prefix
    // and no emergency flag.
    EXPECT_EQ(u_.prefix, QString());
    EXPECT_FALSE(u_.notfall);
    EXPECT_FALSE(ext_->GetbAktiv());

    // The row TR1 still holds URTRAIN; only the code the window reports changes. The load follows
    // that code, so an evaluation is built and must be turned away.
    u_.code = QStringLiteral("URTRAINAUSW");
    EXPECT_EQ(ext_->TrainingAuswaehlen(QStringLiteral("PAT1")), nullptr);
    // The window was made again, so this null comes after the choice, unlike the one in the ECG
    // host.
    EXPECT_EQ(u_.made, 2);
    EXPECT_FALSE(ext_->GetbAktiv());
}

} // namespace
} // namespace orv::test::auswahltest
