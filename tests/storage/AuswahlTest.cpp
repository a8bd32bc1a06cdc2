// Choosing a patient and a training group through stand-in selection windows on fresh embedded
// databases: the record read for the chosen row, the hint when none was chosen, the connection state put
// back, and no record for a row another workstation deleted.
#include "db/eddmPatient.h"
#include "db/PatVerWindow.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcTrGruppe.h"

#include <functional>

namespace orv::test {
namespace {

// What the stand-in windows were given and what they answer.
struct Auswahl {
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

class StandInPatVer : public PatVerWindow {
public:
    StandInPatVer(Auswahl& a, TExtDB* owner) : a_(a) { a_.owner = owner; }
    void SetFrame(TdmPat* dm, TAnwendung aw, bool gen) override {
        a_.dm = dm;
        a_.awTyp = aw;
        a_.bGenExtId = gen;
    }
    void SetColor(TDBColor c) override { a_.color = c; }
    int ShowModal() override {
        ++a_.shown;
        a_.connectedWhileShown = a_.owner->GetbAktiv();
        if (a_.whileShown)
            a_.whileShown();
        return a_.result;
    }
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
        patBefore_ =
            setPatVerWindowFactory([this](TExtDB* o) { return std::make_unique<StandInPatVer>(a_, o); });
        grBefore_ =
            setTrGrAuswahlWindowFactory([this](TExtDB* o) { return std::make_unique<StandInTrGr>(a_, o); });
    }
    void TearDown() override {
        setPatVerWindowFactory(patBefore_);
        setTrGrAuswahlWindowFactory(grBefore_);
        StorageTest::TearDown();
    }
    Auswahl a_;
    PatVerWindowFactory patBefore_;
    TrGrAuswahlWindowFactory grBefore_;
};

TEST_F(AuswahlTest, ChosenPatientIsReadOnADisconnectedComponentThatStaysDisconnected) {
    ext_->awTyp = awReha;
    ext_->bGenExtId = true;
    ext_->colPatVerw = 0x123456;
    a_.key = QStringLiteral(" PAT1 ");
    std::unique_ptr<TPatient> p(ext_->PatientAuswaehlen());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetasAnzeigeName(), QStringLiteral("Muster, Erika"));
    EXPECT_FALSE(p->bNeu);
    EXPECT_EQ(p->awTyp, awReha);
    EXPECT_FALSE(p->bGenExtId);
    EXPECT_EQ(p->edbAkt, ext_.get());
    EXPECT_TRUE(a_.connectedWhileShown);
    EXPECT_EQ(a_.dm, ext_->GetdmPat());
    EXPECT_EQ(a_.awTyp, awReha);
    EXPECT_TRUE(a_.bGenExtId);
    EXPECT_EQ(a_.color, TDBColor(0x123456));
    EXPECT_FALSE(ext_->GetbAktiv());
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(AuswahlTest, NoPatientChosenGivesTheHintAndNull) {
    const QString hint = LoadStr(15114);
    EXPECT_EQ(hint, QString::fromUtf8("Es wurde kein Patient ausgewählt!"));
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
        boxes_.clear();
        a_.result = f.result;
        a_.key = f.key;
        EXPECT_EQ(ext_->PatientAuswaehlen(), nullptr) << f.what;
        ASSERT_EQ(boxes_.count(), 1) << f.what;
        EXPECT_EQ(boxes_.last().text, hint) << f.what;
        EXPECT_EQ(boxes_.last().caption, LoadStr(15102)) << f.what;
        EXPECT_FALSE(ext_->GetbAktiv()) << f.what;
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'GONE'")), 0);
}

TEST_F(AuswahlTest, FailedReadGivesNullAndTheHint) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->GetbAktiv());
    a_.key = QStringLiteral("PAT1");
    // The patient row is made unreadable for this connection: the read fails and nothing half-read
    // comes back.
    a_.whileShown = [this] { ext_->GetdmPat()->ibdbZelkova.disconnect(); };
    EXPECT_EQ(ext_->PatientAuswaehlen(), nullptr);
    EXPECT_GE(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, LoadStr(15114));
}

TEST_F(AuswahlTest, ConnectedComponentStaysConnected) {
    ext_->SetbAktiv(true);
    a_.key = QStringLiteral("PAT1");
    std::unique_ptr<TPatient> p(ext_->PatientAuswaehlen());
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(ext_->GetbAktiv());
    EXPECT_TRUE(ext_->GetdmPat()->ibdbZelkova.connected());
}

TEST_F(AuswahlTest, WithoutAWindowTheErrorIsShownAndTheStateRestored) {
    setPatVerWindowFactory({});
    setTrGrAuswahlWindowFactory({});
    EXPECT_EQ(ext_->PatientAuswaehlen(), nullptr);
    EXPECT_EQ(ext_->TrGruppeAuswaehlen(8), nullptr);
    ASSERT_EQ(boxes_.count(), 2);
    EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
    EXPECT_FALSE(ext_->GetbAktiv());
}

TEST_F(AuswahlTest, ChosenGroupIsReadAndCancelGivesTheHint) {
    TTrGruppe stored(nullptr, nullptr, awReha);
    stored.EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("HSG1");
    stored.slPatientenKeys = {QStringLiteral("PAT1")};
    stored.slPatientenNamen = {QStringLiteral("Muster, Erika")};
    {
        auto db = attach();
        ASSERT_TRUE(stored.SaveToDB(db.get(), TDataSetList{}, nullptr));
    }
    ext_->awTyp = awEKG;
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

} // namespace
} // namespace orv::test
