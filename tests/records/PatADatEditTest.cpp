// The anamnesis record's editing and summaries through a scripted sheet: the sheet shown again after a
// refused read-back, records left alone on cancel, a summary on a sheet of its own while the editing
// sheet is open, unreadable blobs kept through a read-back that changed nothing.
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "records/edcPatient.h"
#include "records/PatADatWindow.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace orv::test::patadatedittest {
namespace {

// Lives in the fixture and outlasts the sheets, so a test can still check after Edit that all of
// them were destroyed: alive is back at 0 while made keeps the total.
struct SheetLog {
    int made = 0;
    int alive = 0;
    int shown = 0;
    QStringList captions;
    QList<QPair<int, int>> places;
};

// Plays the sheet: filling keeps a copy of the records as its "controls", reading back writes that copy
// (or refuses while refuse is set), the texts report what the copy holds. Each showing runs the next
// step of the script.
class ScriptedSheet : public PatADatWindow {
public:
    using Step = std::function<int(ScriptedSheet&)>;
    ScriptedSheet(SheetLog& log, std::deque<Step>& script) : log_(log), script_(script) {
        ++log_.made;
        ++log_.alive;
    }
    ~ScriptedSheet() override { --log_.alive; }

    void setRecord(TPatADat* r) override { record = r; }
    void setCaption(const QString& caption) override { log_.captions << caption; }
    void place(int left, int top) override { log_.places.append({left, top}); }
    int ShowModal() override {
        ++log_.shown;
        // An empty script cancels. This also ends an Edit whose sheet keeps refusing, which would
        // otherwise be shown again without end.
        if (script_.empty())
            return 2;
        // Taken out before it runs, because a step may call Edit again and that inner call needs
        // the next step.
        Step step = std::move(script_.front());
        script_.pop_front();
        return step(*this);
    }
    void FelderFuellen(const TDiagnosenStruct* d, const TMedikamenteStruct& m, const TBEKGStruct& b,
                       const TEchoStruct& e) override {
        // The diagnoses may be missing; the sheet then keeps the ones it has, and reading back
        // skips them in the same way.
        if (d)
            diagnosen = *d;
        medikamente = m;
        bekg = b;
        echo = e;
    }
    void FelderLesen(TDiagnosenStruct* d, TMedikamenteStruct& m, TBEKGStruct& b, TEchoStruct& e) override {
        // Throws before the first record is written, so a refusal leaves all four untouched.
        if (refuse)
            throw Error(QStringLiteral(
                "Das Feld \"KHK: Sonstige\" enthält Zeichen, die nicht gespeichert werden können"));
        // One value per record is enough to see whether it was read back. The setters are called
        // for unchanged values too; the unreadable blob test depends on such a call not counting
        // as a change.
        if (d)
            d->SetFlag(anamnese::AnginaPectoris, diagnosen.Flag(anamnese::AnginaPectoris));
        m.SetText(0, medikamente.Text(0));
        b.SetInt(anamnese::RuheHF, bekg.Int(anamnese::RuheHF));
        e.SetInt(anamnese::EF, echo.Int(anamnese::EF));
    }
    // Each of the three texts gives its own letter, so a summary tells which records were filled:
    // "D;U;" means the flag is set and EF is above 0, with no medication.
    QString ErzeugeDiagnosenText() override {
        return diagnosen.Flag(anamnese::AnginaPectoris) ? QStringLiteral("D;") : QString();
    }
    QString ErzeugeMedikationText() override {
        return medikamente.Text(0).isEmpty() ? QString() : QStringLiteral("M;");
    }
    QString ErzeugeUntersuchungenText() override {
        return echo.Int(anamnese::EF) > 0 ? QStringLiteral("U;") : QString();
    }

    TPatADat* record = nullptr;
    bool refuse = false;
    TDiagnosenStruct diagnosen;
    TMedikamenteStruct medikamente;
    TBEKGStruct bekg;
    TEchoStruct echo;

private:
    SheetLog& log_;
    std::deque<Step>& script_;
};

class PatADatEdit : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ =
            setPatADatWindowFactory([this] { return std::make_unique<ScriptedSheet>(log_, script_); });
    }
    void TearDown() override { setPatADatWindowFactory(previous_); }

    SheetLog log_;
    std::deque<ScriptedSheet::Step> script_;
    PatADatWindowFactory previous_;
    RecordingMessageService boxes_;
};

TEST(PatADatWithoutSheet, EditGivesZeroAndTheSummariesAreEmpty) {
    RecordingMessageService boxes;
    // This test has no fixture, so it removes the factory itself and must put the former one back
    // at the end for the tests that follow.
    const PatADatWindowFactory previous = setPatADatWindowFactory({});
    TPatADat a(nullptr);
    a.Diagnosen.SetFlag(anamnese::AnginaPectoris, true);
    EXPECT_EQ(a.Edit(), 0);
    EXPECT_EQ(a.GetasDiagnostik(), QString());
    EXPECT_EQ(a.GetasDiagnosen(), QString());
    EXPECT_EQ(boxes.count(), 0);
    setPatADatWindowFactory(previous);
}

TEST_F(PatADatEdit, RefusedReadBackShowsTheSheetAgainAndChangesNothingUntilItSucceeds) {
    TPatADat a(nullptr);
    a.nEditLeft = 40;
    a.nEditTop = 50;
    a.Echo.SetInt(anamnese::EF, 55);
    // Changes the sheet's copy, EF from 55 to 60, and returns OK while refuse is set. The
    // read-back throws, and Edit has to show the same sheet once more.
    script_.push_back([&a](ScriptedSheet& s) {
        EXPECT_EQ(s.record, &a);
        EXPECT_EQ(s.echo.Int(anamnese::EF), 55); // filled before it is shown
        s.echo.SetInt(anamnese::EF, 60);
        s.medikamente.SetText(0, QStringLiteral("ASS"));
        s.refuse = true;
        return 1;
    });
    script_.push_back([&a](ScriptedSheet& s) {
        // The refused read-back left every record as it was.
        EXPECT_EQ(a.Echo.Int(anamnese::EF), 55);
        EXPECT_EQ(a.Medikamente.Text(0), QString());
        // Nothing is entered again in this showing. The 60 and "ASS" found in the record
        // afterwards come from the first one, which proves that the sheet was neither replaced nor
        // filled anew.
        s.refuse = false;
        return 1;
    });
    EXPECT_EQ(a.Edit(), 1);
    EXPECT_EQ(log_.shown, 2);
    EXPECT_EQ(log_.alive, 0);
    EXPECT_EQ(a.fmPatADat, nullptr);
    EXPECT_EQ(a.Echo.Int(anamnese::EF), 60);
    EXPECT_EQ(a.Medikamente.Text(0), QStringLiteral("ASS"));
    ASSERT_EQ(boxes_.count(), 1);
    // The box carries the text of the error thrown by FelderLesen, so the user learns which field
    // was refused.
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("KHK: Sonstige")));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    // One entry for two showings: the sheet is placed once and not moved back when it is shown
    // again.
    EXPECT_EQ(log_.places, (QList<QPair<int, int>>{{40, 50}}));
}

TEST_F(PatADatEdit, SheetIsCaptionedWithThePatientsDisplayName) {
    TPatient p(awEKG, nullptr, false);
    p.EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Muster");
    p.EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("Erika");
    ASSERT_NE(p.padAkt, nullptr);
    EXPECT_EQ(p.padAkt->patOwner, &p);
    // The script is empty, so the sheet cancels itself; this test is only about the caption.
    EXPECT_EQ(p.padAkt->Edit(), 2);
    EXPECT_EQ(p.padAkt->GetasDiagnostik(), QString());
    // One caption comes from Edit and the other from the summary, which makes a sheet of its own
    // and captions it as well.
    EXPECT_EQ(log_.captions, (QStringList{QStringLiteral("Muster, Erika"), QStringLiteral("Muster, Erika")}));
    EXPECT_EQ(p.padAkt->GetedbOwner(), nullptr);
}

TEST_F(PatADatEdit, CancelReadsNothingBack) {
    TPatADat a(nullptr);
    script_.push_back([](ScriptedSheet& s) {
        s.echo.SetInt(anamnese::EF, 60);
        return 2;
    });
    EXPECT_EQ(a.Edit(), 2);
    EXPECT_EQ(a.Echo.Int(anamnese::EF), 0);
    // The change flag must stay off too, since the 60 existed only in the sheet's copy.
    EXPECT_FALSE(a.Echo.bGeaendert);
    EXPECT_EQ(log_.places, (QList<QPair<int, int>>{{-999999, -999999}}));
}

TEST_F(PatADatEdit, SummaryWhileTheSheetIsOpenUsesASheetOfItsOwn) {
    TPatADat a(nullptr);
    a.Diagnosen.SetFlag(anamnese::AnginaPectoris, true);
    a.Echo.SetInt(anamnese::EF, 40);
    script_.push_back([&a](ScriptedSheet& s) {
        // Entered in the open sheet only. GetasMedikation must stay empty below, because the
        // record gets this text only when OK is read back.
        s.medikamente.SetText(0, QStringLiteral("ASS"));
        // The summary renders the records, not what the open sheet shows, and frees only its own sheet.
        EXPECT_EQ(a.GetasDiagnostik(), QStringLiteral("D;U;"));
        EXPECT_EQ(a.GetasMedikation(), QString());
        EXPECT_EQ(a.fmPatADat.get(), &s);
        EXPECT_EQ(s.record, &a);
        return 1;
    });
    EXPECT_EQ(a.Edit(), 1);
    // The editing sheet and one for each of the two summaries called inside the step. The
    // summaries further down make more, so this check has to stand before them.
    EXPECT_EQ(log_.made, 3);
    EXPECT_EQ(log_.alive, 0);
    EXPECT_EQ(a.Medikamente.Text(0), QStringLiteral("ASS"));
    EXPECT_EQ(a.GetasDiagnostik(), QStringLiteral("D;M;U;"));
    EXPECT_EQ(a.GetasDiagnosen(), QStringLiteral("D;"));
    EXPECT_EQ(a.GetasUntersuchungen(), QStringLiteral("U;"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatADatEdit, EditFromWithinTheOpenSheetLeavesThatSheetToItsOpener) {
    TPatADat a(nullptr);
    // The inner Edit takes the second step and returns its 2, while the outer one still returns 1.
    // The inner call works on the open sheet: made stays at 1, and the sheet must survive until
    // the outer call ends.
    script_.push_back([&a, this](ScriptedSheet& s) {
        EXPECT_EQ(a.Edit(), 2);
        EXPECT_EQ(a.fmPatADat.get(), &s);
        EXPECT_EQ(log_.alive, 1);
        return 1;
    });
    script_.push_back([](ScriptedSheet&) { return 2; });
    EXPECT_EQ(a.Edit(), 1);
    EXPECT_EQ(log_.made, 1);
    EXPECT_EQ(log_.alive, 0);
    EXPECT_EQ(a.fmPatADat, nullptr);
}

TEST_F(PatADatEdit, FailingSummaryShowsTheErrorAndGivesAnEmptyText) {
    // Fails whenever a sheet is wanted, so the summary and Edit below each show one box. Edit then
    // gives 0, as it does without any factory.
    setPatADatWindowFactory(
        []() -> std::unique_ptr<PatADatWindow> { throw Error(QStringLiteral("kein Fenster")); });
    TPatADat a(nullptr);
    a.Diagnosen.SetFlag(anamnese::AnginaPectoris, true);
    EXPECT_EQ(a.GetasDiagnosen(), QString());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("kein Fenster"));
    EXPECT_EQ(a.Edit(), 0);
    EXPECT_EQ(boxes_.count(), 2);
}

TEST_F(PatADatEdit, UnreadableBlobIsKeptWhenTheSheetLeavesItsRecordAsItWas) {
    TPatADat a(nullptr);
    // Four bytes of version number, 2 in little-endian order, and 20 filler bytes. AfterRead must
    // accept the blob although its content cannot be read.
    const QByteArray version2 = QByteArray::fromHex("02000000") + QByteArray(20, '\x07');
    TEigenschaft* e = a.EsName(QStringLiteral("Echo"));
    e->stAkt->seek(0);
    e->stAkt->write(version2);
    e->stAkt->seek(0);
    ASSERT_TRUE(a.AfterRead(nullptr, nullptr));
    // OK without a change still reads the sheet back and sets EF to the value it already had.
    // BeforeWrite must then leave the 24 stored bytes as they are.
    script_.push_back([](ScriptedSheet&) { return 1; });
    ASSERT_EQ(a.Edit(), 1);
    ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
    e->stAkt->seek(0);
    EXPECT_EQ(e->stAkt->readAll(), version2);

    // Once the sheet changes it, the record is written as version 1.
    script_.push_back([](ScriptedSheet& s) {
        s.echo.SetInt(anamnese::EF, 35);
        return 1;
    });
    ASSERT_EQ(a.Edit(), 1);
    ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
    e->stAkt->seek(0);
    const QByteArray written = e->stAkt->readAll();
    ASSERT_EQ(written.size(), 24);
    EXPECT_EQ(written.left(4), QByteArray::fromHex("01000000"));
    // EF stands at offset 8 as a little-endian number: 35 is 0x23, so the four bytes are 23 00 00
    // 00. The filler bytes of 7 are gone from this place.
    EXPECT_EQ(written.mid(8, 4), QByteArray::fromHex("23000000"));
}

} // namespace
} // namespace orv::test::patadatedittest
