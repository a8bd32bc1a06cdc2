// The anamnesis sheet's four records: their byte layouts, round trips and blobs that hold no readable
// version-1 record.
#include "records/edcPatADat.h"
#include "tests/records/ExamTestSupport.h"

#include <QtEndian>

namespace orv::test::patadattest {
namespace {

// Reads the property's whole stream from position 0 and puts the position back to 0, so looking at
// a blob between two steps of a test does not move it for whoever reads next.
QByteArray blob(TPatADat& a, const char* name) {
    TEigenschaft* e = a.EsName(QLatin1String(name));
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Stands in for a database read: AfterRead decodes what is put here. Clear runs before the write
// because writing at position 0 need not by itself remove the tail of longer content.
void setBlob(TPatADat& a, const char* name, const QByteArray& bytes) {
    TEigenschaft* e = a.EsName(QLatin1String(name));
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// The byte order is fixed whatever the host: 1 becomes 01 00 00 00 and -1 becomes FF FF FF FF.
QByteArray le32(qint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A text is stored as its byte count in four bytes followed by the bytes, without a terminator. An
// empty text therefore still takes four bytes.
QByteArray text(const QByteArray& bytes) {
    return le32(static_cast<qint32>(bytes.size())) + bytes;
}

TEST(PatADat, FreshSheetIsWrittenAsFourEmptyVersionOneRecords) {
    ScopedConfigFolder config;
    TPatADat a(nullptr);
    ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
    // The sizes follow from the fixed part plus four bytes for each empty text: Diagnosen 72 + 8 *
    // 4 = 104, Medikamente 16 + 4 = 20. Echo and BEKG hold no text, so theirs is the fixed part
    // alone.
    const struct {
        const char* name;
        int size;
        int fixed;
    } expected[] = {{"Diagnosen", 104, 72}, {"Medikamente", 20, 16}, {"Echo", 24, 24}, {"BEKG", 32, 32}};
    for (const auto& e : expected) {
        const QByteArray b = blob(a, e.name);
        ASSERT_EQ(b.size(), e.size) << e.name;
        EXPECT_EQ(b.left(4), le32(1)) << e.name;
        EXPECT_EQ(b.mid(4).count('\0'), e.size - 4) << e.name; // all fields 0, all texts empty
    }
    EXPECT_EQ(a.asTabellenname, QStringLiteral("tbPatTrADat_"));
    EXPECT_EQ(a.EsName(QStringLiteral("BEKG"))->asFeldName, QStringLiteral("blBEKGDivers_"));
}

TEST(PatADat, EveryFieldReservedByteAndTextSurvivesARoundTrip) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    // A diagnoses record with reserved bytes set by another writer, two numbers, flags and texts.
    QByteArray fixed(72, '\0');
    // Bytes 0 to 3 hold the version. A value other than 1 here would keep the record from being
    // decoded, and the checks on the fields would fail.
    fixed.replace(0, 4, le32(1));
    fixed[4] = 1;                  // Angina pectoris
    fixed[5] = '\xAA';             // reserved
    fixed[7] = '\x55';             // reserved
    fixed.replace(8, 4, le32(2));  // GE 2
    fixed.replace(24, 4, le32(3)); // AV block III
    fixed[53] = '\x11';            // reserved
    fixed.replace(56, 4, le32(2)); // diabetes type 2
    fixed[66] = '\x22';            // reserved
    fixed.replace(68, 4, le32(4)); // NYHA IV
    QByteArray diagnosen = fixed;
    // The order is part of the layout, as the texts carry no names. The eight counts take 32 bytes
    // and the contents 3 + 6 + 2 + 6 + 7 = 24, so the blob has 72 + 32 + 24 = 128 bytes. The last
    // text ends in the single byte E4, which must come back as one character, ä.
    for (const QByteArray& t :
         {QByteArray("khk"), QByteArray(), QByteArray("Bypass"), QByteArray(), QByteArray(), QByteArray("AS"),
          QByteArray("Herz 7"), QByteArray("Gicht \xe4")})
        diagnosen += text(t);
    QByteArray medikamente(16, '\0');
    medikamente.replace(0, 4, le32(1));
    medikamente[6] = 1;
    // No field is checked for this byte; it has to come through the rewrite in the comparison of
    // the whole blob.
    medikamente[15] = '\x7F';
    medikamente += text("Statin");
    QByteArray echo(24, '\0');
    echo.replace(0, 4, le32(1));
    echo[4] = 1;
    echo.replace(8, 4, le32(55));
    echo.replace(20, 4, le32(3));
    QByteArray bekg(32, '\0');
    bekg.replace(0, 4, le32(1));
    // Flags take one byte and numbers four: this one sits at offset 11, the numbers below at 20
    // and 28.
    bekg[11] = 1;
    bekg.replace(20, 4, le32(175));
    bekg.replace(28, 4, le32(95));

    TPatADat a(nullptr);
    setBlob(a, "Diagnosen", diagnosen);
    setBlob(a, "Medikamente", medikamente);
    setBlob(a, "Echo", echo);
    setBlob(a, "BEKG", bekg);
    ASSERT_TRUE(a.AfterRead(nullptr, nullptr));
    using namespace anamnese;
    EXPECT_TRUE(a.Diagnosen.Flag(AnginaPectoris));
    EXPECT_EQ(a.Diagnosen.Int(GE), 2);
    EXPECT_EQ(a.Diagnosen.Int(AVBlockGrad), 3);
    EXPECT_EQ(a.Diagnosen.Int(DiabetesTyp), 2);
    EXPECT_EQ(a.Diagnosen.Int(NYHA), 4);
    // A flag the blob leaves unset, so that a reader answering true for everything would be
    // noticed.
    EXPECT_FALSE(a.Diagnosen.Flag(VWI));
    EXPECT_EQ(a.Diagnosen.Text(TextKHKSonstige), QStringLiteral("khk"));
    EXPECT_EQ(a.Diagnosen.Text(TextSonstigeHerzerkrankungen), QStringLiteral("Herz 7"));
    EXPECT_EQ(a.Diagnosen.Text(TextErkrankungenSonstige), QStringLiteral("Gicht ä"));
    EXPECT_TRUE(a.Medikamente.Flag(Betablocker));
    EXPECT_EQ(a.Medikamente.Text(0), QStringLiteral("Statin"));
    EXPECT_EQ(a.Echo.Int(EF), 55);
    EXPECT_EQ(a.Echo.Int(LVKlasse), 3);
    EXPECT_TRUE(a.BEKG.Flag(Begrenzung));
    EXPECT_EQ(a.BEKG.Int(MaxLast), 175);
    EXPECT_EQ(a.BEKG.Int(MaxDia), 95);

    // Written back unchanged, byte for byte; a changed text changes only itself.
    ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
    // Comparing whole blobs also covers the reserved bytes, which no accessor used here returns. A
    // writer that rebuilt the record from its known fields would lose AA, 55, 11 and 22.
    EXPECT_EQ(blob(a, "Diagnosen"), diagnosen);
    EXPECT_EQ(blob(a, "Medikamente"), medikamente);
    EXPECT_EQ(blob(a, "Echo"), echo);
    EXPECT_EQ(blob(a, "BEKG"), bekg);
    a.Diagnosen.SetText(TextSonstigeHerzerkrankungen, QStringLiteral("H"));
    ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
    // A second sheet decodes the rewritten blob. The text behind the shortened one now starts five
    // bytes earlier and is found only if the new count was written with it.
    TPatADat back(nullptr);
    setBlob(back, "Diagnosen", blob(a, "Diagnosen"));
    ASSERT_TRUE(back.AfterRead(nullptr, nullptr));
    EXPECT_EQ(back.Diagnosen.Text(TextSonstigeHerzerkrankungen), QStringLiteral("H"));
    EXPECT_EQ(back.Diagnosen.Text(TextErkrankungenSonstige), QStringLiteral("Gicht ä"));
    // "Herz 7" took six bytes and "H" takes one, so 128 bytes become 123.
    EXPECT_EQ(blob(a, "Diagnosen").size(), diagnosen.size() - 5);
}

TEST(PatADat, TextWithAZeroByteReadsUpToIt) {
    ScopedConfigFolder config;
    QByteArray medikamente(16, '\0');
    medikamente.replace(0, 4, le32(1));
    // The explicit length 8 is needed: without it QByteArray would stop at the zero byte and the
    // count would be 3. As written, the count says 8 and the reader has to cut at the zero itself.
    medikamente += text(QByteArray("ASS\0Rest", 8));
    TPatADat a(nullptr);
    setBlob(a, "Medikamente", medikamente);
    ASSERT_TRUE(a.AfterRead(nullptr, nullptr));
    EXPECT_EQ(a.Medikamente.Text(0), QStringLiteral("ASS"));
}

// Blobs without a readable version-1 record: the record reads empty (a damaged one with the box) and
// the blob goes back byte for byte until the record is changed; then it is written as version 1.
TEST(PatADat, UnreadableBlobsReadEmptyAndAreKeptUntilChanged) {
    ScopedConfigFolder config;
    // 24 bytes is the right size for an Echo record, so the version alone makes this blob
    // unreadable.
    QByteArray version2(24, '\x05');
    version2.replace(0, 4, le32(2));
    // A complete fixed part of Medikamente without its text; the cases below append a bad count or
    // nothing at all.
    QByteArray head(16, '\0');
    head.replace(0, 4, le32(1));
    // An unknown version is kept quietly, while damage within version 1 raises the box. "cut
    // short" has 14 of 32 bytes, "count 2^31-1" claims far more than the three bytes that follow,
    // and "text missing" ends before the count.
    const struct {
        const char* name;
        const char* property;
        QByteArray bytes;
        bool box;
    } cases[] = {
        {"version 2", "Echo", version2, false},
        {"cut short", "BEKG", le32(1) + QByteArray(10, '\x01'), true},
        {"count -1", "Medikamente", head + le32(-1) + "abc", true},
        {"count 2^31-1", "Medikamente", head + le32(0x7FFFFFFF) + "abc", true},
        {"text missing", "Medikamente", head, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMessageService boxes;
        TPatADat a(nullptr);
        a.Echo.SetInt(anamnese::EF, 40); // values from before the read go
        a.Medikamente.SetFlag(anamnese::Nitrate, true);
        a.BEKG.SetInt(anamnese::MaxHF, 150);
        setBlob(a, c.property, c.bytes);
        // AfterRead reports failure in exactly the cases that show the box, yet the write further
        // down must still succeed.
        EXPECT_EQ(a.AfterRead(nullptr, nullptr), !c.box);
        EXPECT_EQ(boxes.count(), c.box ? 1 : 0);
        EXPECT_EQ(a.Echo.Int(anamnese::EF), 0);
        EXPECT_FALSE(a.Medikamente.Flag(anamnese::Nitrate));
        EXPECT_EQ(a.BEKG.Int(anamnese::MaxHF), 0);
        ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
        EXPECT_EQ(blob(a, c.property), c.bytes);
        // Changed through the sheet, it becomes a version-1 record.
        a.Echo.SetInt(anamnese::EF, 60);
        // All three records are changed in each pass, because the blob under test belongs to a
        // different one from case to case.
        a.Medikamente.SetFlag(anamnese::Nitrate, true);
        a.BEKG.SetInt(anamnese::MaxHF, 140);
        ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
        EXPECT_EQ(blob(a, c.property).left(4), le32(1));
        EXPECT_NE(blob(a, c.property), c.bytes);
    }
}

TEST(PatADat, EmptyBlobReadsAsAnEmptyRecordAndIsWrittenAsVersionOne) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    TPatADat a(nullptr);
    a.Diagnosen.SetFlag(anamnese::COPD, true);
    a.Diagnosen.SetText(anamnese::TextVitien, QStringLiteral("AI"));
    // Writing first fills the blobs, so the following read finds the values again. This shows that
    // the later loss of COPD comes from the emptied blob and not from reading as such.
    ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
    ASSERT_TRUE(a.AfterRead(nullptr, nullptr));
    EXPECT_TRUE(a.Diagnosen.Flag(anamnese::COPD));
    setBlob(a, "Diagnosen", QByteArray());
    ASSERT_TRUE(a.AfterRead(nullptr, nullptr));
    EXPECT_FALSE(a.Diagnosen.Flag(anamnese::COPD));
    EXPECT_EQ(a.Diagnosen.Text(anamnese::TextVitien), QString());
    ASSERT_TRUE(a.BeforeWrite(nullptr, nullptr));
    // Unlike an unreadable blob, an empty one is not kept as it was: without any change to the
    // record it is written as the 104 bytes of an empty version-1 record.
    EXPECT_EQ(blob(a, "Diagnosen").size(), 104);
    EXPECT_EQ(boxes.count(), 0);
}

using PatADatDb = ExamDatabaseTest;

TEST_F(PatADatDb, SheetIsStoredAndReadBackThroughTheRecordBase) {
    TPatADat a(nullptr);
    a.FKName(QStringLiteral("FKPatient"))->vWert = QStringLiteral("PAT1");
    a.BEKG.SetFlag(anamnese::BelastungsEKG, true);
    a.BEKG.SetInt(anamnese::RuheHF, 72);
    a.Diagnosen.SetText(anamnese::TextErkrankungenSonstige, QStringLiteral("Asthma"));
    // The insert returns the new row's key, and an empty key means it failed. The box text is
    // evaluated only in that case.
    const QString key = a.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    // Measured in the database itself: 104 bytes for the empty record plus the six of "Asthma".
    EXPECT_EQ(count(QStringLiteral("select octet_length(BLDIAGDIVERS_) from TBPATTRADAT_ where VCSURROGAT_ = "
                                   "'%1'")
                        .arg(key)),
              104 + 6);
    // A separate object, so the values checked below can come only from the stored row, found
    // through the primary key.
    TPatADat back(nullptr);
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    EXPECT_TRUE(back.BEKG.Flag(anamnese::BelastungsEKG));
    EXPECT_EQ(back.BEKG.Int(anamnese::RuheHF), 72);
    EXPECT_EQ(back.Diagnosen.Text(anamnese::TextErkrankungenSonstige), QStringLiteral("Asthma"));
    EXPECT_EQ(boxes_.count(), 0);
}

} // namespace
} // namespace orv::test::patadattest
