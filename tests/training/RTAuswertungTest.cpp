// The training evaluation: its three sub-records, the parameters' defaults from the training settings,
// the insert under one key batch of seven, the read through the evaluation's key procedure, the update,
// the delete and a failed sub-record, on fresh embedded databases with the current schema.
#include "db/edcBlobDaten.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"

#include <QDateTime>

namespace orv::test::rtauswertungtest {
namespace {

// The order and the missing spaces matter: the string is compared character by character with both
// the default in a new parameter record and the text written to the settings.
const QString kAlleArten = QStringLiteral("TRBFPSS,TRBFRE,TRBFDR,TRBFKL,TRBFRE2,TRBFDR2,TRBFFREI,TRBFLB,"
                                          "TRBFLBPSS,TRBFIDEPTESTA,TRBFIDEPTESTB,TRBFSTKG");

// Returns a reference into the record, so the same helper serves to set a value and to check it.
// The pointer from EsName is dereferenced unchecked, so the name must be one the record declares.
template <typename Record> QVariant& value(Record& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

// Reads a blob property's whole stream. The stream belongs to the record and keeps its position,
// so it is rewound before reading, since readAll starts at the current position, and again
// afterwards, so that the next user starts at the first byte.
QByteArray content(TDBObject& r, const char* name) {
    TEigenschaft* e = r.EsName(QLatin1String(name));
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Replaces a blob property's content. Clear comes first because writing alone overwrites from the
// start and would leave the tail of longer old content, as when 68 bytes follow 1972. The final
// seek leaves the stream ready to be read from its beginning.
void setContent(TDBObject& r, const char* name, const QByteArray& bytes) {
    TEigenschaft* e = r.EsName(QLatin1String(name));
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Takes the numeric part of a key: two characters are skipped and up to 15 are read as a number,
// which lets a test check that keys are consecutive. Text that is no number gives 0, so "NEWSUR",
// cut to "WSUR", yields 0.
qint64 keyNumber(const QString& key) {
    return key.mid(2, 15).toLongLong();
}

// Takes the day first, then month and year, unlike QDate: at(14, 3, 2021, 9, 30) is 14 March 2021,
// 09:30:00.
QDateTime at(int d, int m, int y, int h = 0, int min = 0, int s = 0) {
    return wallClock(QDate(y, m, d), QTime(h, min, s));
}

// An evaluation as a host fills it before and after building its content.
void fill(TRTAuswertung& a, const QString& findings) {
    // Set in each sub-record, because each has these two fields of its own. The failure test
    // relies on this when it spoils SWName in the findings alone.
    for (TDBObject* t : a.Teile()) {
        value(*t, "SWName") = QStringLiteral("Moltra");
        value(*t, "SWVersion") = QStringLiteral("5.1.2");
    }
    value(*a.RTAPar, "ABeginn") = at(1, 3, 2021);
    // The last second of the day, so a round trip that dropped the time or its seconds would show
    // up in the comparison.
    value(*a.RTAPar, "AEnde") = at(12, 3, 2021, 23, 59, 59);
    // The entries are quoted here, unlike those of the default list, so the value has to survive
    // storing with apostrophes inside it.
    value(*a.RTAPar, "RTArten") = QStringLiteral("'TRBFKL', 'TRBFRE2'");
    // 68 + 2 * 952 = 1972 bytes of pattern; the update later replaces them with only 68, which
    // covers shrinking content.
    setContent(*a.RTADat, "Inhalt", patternBytes(68 + 2 * 952, 44));
    setContent(*a.RTABef, "Befund", findings.toLatin1());
    setContent(*a.RTABef, "Diagnose", "Diagnose äö");
    setContent(*a.RTABef, "DarstellungsParameter", patternBytes(300, 7));
    // The apostrophe would end a text literal early if the value were pasted into a statement
    // unescaped; reading it back whole covers that case.
    value(*a.RTABef, "BefundetDurch") = QStringLiteral("Dr. O'Neill");
    value(*a.RTABef, "BefundetAm") = at(14, 3, 2021, 9, 30);
    value(*a.RTABef, "Befundet") = true;
    value(*a.RTABef, "Pathologisch") = true;
}

TEST(RTAuswertung, DeclaresItsThreeSubRecordsWithDefaultsFromTheSettings) {
    // Must stand before the first record is built, since the constructor already reads the
    // settings and writes defaults to them.
    ScopedConfigFolder config;
    // Midnight of the current day is the base for both default dates: offset 28 gives
    // today.addDays(-28), offset 0 gives today itself.
    const QDateTime today = wallClock(QDate::currentDate(), QTime(0, 0));
    TRTAuswertung a(QStringLiteral("Muster, Anna"), QStringLiteral("PAT7"), nullptr);
    EXPECT_EQ(a.Ereignis->vWert.toString(), QStringLiteral("URTRAINAUSW"));
    EXPECT_FALSE(a.bTemporaer);
    // Child list: parameters, findings, content; keys and freeing: parameters, content, findings.
    ASSERT_EQ(a.lstChildren.size(), 3);
    EXPECT_EQ(a.lstChildren[0], a.RTAPar);
    EXPECT_EQ(a.lstChildren[1], a.RTABef);
    EXPECT_EQ(a.lstChildren[2], a.RTADat);
    ASSERT_EQ(a.Teile().size(), 3u);
    EXPECT_EQ(a.Teile()[0], a.RTAPar);
    EXPECT_EQ(a.Teile()[1], a.RTADat);
    EXPECT_EQ(a.Teile()[2], a.RTABef);
    // Both arrays follow the order of Teile(), with the content second, not that of lstChildren,
    // where the findings come second.
    const char* codes[] = {"URTAUSWPAR", "URTAUSWDAT", "URTAUSWBEF"};
    const char* tables[] = {"tbURTAPar_", "tbBlobs_", "tbURTABef_"};
    for (int j = 0; j < 3; ++j) {
        TDBObject* t = a.Teile()[j];
        EXPECT_EQ(value(*t, "Ereignis").toString(), QLatin1String(codes[j]));
        EXPECT_EQ(t->asTabellenname, QLatin1String(tables[j]));
        EXPECT_EQ(t->FKName(QStringLiteral("FKPatient"))->vWert.toString(), QStringLiteral("PAT7"));
        EXPECT_TRUE(t->bNeu);
    }
    EXPECT_EQ(a.RTAPar->asPatName, QStringLiteral("Muster, Anna"));
    EXPECT_EQ(a.RTAPar->tdbOwner, &a);
    EXPECT_EQ(a.RTAPar->rtaAuswertung, &a);
    EXPECT_EQ(a.RTABef->rtaAuswertung, &a);
    EXPECT_EQ(a.RTADat->untAkt, &a);

    // An empty settings key: the defaults are written and a new evaluation covers the last 28 days.
    EXPECT_EQ(value(*a.RTAPar, "ABeginn").toDateTime(), today.addDays(-28));
    EXPECT_EQ(value(*a.RTAPar, "AEnde").toDateTime(), today);
    EXPECT_EQ(value(*a.RTAPar, "RTArten").toString(), kAlleArten);
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen"), false));
    // Starts at a value that is neither default, so a read that left it untouched could not pass
    // as 28; the 28 then does the same for the expected 0.
    qint32 n = -1;
    QString arten;
    EXPECT_EQ(reg.readSetting(QStringLiteral("RTADefBeginnOffset"), &n), SettingRead::Read);
    EXPECT_EQ(n, 28);
    EXPECT_EQ(reg.readSetting(QStringLiteral("RTADefEndeOffset"), &n), SettingRead::Read);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(reg.readSetting(QStringLiteral("RTADefArten"), &arten), SettingRead::Read);
    EXPECT_EQ(arten, kAlleArten);

    // Stored settings are taken as they are.
    reg.writeInteger(QStringLiteral("RTADefBeginnOffset"), 7);
    // Offsets count backwards from today, so 7 and 2 give a period from today - 7 to today - 2.
    reg.writeInteger(QStringLiteral("RTADefEndeOffset"), 2);
    reg.writeString(QStringLiteral("RTADefArten"), QStringLiteral("TRBFKL"));
    // Built only after the settings are changed, because the constructor is what reads them. It
    // also shows that a parameter record can be made without an evaluation or a patient name.
    TRTAuswPar p(nullptr, QString());
    EXPECT_EQ(value(p, "ABeginn").toDateTime(), today.addDays(-7));
    EXPECT_EQ(value(p, "AEnde").toDateTime(), today.addDays(-2));
    EXPECT_EQ(value(p, "RTArten").toString(), QStringLiteral("TRBFKL"));

    TRTAuswBef b;
    EXPECT_EQ(b.asTabellenname, QStringLiteral("tbURTABef_"));
    EXPECT_EQ(value(b, "BefundetAm").toDateTime(), wallClock(tDateTimeEpoch(), QTime(0, 0)));
    EXPECT_EQ(value(b, "Befundet"), QVariant(false));
    for (const char* blob : {"Befund", "Diagnose", "Medikation", "Kommentar", "DarstellungsParameter"})
        EXPECT_TRUE(b.EsName(QLatin1String(blob))->bBlob) << blob;
}

// Supplies the two kinds of object the database tests work with: a filled evaluation that has
// never been stored, and an empty one that knows only its key.
class RTAuswertungDb : public ExamDatabaseTest {
protected:
    std::unique_ptr<TRTAuswertung> make(const QString& findings = QStringLiteral("Befund 1")) {
        auto a = std::make_unique<TRTAuswertung>(QStringLiteral("Muster, Anna"), QStringLiteral("PAT1"),
                                                 dm_.get());
        // The record keeps a pointer to the fixture's progress receiver, so it must not outlive
        // the fixture. The tests hold it in a local, which is destroyed first.
        a->edbUntersuchung = &progress_;
        fill(*a, findings);
        return a;
    }
    // Patient and name stay empty and nothing is filled in, so whatever values the object shows
    // after ReadFromDB came from the database.
    std::unique_ptr<TRTAuswertung> loader(const QString& key) {
        auto a = std::make_unique<TRTAuswertung>(QString(), QString(), dm_.get());
        a->esPK->vWert = key;
        return a;
    }
    // Adds the patient's row counts over five tables into one number, so a single comparison with
    // 0 proves that none of them kept a row.
    qint64 rowsOfPatient() const {
        QStringList parts;
        for (const char* table : {"TBPATEREIGNIS_", "TBURTAPAR_", "TBURTABEF_", "TBBLOBS_", "TBUEREIGNIS_"})
            parts << QStringLiteral("(select count(*) from %1 where VCPATSUR_ = 'PAT1')")
                         .arg(QLatin1String(table));
        // RDB$DATABASE holds exactly one row in Firebird, so selecting the sum from it returns one
        // value, not one for each row of a larger table.
        return count(QStringLiteral("select ") + parts.join(QStringLiteral(" + ")) +
                     QStringLiteral(" from RDB$DATABASE"));
    }
};

TEST_F(RTAuswertungDb, WithoutADatabaseNothingIsWrittenOrShown) {
    // With a null database each call reports failure through its return value alone: an empty key
    // or false, no message box, and the record still counts as new.
    auto a = make();
    EXPECT_TRUE(a->InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty());
    EXPECT_FALSE(a->UpdateInDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_FALSE(a->ReadFromDB(nullptr, nullptr));
    EXPECT_TRUE(a->bNeu);
    EXPECT_EQ(boxes_.count(), 0);
}

// Inserted, the evaluation and its sub-records take the seven keys of one batch in the order
// evaluation, parameter key and index key, content key and index key, findings key and index key; read
// into a new object every value comes back; an update stores changed parameters, content and findings.
TEST_F(RTAuswertungDb, StoresUnderSevenKeysReadsBackAndUpdates) {
    auto a = make();
    const QString key = a->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    // The box text is evaluated only when the assertion fails, so last() is not called on an empty
    // list in a passing run.
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_TRUE(progress_.reports.empty());
    EXPECT_FALSE(a->bNeu);
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("URTRAINAUSW"));

    auto db = attach();
    // In Firebird a transaction cannot see another one's uncommitted rows, so finding the keys
    // here also shows that the insert was committed.
    fb::Transaction tr(db.get());
    fb::StoredProcedure sp(db.get(), &tr, QStringLiteral("SPGETURTAUSWSUR_"));
    sp.prepare();
    sp.param(QStringLiteral("VCPATEREIGNISSUR_")).setString(key);
    sp.execProc();
    // Listed in the order of Teile(), so that one index j picks the sub-record, its output
    // parameter and its event code.
    const char* outputs[] = {"VCRTAPARSUR_", "VCRTADATSUR_", "VCRTABEFSUR_"};
    const char* codes[] = {"URTAUSWPAR", "URTAUSWDAT", "URTAUSWBEF"};
    for (int j = 0; j < 3; ++j) {
        TDBObject* t = a->Teile()[j];
        const QString own = t->esPK->vWert.toString();
        const QString ue = t->FKName(QStringLiteral("FKUEreignis"))->vWert.toString();
        // With N as the evaluation's number, the record keys are N+1, N+3 and N+5 and the index
        // keys N+2, N+4 and N+6: seven consecutive numbers with the evaluation's own.
        EXPECT_EQ(keyNumber(own), keyNumber(key) + 1 + 2 * j) << codes[j];
        EXPECT_EQ(keyNumber(ue), keyNumber(key) + 2 + 2 * j) << codes[j];
        EXPECT_EQ(t->FKName(QStringLiteral("FKPatEreignis"))->vWert.toString(), key);
        EXPECT_FALSE(t->bNeu);
        EXPECT_EQ(sp.output(QLatin1String(outputs[j])).asString(), own) << codes[j];
        // The index row must tie three things together: found by its own key, the evaluation and
        // the event code, it has to name the sub-record's key.
        EXPECT_EQ(one(QStringLiteral("select VCDATSUR_ from TBUEREIGNIS_ where VCSURROGAT_ = '%1' and "
                                     "VCPATEREIGNISSUR_ = '%2' and VCEREIGNIS_ = '%3'")
                          .arg(ue, key, QLatin1String(codes[j]))),
                  own);
    }
    tr.commit();

    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_FALSE(back->bNeu);
    EXPECT_EQ(back->FKPatient->vWert.toString(), QStringLiteral("PAT1"));
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(back->Teile()[j]->esPK->vWert, a->Teile()[j]->esPK->vWert) << codes[j];
    EXPECT_EQ(value(*back->RTAPar, "ABeginn").toDateTime(), at(1, 3, 2021));
    EXPECT_EQ(value(*back->RTAPar, "AEnde").toDateTime(), at(12, 3, 2021, 23, 59, 59));
    EXPECT_EQ(value(*back->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFKL', 'TRBFRE2'"));
    EXPECT_EQ(value(*back->RTAPar, "SWName").toString(), QStringLiteral("Moltra"));
    EXPECT_EQ(content(*back->RTADat, "Inhalt"), patternBytes(68 + 2 * 952, 44));
    EXPECT_EQ(content(*back->RTABef, "Befund"), QByteArray("Befund 1"));
    EXPECT_EQ(content(*back->RTABef, "Diagnose"), QByteArray("Diagnose äö"));
    EXPECT_EQ(content(*back->RTABef, "DarstellungsParameter"), patternBytes(300, 7));
    EXPECT_EQ(value(*back->RTABef, "BefundetDurch").toString(), QStringLiteral("Dr. O'Neill"));
    EXPECT_EQ(value(*back->RTABef, "BefundetAm").toDateTime(), at(14, 3, 2021, 9, 30));
    EXPECT_TRUE(value(*back->RTABef, "Befundet").toBool());
    EXPECT_TRUE(value(*back->RTABef, "Pathologisch").toBool());
    // fill leaves this flag alone, so it must come back false beside two flags that were set; a
    // read that mixed up the columns or returned true throughout would fail here.
    EXPECT_FALSE(value(*back->RTABef, "XDTExport").toBool());

    // The update writes the row and all three sub-records.
    value(*back->RTAPar, "RTArten") = QStringLiteral("'TRBFPSS'");
    // Shorter than the 1972 bytes stored before; the comparison below fails if any of the old tail
    // survives the update.
    setContent(*back->RTADat, "Inhalt", patternBytes(68, 45));
    setContent(*back->RTABef, "Befund", "Befund 2");
    // This blob belongs to the evaluation itself, so it covers the evaluation's part of the
    // update, which the three sub-records would not.
    setContent(*back, "Divers", "DIVERS");
    ASSERT_TRUE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    // A further empty object is used because `back` already holds the new values and would show
    // them even if nothing had been stored.
    auto again = loader(key);
    ASSERT_TRUE(again->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(value(*again->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFPSS'"));
    EXPECT_EQ(content(*again->RTADat, "Inhalt"), patternBytes(68, 45));
    EXPECT_EQ(content(*again->RTABef, "Befund"), QByteArray("Befund 2"));
    EXPECT_EQ(content(*again, "Divers"), QByteArray("DIVERS"));

    // Copied as new, the evaluation takes a batch of its own.
    again->MakeNew();
    // "NEWSUR" stands in the key field until an insert assigns a real key; together with bNeu it
    // marks a record as not stored yet.
    EXPECT_EQ(again->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    for (TDBObject* t : again->Teile())
        EXPECT_TRUE(t->esPK->vWert.toString() == QStringLiteral("NEWSUR") && t->bNeu);
    const QString copy = again->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_NE(copy, key);

    // Deleting the evaluation row takes its parameters and findings with it; the copy stays. The findings
    // were changed through another record since `a` stored them: `a` reads them first, or is refused.
    EXPECT_FALSE(a->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    // The refusal is also shown to the user, and the read that follows finds the evaluation still
    // there.
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("nichts gelöscht")))
        << boxes_.last().text.toStdString();
    // After this read `a` holds the findings as last stored, and the same delete call that was
    // just refused goes through.
    ASSERT_TRUE(a->ReadFromDB(db_.get(), nullptr));
    ASSERT_TRUE(a->DeleteFromDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    for (const char* table : {"TBPATEREIGNIS_", "TBURTAPAR_", "TBURTABEF_"}) {
        // The evaluation is found by its own key, while the sub-record tables refer to it through
        // a separate column.
        const QString column = QLatin1String(table) == QLatin1String("TBPATEREIGNIS_")
                                   ? QStringLiteral("VCSURROGAT_")
                                   : QStringLiteral("VCPATEREIGNISSUR_");
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2 = '%3'")
                            .arg(QLatin1String(table), column, key)),
                  0)
            << table;
        // Exactly one row for the copy in each table shows that the delete was limited to the
        // given key, although both evaluations belong to the same patient.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2 = '%3'")
                            .arg(QLatin1String(table), column, copy)),
                  1)
            << table;
    }
}

// A missing sub-record row comes back as "*" from the key procedure: the read keeps that sub-record's
// values and succeeds.
TEST_F(RTAuswertungDb, MissingFindingsRowIsNoFailure) {
    auto a = make();
    const QString key = a->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // Removes the findings row and its index row directly in the database, while the evaluation,
    // its parameters and its content stay in place.
    exec({QStringLiteral("delete from TBURTABEF_ where VCPATEREIGNISSUR_ = '%1'").arg(key),
          QStringLiteral("delete from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = "
                         "'URTAUSWBEF'")
              .arg(key)});
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(back->RTABef->esPK->vWert.toString(), QStringLiteral("*"));
    // The loader started without findings, so keeping its values means an empty blob here.
    EXPECT_EQ(content(*back->RTABef, "Befund"), QByteArray());
    // The other sub-records are still read in full, so the gap in the findings does not cut the
    // read short.
    EXPECT_EQ(value(*back->RTAPar, "RTArten").toString(), QStringLiteral("'TRBFKL', 'TRBFRE2'"));
}

// A sub-record that cannot be stored fails the whole evaluation: nothing of it stays, the objects are
// new again, and a corrected second attempt stores it whole.
TEST_F(RTAuswertungDb, FailedSubRecordLeavesNothing) {
    auto a = make();
    // Only the findings are spoiled, with 60 characters for 50 places. The evaluation, parameters
    // and content could be stored, so finding none of their rows shows that the insert is undone
    // as a whole.
    value(*a->RTABef, "SWName") = QString(60, QLatin1Char('x')); // the column holds 50
    EXPECT_TRUE(a->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    EXPECT_GE(boxes_.count(), 1);
    EXPECT_EQ(rowsOfPatient(), 0);
    EXPECT_TRUE(a->bNeu);
    // The keys must be reset as well as the rows: a leftover key would name a row that does not
    // exist.
    EXPECT_EQ(a->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    for (TDBObject* t : a->Teile())
        EXPECT_TRUE(t->esPK->vWert.toString() == QStringLiteral("NEWSUR") && t->bNeu);

    // The same object is used again, which works only because the failed attempt left it and its
    // sub-records marked as new.
    value(*a->RTABef, "SWName") = QStringLiteral("Moltra");
    const QString key = a->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // One evaluation row, one row each for parameters, findings and content, and three index rows
    // make 7.
    EXPECT_EQ(rowsOfPatient(), 1 + 3 + 3);
}

TEST_F(RTAuswertungDb, ChangeCreateUserDateStampsRowAndSubRecords) {
    auto a = make();
    const QString key = a->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // A date well in the past cannot be confused with the time at which the test stores the rows.
    const QDateTime when = wallClock(QDate(2019, 4, 5), QTime(6, 7, 8));
    a->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("THERAPEUT");
    a->VFName(QStringLiteral("CreateDatum"))->vWert = when;
    // Creation user and date are fields of each record, so they are set on the three sub-records
    // as well as on the evaluation; a single call on the evaluation then writes them.
    for (TDBObject* t : a->Teile()) {
        t->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("THERAPEUT");
        t->VFName(QStringLiteral("CreateDatum"))->vWert = when;
    }
    ASSERT_TRUE(a->ChangeCreateUserDate(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(
        one(QStringLiteral("select VCCREATEUSER_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
        QStringLiteral("THERAPEUT"));
    // Each of these tables holds one row for this evaluation, so the query by its key returns a
    // single user name.
    for (const char* table : {"TBURTAPAR_", "TBURTABEF_", "TBBLOBS_"})
        EXPECT_EQ(one(QStringLiteral("select VCCREATEUSER_ from %1 where VCPATEREIGNISSUR_ = '%2'")
                          .arg(QLatin1String(table), key)),
                  QStringLiteral("THERAPEUT"))
            << table;
}

} // namespace
} // namespace orv::test::rtauswertungtest
