// The examination pattern on the resting ECG: insert, read, update, delete, creator and date, status,
// against fresh embedded databases with the current schema.
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "records/edcRuheEKG.h"
#include "records/edcUParAusw.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"

#include <cstdlib>
#include <cstring>

namespace orv::test::ruheekgtest {
namespace {

using Percents = std::vector<int>;

// Each progress report names the action and the kind of examination. A save reports this word, a
// load "Lade" and a delete "Loesche".
const QString kSpeichere = QStringLiteral("Speichere");
const QString kRuheEKG = QStringLiteral("Ruhe-EKG");

// Used for every stream field, texts and signal alike. The closing seek matters as much as the
// write, because a stream left at its end has nothing more to read from there.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Leaves the stream at byte 0 again, so that checking a field does not change what a later save or
// check reads from it.
QByteArray content(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Adds to the base fixture a filled examination, an empty one to load into, and two row counts
// over the five tables an examination touches. The counts are what most storage tests use to show
// that an examination is there whole or not at all.
class RuheEKGDb : public ExamDatabaseTest {
protected:
    // A resting ECG as the storage component hands it over: software, values, texts and a signal.
    std::unique_ptr<TRuheEKG> makeEkg(const QByteArray& signal = QByteArray("SIGNAL-1")) {
        // Umlauts and a sharp s are in the values on purpose, so that a wrong character conversion
        // on the way to the database or back changes them. Tests rely on these values, for example
        // "DIVERS" and "SIGNAL-1", to recognise content that was not overwritten.
        auto u = std::make_unique<TRuheEKG>(QStringLiteral("PAT1"), dm_.get());
        u->edbUntersuchung = &progress_;
        for (TDBObject* t : u->Teile()) {
            t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
            t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("2.0.4");
        }
        u->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 500.0;
        // The date test depends on this start lying between its two other dates, 2019 and 2022.
        u->uparAufn->EsName(QStringLiteral("UBeginn"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
        u->uparAufn->EsName(QStringLiteral("Gerätetyp"))->vWert = QStringLiteral("Gerät Ä");
        u->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
        setContent(u->uparAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus");
        setContent(u->blobSignal->Inhalt, signal);
        setContent(u->Divers, "DIVERS");
        return u;
    }
    // An object without a patient, with just the key to read by. Each test takes a fresh one, so
    // no value of the object that was saved can be mistaken for one that was read.
    std::unique_ptr<TRuheEKG> loader(const QString& key) {
        auto u = std::make_unique<TRuheEKG>(QString(), dm_.get());
        u->edbUntersuchung = &progress_;
        u->esPK->vWert = key;
        return u;
    }
    // A complete resting ECG counts 7: its own row, one row each for recording parameters,
    // findings and signal, and three index rows.
    qint64 rowsOf(const QString& key) const {
        qint64 n = 0;
        // Each entry ends in the column that holds the examination's key, so the query needs just
        // "= key" appended. The examination's own row has it as primary key, the four other tables
        // as a reference.
        for (const char* table : {"TBPATEREIGNIS_ where VCSURROGAT_", "TBUPARAUFN_ where VCPATEREIGNISSUR_",
                                  "TBUPARAUSW_ where VCPATEREIGNISSUR_", "TBBLOBS_ where VCPATEREIGNISSUR_",
                                  "TBUEREIGNIS_ where VCPATEREIGNISSUR_"})
            n += count(QStringLiteral("select count(*) from %1 = '%2'").arg(QLatin1String(table), key));
        return n;
    }
    // Counts by patient instead of by examination key. This is the count to use after a failed
    // insert, which returns an empty key and so leaves nothing to search the rows by.
    qint64 rowsOfPatient() const {
        qint64 n = 0;
        for (const char* table : {"TBPATEREIGNIS_", "TBUPARAUFN_", "TBUPARAUSW_", "TBBLOBS_", "TBUEREIGNIS_"})
            n += count(
                QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'PAT1'").arg(QLatin1String(table)));
        return n;
    }
};

// Without a caller's transaction the insert commits itself, so everything below can be looked up
// through another connection.
TEST_F(RuheEKGDb, InsertWithOwnTransactionStoresRowSubRecordsAndIndexRows) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    // The steps 7 and 95 belong to an insert that runs its own transaction; with a caller's
    // transaction the list has neither of them.
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 7, 15, 35, 55, 75, 95, 100}));
    for (const auto& r : progress_.reports) {
        EXPECT_EQ(r.aktion, kSpeichere);
        EXPECT_EQ(r.art, kRuheEKG);
    }
    EXPECT_EQ(u->esPK->vWert.toString(), key);
    EXPECT_FALSE(u->bNeu);
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("UREKG"));

    // Key j of the batch is the index row of sub-record j; the key procedure returns the sub-record's
    // own key, which the insert gave back to the object.
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::StoredProcedure sp(db.get(), &tr, QStringLiteral("SPGETUREKGSUR_"));
    sp.prepare();
    sp.param(QStringLiteral("VCPATEREIGNISSUR_")).setString(key);
    sp.execProc();
    // Both arrays follow the order of Teile(): recording parameters, findings, signal. Index j
    // links an output, a code and a part, so a changed order there needs the same change here.
    const char* outputs[] = {"VCUPARAUFNSUR_", "VCUPARAUSWSUR_", "VCSIGNALSUR_"};
    const char* codes[] = {"UREKGPARAUFN", "UREKGPARAUSW", "UREKGSIGN"};
    QStringList indexKeys;
    for (int j = 0; j < 3; ++j) {
        TDBObject* t = u->Teile()[static_cast<size_t>(j)];
        const QString own = t->esPK->vWert.toString();
        EXPECT_NE(own, QStringLiteral("NEWSUR"));
        EXPECT_FALSE(t->bNeu);
        EXPECT_EQ(sp.output(QLatin1String(outputs[j])).asString(), own) << codes[j];
        // The link is checked both ways: the part holds the key of its index row, and that index
        // row, selected by key, examination and code together, names the part's own key.
        const QString ue = t->FKName(QStringLiteral("FKUEreignis"))->vWert.toString();
        indexKeys << ue;
        EXPECT_EQ(one(QStringLiteral("select VCDATSUR_ from TBUEREIGNIS_ where VCSURROGAT_ = '%1' and "
                                     "VCPATEREIGNISSUR_ = '%2' and VCEREIGNIS_ = '%3'")
                          .arg(ue, key, QLatin1String(codes[j]))),
                  own);
        EXPECT_EQ(t->FKName(QStringLiteral("FKPatEreignis"))->vWert.toString(), key);
    }
    indexKeys << key;
    // Three index keys and the examination's key are left if all differ; one key handed out twice
    // would shrink the list to three.
    indexKeys.removeDuplicates();
    EXPECT_EQ(indexKeys.size(), 4); // one batch of four distinct keys
}

// The caller's transaction is neither committed nor rolled back by the insert. The caller has to
// end it, and until then the returned key names rows that other connections do not see.
TEST_F(RuheEKGDb, InsertWithCallerTransactionLeavesItOpenAndUncommitted) {
    auto u = makeEkg();
    fb::Transaction tr(db_.get());
    tr.start();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, &tr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 15, 35, 55, 75, 100}));
    ASSERT_TRUE(tr.active());
    EXPECT_EQ(rowsOf(key), 0); // not committed for anyone else
    tr.commit();
    EXPECT_EQ(rowsOf(key), 1 + 3 + 3);
}

// 300000 bytes are more than a 16-bit length can express, so the signal has to survive being moved
// in more than one piece. The pattern makes a lost or swapped piece visible.
TEST_F(RuheEKGDb, ReadWholeAndParametersOnly) {
    auto u = makeEkg(patternBytes(300000, 7));
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());

    auto whole = loader(key);
    progress_.clear();
    ASSERT_TRUE(whole->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 15, 35, 65, 95, 100}));
    EXPECT_EQ(progress_.reports.front().aktion, QStringLiteral("Lade"));
    EXPECT_FALSE(whole->bNeu);
    EXPECT_EQ(whole->Ereignis->vWert.toString(), QStringLiteral("UREKG"));
    EXPECT_EQ(whole->FKPatient->vWert.toString(), QStringLiteral("PAT1"));
    EXPECT_EQ(content(whole->Divers), QByteArray("DIVERS"));
    EXPECT_EQ(content(whole->blobSignal->Inhalt), patternBytes(300000, 7));
    EXPECT_EQ(whole->uparAufn->EsName(QStringLiteral("Gerätetyp"))->vWert.toString(),
              QStringLiteral("Gerät Ä"));
    EXPECT_DOUBLE_EQ(whole->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert.toDouble(), 500.0);
    EXPECT_EQ(whole->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Weiß"));
    EXPECT_EQ(content(whole->uparAusw->EsName(QStringLiteral("Befund"))), QByteArray("Sinusrhythmus"));
    // The read takes over the stored keys of the parts as well; a later update or delete through
    // this object depends on them.
    for (size_t j = 0; j < 3; ++j)
        EXPECT_EQ(whole->Teile()[j]->esPK->vWert, u->Teile()[j]->esPK->vWert);

    // The second half reads the same examination without its signal. The reports show one 55 in
    // place of 35 and 65.
    auto params = loader(key);
    params->bNurParameterLaden = true;
    // Marks the blob beforehand, so that a skipped signal can be told from one that was emptied.
    // Its key is not looked up either and stays "NEWSUR".
    setContent(params->blobSignal->Inhalt, "UNTOUCHED");
    progress_.clear();
    ASSERT_TRUE(params->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 15, 55, 95, 100}));
    EXPECT_EQ(content(params->blobSignal->Inhalt), QByteArray("UNTOUCHED"));
    EXPECT_EQ(params->blobSignal->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    EXPECT_EQ(content(params->uparAusw->EsName(QStringLiteral("Befund"))), QByteArray("Sinusrhythmus"));
    EXPECT_EQ(boxes_.count(), 0);
}

// The inserts of an examination's row and parts are kept prepared on the attachment: a second save
// prepares none of them again, and each save stores its own values, none left over from the one before
// (a value the first had and the second has not is stored empty).
TEST_F(RuheEKGDb, ASecondSaveTakesItsInsertsFromTheCacheAndStoresOnlyItsOwnValues) {
    // The first save fills the cache. The counts are taken after it, so they already contain its
    // prepares and just the second save is measured.
    auto first = makeEkg(QByteArray("SIGNAL-1"));
    ASSERT_FALSE(first->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    const fb::StatementCache::Counts before = db_->statementCache().counts();

    auto second = makeEkg(QByteArray("SIGNAL-2"));
    // The first save stored "Gerät Ä" in this field. An empty value here would show that text
    // again if the prepared insert kept its old parameter.
    second->uparAufn->EsName(QStringLiteral("Gerätetyp"))->vWert = QVariant();
    second->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Cramer");
    setContent(second->uparAusw->EsName(QStringLiteral("Befund")), "Vorhofflimmern");
    setContent(second->Divers, "ZWEI");
    const QString key = second->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    // The number of prepares must not move at all, while the reuses must rise by exactly four. A
    // further statement in the insert that goes through the cache changes these numbers.
    EXPECT_EQ(db_->statementCache().counts().prepared, before.prepared);
    EXPECT_EQ(db_->statementCache().counts().reused, before.reused + 4); // the row and three parts

    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(content(back->blobSignal->Inhalt), QByteArray("SIGNAL-2"));
    EXPECT_EQ(content(back->Divers), QByteArray("ZWEI"));
    EXPECT_EQ(content(back->uparAusw->EsName(QStringLiteral("Befund"))), QByteArray("Vorhofflimmern"));
    EXPECT_EQ(back->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Cramer"));
    EXPECT_TRUE(back->uparAufn->EsName(QStringLiteral("Gerätetyp"))->vWert.toString().isEmpty());
    // The first examination is read back too: reusing the statement must have added new rows and
    // not changed the ones already stored.
    auto firstBack = loader(first->esPK->vWert.toString());
    ASSERT_TRUE(firstBack->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(content(firstBack->blobSignal->Inhalt), QByteArray("SIGNAL-1"));
    EXPECT_EQ(firstBack->uparAufn->EsName(QStringLiteral("Gerätetyp"))->vWert.toString(),
              QStringLiteral("Gerät Ä"));
    EXPECT_EQ(boxes_.count(), 0);
}

// Another workstation drops a column of the examination's row and adds it again while this one keeps the
// row's insert prepared from its first save: the second save's value is in the column the table has now,
// not in the dropped one.
TEST_F(RuheEKGDb, ASaveAfterAnotherWorkstationDroppedAndAddedAColumnStoresItsValueInTheNewOne) {
    // This save has to come before the table is altered, because it is what leaves a prepared
    // insert behind that was made for the old column.
    auto first = makeEkg(QByteArray("SIGNAL-1"));
    ASSERT_FALSE(first->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    // Dropping and adding in one statement gives a column of the same name that is a different one
    // to the database. The SQL text of the insert stays the same, so the text alone cannot tell
    // the cache that its statement is out of date.
    exec({QStringLiteral("alter table tbPatEreignis_ drop blDivers_, add blDivers_ DOSTANDARDBLOB_")});

    auto second = makeEkg(QByteArray("SIGNAL-2"));
    setContent(second->Divers, "ZWEI");
    const QString key = second->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(content(back->Divers), QByteArray("ZWEI"));
    EXPECT_EQ(content(back->blobSignal->Inhalt), QByteArray("SIGNAL-2"));
    EXPECT_EQ(boxes_.count(), 0);
}

// The reads of an examination's row and parts are kept prepared on the attachment as well: a second load
// prepares none of them again. After another workstation dropped a column of the row and added it again
// with another value in it, the next load reads the column the table has now.
TEST_F(RuheEKGDb, ASecondLoadTakesItsReadsFromTheCacheAndOneAfterAColumnChangedElsewhereReadsTheNewOne) {
    auto ekg = makeEkg(QByteArray("SIGNAL-1"));
    setContent(ekg->Divers, "EINS");
    const QString key = ekg->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // The first load after the save prepares the reads; its object is thrown away. Counting starts
    // after it, so a prepare in the second load would be noticed.
    ASSERT_TRUE(loader(key)->ReadFromDB(db_.get(), nullptr));
    const fb::StatementCache::Counts before = db_->statementCache().counts();
    auto again = loader(key);
    ASSERT_TRUE(again->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(db_->statementCache().counts().prepared, before.prepared);
    // At least four and not exactly four, since a load may take further statements from the cache
    // besides the reads of the row and its three parts.
    EXPECT_GE(db_->statementCache().counts().reused, before.reused + 4); // the row and three parts
    EXPECT_EQ(content(again->Divers), QByteArray("EINS"));

    // The dropped column took "EINS" with it and the new one is filled with "ZWEI", so the value
    // read afterwards tells which column the statement really used.
    exec({QStringLiteral("alter table tbPatEreignis_ drop blDivers_, add blDivers_ DOSTANDARDBLOB_"),
          QStringLiteral("update tbPatEreignis_ set blDivers_ = 'ZWEI' where vcSurrogat_ = '%1'").arg(key)});
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(content(back->Divers), QByteArray("ZWEI"));
    EXPECT_EQ(content(back->blobSignal->Inhalt), QByteArray("SIGNAL-1"));
    EXPECT_EQ(boxes_.count(), 0);
}

// A key that names no examination is no failure, and nothing was found: the examination and its
// sub-records stay new, for the plain resting ECG and the one with XML data (its row read is the
// resting ECG's).
TEST_F(RuheEKGDb, KeyWithoutExaminationLeavesTheRecordNew) {
    auto missing = loader(QStringLiteral("GIBTESNICHT"));
    ASSERT_TRUE(missing->ReadFromDB(db_.get(), nullptr));
    EXPECT_TRUE(missing->bNeu);
    for (TDBObject* t : missing->Teile())
        EXPECT_TRUE(t->bNeu);
    TRuheEKGNK nk(QString(), dm_.get());
    nk.esPK->vWert = QStringLiteral("GIBTESNICHT");
    ASSERT_TRUE(nk.ReadFromDB(db_.get(), nullptr));
    EXPECT_TRUE(nk.bNeu);
    EXPECT_EQ(boxes_.count(), 0);
}

// The parts are found through the index rows. With the findings' index row gone their data row
// still exists, but the read passes over it, sets the key to "*" and goes on with the other parts.
TEST_F(RuheEKGDb, MissingIndexRowLeavesThatSubRecordAsItWas) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    exec({QStringLiteral("delete from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = "
                         "'UREKGPARAUSW'")
              .arg(key)});
    auto back = loader(key);
    // Filled before the read, to show that a part that is not found keeps its values and is not
    // cleared.
    back->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("vorher");
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(back->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("vorher"));
    EXPECT_EQ(back->uparAusw->esPK->vWert.toString(), QStringLiteral("*"));
    EXPECT_DOUBLE_EQ(back->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert.toDouble(), 500.0);
    EXPECT_EQ(boxes_.count(), 0);
}

// The signal is written once, by the insert. Changing it in memory and updating succeeds without a
// message, but the stored blob remains the one first saved.
TEST_F(RuheEKGDb, UpdateWritesRowParametersAndFindingsButNeverTheSignal) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // Kept from the inserting object, so that the check at the end looks at exactly the blob row
    // the insert made.
    const QString signalKey = u->blobSignal->esPK->vWert.toString();

    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    setContent(back->Divers, "NEU");
    back->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 1000.0;
    back->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    setContent(back->blobSignal->Inhalt, "OVERWRITTEN");
    progress_.clear();
    ASSERT_TRUE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 45, 70, 95, 100}));
    EXPECT_EQ(one(QStringLiteral("select BLDIVERS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("NEU"));
    EXPECT_EQ(
        one(QStringLiteral("select DPABTASTRATE_ from TBUPARAUFN_ where VCPATEREIGNISSUR_ = '%1'").arg(key))
            .toDouble(),
        1000.0);
    EXPECT_EQ(one(QStringLiteral("select VCBEFUNDETDURCH_ from TBUPARAUSW_ where VCPATEREIGNISSUR_ = '%1'")
                      .arg(key)),
              QStringLiteral("Dr. Neu"));
    EXPECT_EQ(one(QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCSURROGAT_ = '%1'").arg(signalKey)),
              QStringLiteral("SIGNAL-1"));
    EXPECT_EQ(boxes_.count(), 0);
}

// An update must cope with both marks of a part that has no known row: "NEWSUR" for one that was
// not looked for, and "*" for one that was not found. Neither is written, neither becomes an
// insert, and the update still succeeds.
TEST_F(RuheEKGDb, UpdateLeavesOutSubRecordsTheReadDidNotFind) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());

    // A parameters-only read in a fresh object: the signal is still "NEWSUR".
    auto params = loader(key);
    params->bNurParameterLaden = true;
    ASSERT_TRUE(params->ReadFromDB(db_.get(), nullptr));
    // 250 here and 125 below are different rates, so the value found at the end can come only from
    // the second update.
    params->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 250.0;
    EXPECT_TRUE(params->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(params->blobSignal->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    EXPECT_TRUE(params->blobSignal->bNeu);

    // A read that found no row for the findings ("*").
    exec({QStringLiteral("delete from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = "
                         "'UREKGPARAUSW'")
              .arg(key)});
    auto partial = loader(key);
    ASSERT_TRUE(partial->ReadFromDB(db_.get(), nullptr));
    partial->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 125.0;
    EXPECT_TRUE(partial->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    // The key is still "*" after the update, so the missing findings were not created on the way.
    EXPECT_EQ(partial->uparAusw->esPK->vWert.toString(), QStringLiteral("*"));
    EXPECT_EQ(
        one(QStringLiteral("select DPABTASTRATE_ from TBUPARAUFN_ where VCPATEREIGNISSUR_ = '%1'").arg(key))
            .toDouble(),
        125.0);
    EXPECT_EQ(boxes_.count(), 0);
}

// Saving an examination also maintains the date of the last one on the patient's row. It moves
// from 2021 to 2022 with the later start, but a start in 2019 leaves it at 2022 although the
// examination itself is updated.
TEST_F(RuheEKGDb, PatientsLastExaminationDateMovesOnlyForward) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // Queries anew at each call, so the same lambda gives the date before and after the second
    // update.
    auto last = [this] {
        return one(QStringLiteral("select DTLETZTEUNTERSUCHUNG_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1'"));
    };
    const QDateTime later = wallClock(QDate(2022, 5, 6), QTime(8, 0));
    u->uparAufn->EsName(QStringLiteral("UBeginn"))->vWert = later;
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    const QString afterLater = last();
    EXPECT_EQ(afterLater, QStringLiteral("06.05.2022 08:00:00"));
    u->uparAufn->EsName(QStringLiteral("UBeginn"))->vWert = wallClock(QDate(2019, 1, 1), QTime(8, 0));
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(last(), afterLater);
}

// Two examinations of one patient, deleted through the two overloads. After the first delete the
// second must still count its 7 rows, which shows that rows are removed by examination and not by
// patient.
TEST_F(RuheEKGDb, BothDeletesLeaveNoSubRowAndNoIndexRow) {
    auto first = makeEkg();
    const QString k1 = first->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    auto second = makeEkg();
    const QString k2 = second->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(k1.isEmpty());
    ASSERT_FALSE(k2.isEmpty());

    progress_.clear();
    ASSERT_TRUE(first->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{30, 100}));
    EXPECT_EQ(progress_.reports.front().aktion, QStringLiteral("Loesche"));
    EXPECT_EQ(rowsOf(k1), 0);
    EXPECT_EQ(rowsOf(k2), 7);

    progress_.clear();
    // The cast selects the DataSet* overload, so that the other way into the delete is covered.
    // Its reports come as 30, 30, 100, 100, where the list overload gives 30 and 100 once.
    ASSERT_TRUE(second->DeleteFromDB(db_.get(), static_cast<DataSet*>(nullptr), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{30, 30, 100, 100}));
    EXPECT_EQ(rowsOf(k2), 0);
    EXPECT_EQ(rowsOfPatient(), 0);
}

// MakeNew turns a stored examination into an unsaved copy: it and its parts go back to "NEWSUR"
// with bNeu set, the content stays. The next insert then adds a second examination instead of
// touching the first.
TEST_F(RuheEKGDb, MakeNewThenInsertStoresASecondExaminationWithNewKeys) {
    auto u = makeEkg();
    const QString k1 = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(k1.isEmpty());
    // The old keys must be collected before MakeNew, which overwrites them in the objects.
    QStringList before;
    for (TDBObject* t : u->Teile())
        before << t->esPK->vWert.toString();
    u->MakeNew();
    EXPECT_TRUE(u->bNeu);
    EXPECT_EQ(u->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    for (TDBObject* t : u->Teile()) {
        EXPECT_EQ(t->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        EXPECT_TRUE(t->bNeu);
    }
    const QString k2 = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(k2.isEmpty());
    EXPECT_NE(k1, k2);
    for (size_t j = 0; j < 3; ++j)
        EXPECT_FALSE(before.contains(u->Teile()[j]->esPK->vWert.toString()));
    // Both examinations are complete with 7 rows each, so the copy did not take over any row of
    // the original.
    EXPECT_EQ(rowsOf(k1), 7);
    EXPECT_EQ(rowsOf(k2), 7);
}

// Creator and date are written record by record in the order row, parameters, findings, signal,
// and the first failure ends the run.
TEST_F(RuheEKGDb, ChangeCreateUserDateStopsAtTheFirstFailure) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    const QDateTime when = wallClock(QDate(2010, 3, 4), QTime(5, 6, 7));
    for (TDBObject* r : std::initializer_list<TDBObject*>{u.get(), u->uparAufn, u->uparAusw, u->blobSignal}) {
        r->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("QUELLE");
        r->VFName(QStringLiteral("CreateDatum"))->vWert = when;
    }
    // The findings' creator does not fit its column: the signal after it is not reached.
    u->uparAusw->VFName(QStringLiteral("CreateUser"))->vWert = QString(100, QLatin1Char('X'));
    EXPECT_FALSE(u->ChangeCreateUserDate(db_.get(), nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    // The examination's row is found by its own key and the part tables by their reference to it,
    // hence the choice of column.
    auto creator = [this, &key](const char* table) {
        return one(QStringLiteral("select VCCREATEUSER_ from %1 where %2 = '%3'")
                       .arg(QLatin1String(table),
                            QLatin1String(strcmp(table, "TBPATEREIGNIS_") == 0 ? "VCSURROGAT_"
                                                                               : "VCPATEREIGNISSUR_"),
                            key));
    };
    // What was written before the failure stays: row and parameters have the new creator, findings
    // and signal still the one from the insert. Stopping does not undo the earlier steps.
    EXPECT_EQ(creator("TBPATEREIGNIS_"), QStringLiteral("QUELLE"));
    EXPECT_EQ(creator("TBUPARAUFN_"), QStringLiteral("QUELLE"));
    EXPECT_EQ(creator("TBUPARAUSW_"), QStringLiteral("EKG"));
    EXPECT_EQ(creator("TBBLOBS_"), QStringLiteral("EKG"));

    // Once the value fits, the same call can simply be repeated; it goes through all four records
    // again and reaches the signal.
    u->uparAusw->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("QUELLE");
    EXPECT_TRUE(u->ChangeCreateUserDate(db_.get(), nullptr));
    EXPECT_EQ(creator("TBBLOBS_"), QStringLiteral("QUELLE"));
}

// A software version longer than its column: the findings cannot be stored. Nothing of the
// examination may remain, and the objects are as new as before, in both transaction modes.
TEST_F(RuheEKGDb, SubRecordThatCannotBeStoredLeavesNoTrace) {
    // Who cleans up differs: with its own transaction the insert rolls back itself, with a
    // caller's it leaves the transaction active and the caller has to roll back. The objects must
    // be reset in both cases.
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        boxes_.clear();
        auto u = makeEkg();
        u->uparAusw->EsName(QStringLiteral("SWVersion"))->vWert = QString(40, QLatin1Char('9'));
        fb::Transaction tr(db_.get());
        // In the other mode the transaction object exists but is not started, and null is passed
        // to the insert in its place.
        if (callers)
            tr.start();
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr);
        EXPECT_TRUE(key.isEmpty());
        EXPECT_EQ(boxes_.count(), 1); // the findings' own box, no second one
        if (callers) {
            EXPECT_TRUE(tr.active());
            tr.rollback(); // what the storage component does with an empty key
        }
        // The insert returned no key, so the rows are counted by patient. One row of any of the
        // five tables would be noticed.
        EXPECT_EQ(rowsOfPatient(), 0);
        EXPECT_TRUE(u->bNeu);
        EXPECT_EQ(u->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        for (TDBObject* t : u->Teile())
            EXPECT_EQ(t->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        // Mended, the same objects store the whole examination.
        u->uparAusw->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("2.0.4");
        const QString again = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(again.isEmpty());
        EXPECT_EQ(rowsOf(again), 7);
        // Removes the examination just stored, because the next turn again expects no row at all
        // for this patient.
        ASSERT_TRUE(u->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    }
}

// The examination's row is written before its parts. The findings fail on a name of 100
// characters, and the row's new text must then be gone again, although its own write had
// succeeded.
TEST_F(RuheEKGDb, UpdateFailsWhenASubRecordCannotBeWritten) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    setContent(u->Divers, "GEAENDERT");
    u->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QString(100, QLatin1Char('B'));
    EXPECT_FALSE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    // The row written before the failure was rolled back with it.
    EXPECT_EQ(one(QStringLiteral("select BLDIVERS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("DIVERS"));
}

TEST_F(RuheEKGDb, LargeDiversKeptInAFileIsStoredWhole) {
    auto u = makeEkg();
    // Set before the content is written, so that the bytes go into the file-backed stream from the
    // start.
    u->Divers->SetbForceFileStream(true);
    // 2 * 1024 * 1024 + 17 = 2097169 bytes: the odd 17 keep the length from being a multiple of a
    // usual buffer size, so a last, partly filled piece has to be stored too.
    const QByteArray big = patternBytes(2 * 1024 * 1024 + 17, 3);
    setContent(u->Divers, big);
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(content(back->Divers), big);
}

// A text on the examination's own row that its column cannot hold is refused before the database in
// staff's words, as every part's text is: one box, never the engine's words, and no row of the
// examination is left.
TEST_F(RuheEKGDb, ATextTheMainRowCannotHoldIsRefusedInStaffsWordsAndNothingIsStored) {
    // The column holds 30 characters, so 31 is the shortest text that is refused. The 300 are the
    // letter ä (0xE4): the message must count characters, not the bytes they take when encoded. A
    // NUL and a bell are short enough but refused as control characters, with their code named.
    const struct {
        const char* what;
        QString text;
        const char* said;
    } cases[] = {
        {"one past the column", QString(31, QLatin1Char('U')),
         "\u201EUntersuchungsart\u201C ist 31 Zeichen lang; gespeichert werden können höchstens 30 Zeichen."},
        {"far too long", QString(300, QChar(0xE4)),
         "\u201EUntersuchungsart\u201C ist 300 Zeichen lang; gespeichert werden können höchstens 30 Zeichen."},
        {"a NUL inside", QStringLiteral("UR") + QChar(0) + QStringLiteral("EKG"),
         "\u201EUntersuchungsart\u201C enthält ein Steuerzeichen (Code 0)"},
        {"a bell", QStringLiteral("UR") + QChar(7) + QStringLiteral("EKG"),
         "\u201EUntersuchungsart\u201C enthält ein Steuerzeichen (Code 7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        auto u = makeEkg();
        // The texts go into the event code of the examination's own row. The box calls this field
        // "Untersuchungsart", so staff see that word and not the column name.
        u->Ereignis->vWert = c.text;
        EXPECT_TRUE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
        EXPECT_TRUE(u->bNeu);
        ASSERT_EQ(boxes_.count(), 1);
        const QString box = boxes_.last().text;
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.said))) << box.toStdString();
        // Words from the engine's messages and the names of column and table, compared without
        // regard to case. A box containing one of them would mean that the text had reached the
        // database before it was refused.
        for (const char* never : {"truncation", "string", "Dynamic SQL", "VCEREIGNIS_", "TBPATEREIGNIS_"})
            EXPECT_FALSE(box.contains(QLatin1String(never), Qt::CaseInsensitive)) << box.toStdString();
        EXPECT_EQ(rowsOfPatient(), 0);
    }
}

// A quote pasted into the SQL text would end the literal early. The second examination is there to
// show that the statement still hits one row: its status stays "I".
TEST_F(RuheEKGDb, StatusWithAQuoteIsStoredLiterally) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    auto other = makeEkg();
    const QString otherKey = other->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    u->VFName(QStringLiteral("Status"))->vWert = QStringLiteral("A'x");
    ASSERT_TRUE(u->UpdateStatus(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(one(QStringLiteral("select VCSTATUS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("A'x"));
    EXPECT_EQ(
        one(QStringLiteral("select VCSTATUS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(otherKey)),
        QStringLiteral("I"));
}

TEST_F(RuheEKGDb, SixteenthLockConflictOnTheStatusShowsTheBox) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // The lock comes from a second connection: its update is executed but not committed, so the
    // row stays locked while the status is being written here.
    auto other = attach();
    fb::Transaction otherTr(other.get());
    fb::Statement lock(other.get(), &otherTr);
    lock.setSql(QStringLiteral("update TBPATEREIGNIS_ set VCSTATUS_ = 'L' where VCSURROGAT_ = :k"));
    lock.param(QStringLiteral("k")).setString(key);
    lock.execute();

    // Fifteen repeats after the first attempt make sixteen attempts in all. The box appears after
    // the last one, and not once per attempt.
    EXPECT_EQ(u->nLockConflictRetries, 15);
    EXPECT_EQ(u->nLockConflictRetrySleep, 10);
    u->VFName(QStringLiteral("Status"))->vWert = QStringLiteral("A");
    EXPECT_FALSE(u->UpdateStatus(db_.get(), nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    // Rolling back frees the row and drops the "L". The same object can then write its status
    // without being read again.
    otherTr.rollback();
    EXPECT_TRUE(u->UpdateStatus(db_.get(), nullptr));
    EXPECT_EQ(one(QStringLiteral("select VCSTATUS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("A"));
}

// The status of an examination deleted at another workstation is not reported as written.
TEST_F(RuheEKGDb, StatusOfAnExaminationDeletedMeanwhileIsAFailureWithTheBox) {
    auto u = makeEkg();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    auto other = attach();
    fb::Transaction otherTr(other.get());
    fb::Statement del(other.get(), &otherTr);
    del.setSql(QStringLiteral("delete from TBPATEREIGNIS_ where VCSURROGAT_ = :k"));
    del.param(QStringLiteral("k")).setString(key);
    del.execute();
    // The commit comes before the status is written, so there is no lock to wait for; the row is
    // simply no longer there.
    otherTr.commit();

    u->VFName(QStringLiteral("Status"))->vWert = QStringLiteral("A");
    EXPECT_FALSE(u->UpdateStatus(db_.get(), nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().text.toStdString(),
              "Die Untersuchung wurde inzwischen gelöscht; es wurde nichts "
              "gespeichert.");
}

// A null database is a quiet failure: false or an empty key, and no box. Insert, read, update and
// delete still end with the report 100, so a progress display is closed; status and creator report
// nothing.
TEST_F(RuheEKGDb, NullDatabaseReportsAndResults) {
    auto u = makeEkg();
    struct Case {
        const char* op;
        std::function<bool()> run;
        Percents reports;
    };
    // Each operation is wrapped to give a bool. For the insert success means a key that is not
    // empty, so an empty key counts as false like the others' results.
    const Case cases[] = {
        {"insert", [&] { return !u->InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty(); }, {100}},
        {"read", [&] { return u->ReadFromDB(nullptr, nullptr); }, {100}},
        {"update", [&] { return u->UpdateInDB(nullptr, TDataSetList{}, nullptr); }, {100}},
        {"delete", [&] { return u->DeleteFromDB(nullptr, TDataSetList{}, nullptr); }, {30, 100}},
        {"status", [&] { return u->UpdateStatus(nullptr, nullptr); }, {}},
        {"creator", [&] { return u->ChangeCreateUserDate(nullptr, nullptr); }, {}},
    };
    for (const Case& c : cases) {
        progress_.clear();
        EXPECT_FALSE(c.run()) << c.op;
        EXPECT_EQ(progress_.percents(), c.reports) << c.op;
    }
    EXPECT_EQ(boxes_.count(), 0);
}

// Three desks on the findings of one resting ECG. A reads them; B and C save a findings text in turn
// until the engine hands the blob the id A read once more; A then saves its own text: refused, C's
// text stays.
TEST_F(RuheEKGDb, FindingsTwoOtherDesksSavedSinceTheyWereReadAreNotOverwritten) {
    auto u = makeEkg();
    ASSERT_FALSE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty())
        << boxes_.last().text.toStdString();
    const QString key = keyText(u->uparAusw->esPK.get());
    // Fetches the identifier of the findings blob as one desk sees it, not its text. The short
    // read-only transaction looks at committed data, and the statement is closed before the
    // commit. Without a row the result is empty.
    auto befundId = [&](fb::Attachment* desk) {
        fb::Transaction tr(desk, fb::Transaction::readOnlyCommittedParams());
        fb::Statement st(desk, &tr);
        st.setSql(QStringLiteral("select BLBEFUND_ from TBUPARAUSW_ where VCSURROGAT_ = :k"));
        st.param(QStringLiteral("k")).setString(key);
        st.execute();
        const QByteArray id = st.next() ? st.field(0).blobId() : QByteArray();
        st.close();
        tr.commit();
        return id;
    };
    auto deskB = attach();
    auto deskC = attach();
    // A first saved text before desk A reads, so that the blob A gets to know was itself written
    // by an update and not by the insert.
    setContent(u->uparAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus, Linkstyp");
    ASSERT_TRUE(u->uparAusw->UpdateInDB(deskB.get(), TDataSetList{}, nullptr))
        << boxes_.last().text.toStdString();

    // Desk A's object. It is read once here and not refreshed, so its save further down is based
    // on a state that has long been replaced.
    TUParAusw a;
    a.esPK->vWert = key;
    ASSERT_TRUE(a.ReadFromDB(db_.get(), nullptr));
    const QByteArray idReadHere = befundId(db_.get());
    QByteArray savedThere;
    bool idCameBack = false;
    // The desks alternate, B on even turns and C on odd ones, until the identifier equals the one
    // A read. Twelve turns are the limit, so the loop ends even if the identifier does not come
    // back.
    for (int turn = 0; turn < 12 && !idCameBack; ++turn) {
        fb::Attachment* desk = turn % 2 == 0 ? deskB.get() : deskC.get();
        savedThere = "Vorhofflimmern " + QByteArray::number(turn);
        // A fresh object reads before each save. A save based on the current text is accepted,
        // which keeps the other desks' changes coming until the identifier returns.
        TUParAusw other;
        other.esPK->vWert = key;
        ASSERT_TRUE(other.ReadFromDB(desk, nullptr));
        setContent(other.EsName(QStringLiteral("Befund")), savedThere);
        ASSERT_TRUE(other.UpdateInDB(desk, TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
        // From turn 1 on, so that both desks have saved at least once. At this point the
        // identifier is the same as A's but the text is not, so comparing identifiers alone would
        // take the findings for unchanged.
        idCameBack = turn >= 1 && befundId(desk) == idReadHere;
    }
    EXPECT_TRUE(idCameBack);

    setContent(a.EsName(QStringLiteral("Befund")), "Sinusrhythmus, Steiltyp");
    EXPECT_FALSE(a.UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("an anderer Stelle geändert")))
        << boxes_.last().text.toStdString();
    // Read through another desk's connection: the last text saved there must be what is stored, so
    // A's refused save changed nothing.
    TUParAusw stored;
    stored.esPK->vWert = key;
    ASSERT_TRUE(stored.ReadFromDB(deskC.get(), nullptr));
    EXPECT_EQ(content(stored.EsName(QStringLiteral("Befund"))), savedThere);
}

// The base class without parts of its own can be stored, read and deleted too. It takes the event
// code it is given, and the delete leaves no row in any of the five tables.
TEST_F(RuheEKGDb, PlainExaminationWorksOnItsRowWithTheGenericOperations) {
    TUntersuchung plain(QStringLiteral("PAT1"), dm_.get());
    plain.Ereignis->vWert = QStringLiteral("UXYZ");
    const QString key = plain.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_NE(key, QStringLiteral("NEWSUR"));
    TUntersuchung back(QString(), dm_.get());
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(back.Ereignis->vWert.toString(), QStringLiteral("UXYZ"));
    EXPECT_EQ(back.FKPatient->vWert.toString(), QStringLiteral("PAT1"));
    ASSERT_TRUE(back.DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(rowsOfPatient(), 0);
}

// The arguments go to Befund, Kommentar, Medikation and Diagnose in that order. A null text leaves
// its field as it is, so one field can be filled without knowing the others.
TEST(RuheEKG, FuelleBefundWritesOnlyGivenTextsAsWindows1252) {
    ScopedConfigFolder config;
    TRuheEKG u(QStringLiteral("PAT1"), nullptr);
    auto blob = [&u](const char* name) { return content(u.uparAusw->EsName(QLatin1String(name))); };
    setContent(u.uparAusw->EsName(QStringLiteral("Befund")), "ein viel längerer alter Befund");
    setContent(u.uparAusw->EsName(QStringLiteral("Kommentar")), "alt");

    // The old findings are much longer than "abc". The result must be exactly three bytes, with no
    // rest of the old text behind them.
    u.FuelleBefund(QStringLiteral("abc"), QString(), QString(), QString());
    EXPECT_EQ(blob("Befund"), QByteArray("abc"));
    EXPECT_EQ(blob("Kommentar"), QByteArray("alt"));
    EXPECT_EQ(blob("Medikation"), QByteArray());

    u.FuelleBefund(QString(), QStringLiteral("K"), QStringLiteral("Betablocker"), QStringLiteral("Gefäß"));
    EXPECT_EQ(blob("Befund"), QByteArray("abc"));
    EXPECT_EQ(blob("Kommentar"), QByteArray("K"));
    EXPECT_EQ(blob("Medikation"), QByteArray("Betablocker"));
    // In Windows-1252 ä and ß are one byte each, E4 and DF. As UTF-8 they would take four bytes,
    // and the comparison would fail.
    EXPECT_EQ(blob("Diagnose"), QByteArray("Gef\xe4\xdf"));

    // Once the findings are marked as reported, none of the texts is replaced any more. The call
    // with four new texts leaves the earlier ones in place.
    u.uparAusw->EsName(QStringLiteral("Befundet"))->vWert = true;
    u.FuelleBefund(QStringLiteral("neu"), QStringLiteral("neu"), QStringLiteral("neu"),
                   QStringLiteral("neu"));
    EXPECT_EQ(blob("Befund"), QByteArray("abc"));
    EXPECT_EQ(blob("Diagnose"), QByteArray("Gef\xe4\xdf"));
}

// Pins what a new examination looks like before anything is set: table, codes, patient key handed
// down to each part, and the link from each part back to its examination.
TEST(RuheEKG, DeclaresItsSubRecordsAndDefaults) {
    ScopedConfigFolder config;
    TRuheEKG u(QStringLiteral("PAT7"), nullptr);
    EXPECT_EQ(u.asTabellenname, QStringLiteral("tbPatEreignis_"));
    EXPECT_EQ(u.Ereignis->vWert.toString(), QStringLiteral("UREKG"));
    ASSERT_EQ(u.lstChildren.size(), 3);
    const char* codes[] = {"UREKGPARAUFN", "UREKGPARAUSW", "UREKGSIGN"};
    for (int j = 0; j < 3; ++j) {
        TDBObject* t = u.lstChildren[j];
        EXPECT_EQ(t->EsName(QStringLiteral("Ereignis"))->vWert.toString(), QLatin1String(codes[j]));
        EXPECT_EQ(t->FKName(QStringLiteral("FKPatient"))->vWert.toString(), QStringLiteral("PAT7"));
    }
    EXPECT_EQ(u.uparAufn->untAkt, &u);
    EXPECT_EQ(u.uparAusw->untAkt, &u);
    EXPECT_EQ(u.blobSignal->untAkt, &u);
    const QDateTime begin = u.uparAufn->EsName(QStringLiteral("UBeginn"))->vWert.toDateTime();
    // Start and end are the same moment, so a new recording has no duration until the end is set.
    // The five seconds below allow for the time the test itself takes.
    EXPECT_EQ(u.uparAufn->EsName(QStringLiteral("UEnde"))->vWert.toDateTime(), begin);
    EXPECT_LE(qAbs(begin.secsTo(nowWallClock())), 5);
    EXPECT_EQ(u.uparAufn->EsName(QStringLiteral("Kanalbezeichner"))->vWert.toString(),
              QStringLiteral("-;-;-;-;-;-;-;-;-;-;-;-;"));
    // The property is looked up by its name with the umlaut, while its column is spelled with
    // "ae"; the two must not be derived from each other by plain copying.
    EXPECT_EQ(u.uparAufn->EsName(QStringLiteral("intensität"))->asFeldName, QStringLiteral("dpIntensitaet_"));
    // These counts change with every property or foreign key that is added to a part, and have to
    // be adjusted together with it.
    EXPECT_EQ(u.uparAufn->elEigenschaften->Count(), 18);
    EXPECT_EQ(u.uparAusw->elEigenschaften->Count(), 18);
    EXPECT_EQ(u.uparAusw->elForeignKeys->Count(), 4);
    EXPECT_EQ(TUParAusw::BefundetAmText(u.uparAusw->EsName(QStringLiteral("BefundetAm"))->vWert), QString());
}

// Killed in the middle of a save (right after the findings were written), the program leaves nothing
// of the examination: the transaction it never committed is gone when the database is opened again.
TEST_F(RuheEKGDb, KilledInTheMiddleOfAnInsertLeavesNothing) {
    // The crash needs a process of its own, since it ends the program. The name has to match the
    // child test further down exactly, or nothing suitable is run.
    const ChildTestRun child = runKillChild(QStringLiteral("RuheEKGChild.InsertsAndDiesAtFiftyFivePercent"));
    ASSERT_TRUE(child.finished);
    // Exit code 55 shows that the child died at the chosen report. Without this check an insert
    // that had failed early would also leave no rows, and the test would prove nothing.
    EXPECT_EQ(child.exitCode, 55) << child.output;
    EXPECT_EQ(rowsOfPatient(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 0);
}

// Runs only as the child of the test above.
using RuheEKGChild = ExamKillChild;
TEST_F(RuheEKGChild, InsertsAndDiesAtFiftyFivePercent) {
    // Ends the process from inside the progress report at 55 percent, while the insert's
    // transaction is still open. It depends on 55 being one of the insert's reports; if those
    // numbers change, this one must follow.
    ExitAtPercent killer(55, 55);
    TRuheEKG u(QStringLiteral("PAT1"), dm_.get());
    u.edbUntersuchung = &killer;
    // The software fields are filled by hand here because makeEkg belongs to the other fixture.
    for (TDBObject* t : u.Teile()) {
        t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
        t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("2.0.4");
    }
    u.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    // Reached only if the insert returns, which means that the process was not ended on the way.
    FAIL() << "the insert did not reach 55 %";
}

} // namespace
} // namespace orv::test::ruheekgtest
