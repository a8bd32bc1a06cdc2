// The training session: its six sub-records, the insert under one key batch of seven, the read through
// the session's key procedure, the update of the edited copies, and what is left of a session whose
// write failed or was killed, on fresh embedded databases with the current schema.
#include "db/edcBlobDaten.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "training/edcRehaTraining.h"
#include "training/edcUTrEDat.h"
#include "training/edcUTrKDat.h"
#include "training/edcUTrTrDat.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

namespace orv::test::rehatrainingtest {
namespace {

const char* const kCodes[] = {"URTRAINKDAT",  "URTRAINEDAT",    "URTRAINEDEDAT",
                              "URTRAINTRDAT", "URTRAINEDTRDAT", "URTRAINEKG"};

template <typename Record> QVariant& value(Record& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

QByteArray content(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

QByteArray content(TDBObject& r, const char* name) {
    return content(r.EsName(QLatin1String(name)));
}

void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

void setContent(TDBObject& r, const char* name, const QByteArray& bytes) {
    setContent(r.EsName(QLatin1String(name)), bytes);
}

// The counter inside a key of the key procedures ("S$000000000000123$..."): keys of one batch follow
// each other.
qint64 keyNumber(const QString& key) {
    return key.mid(2, 15).toLongLong();
}

// Every property but the code gets a value of its type that tells record and position apart; text
// blobs get short texts, the other blobs `binary` bytes of a few kilobytes.
void fillDistinct(TDBObject& r, int seed, bool binaryBlobs) {
    for (int i = 0; i < r.elEigenschaften->Count(); ++i) {
        TEigenschaft* e = r.elEigenschaften->Objects(i);
        const int n = seed * 100 + i;
        if (e->asName == QLatin1String("Ereignis"))
            continue;
        if (e->bBlob) {
            setContent(e, binaryBlobs ? patternBytes(2048 + n, quint32(n))
                                      : QStringLiteral("Text %1 äö").arg(n).toLatin1());
            continue;
        }
        switch (e->vWert.typeId()) {
        case QMetaType::Double:
            e->vWert = n + 0.25;
            break;
        case QMetaType::Float:
            e->vWert = float(n) + 0.5f;
            break;
        case QMetaType::Bool:
            e->vWert = !e->vWert.toBool();
            break;
        case QMetaType::QDateTime:
            e->vWert = wallClock(QDate(2026, 3, i % 28 + 1), QTime(10, n % 60, 7));
            break;
        case QMetaType::QString:
            // The average load of the results is an integer column that starts as an empty text.
            if (e->asFeldName.startsWith(QLatin1String("n")))
                e->vWert = qint32(n);
            else
                e->vWert = QString::number(n); // short: the diabetes type has three characters
            break;
        default:
            e->vWert = qint32(n);
        }
    }
}

// Both records hold the same value in every property (blobs byte for byte) and foreign key.
void expectSameValues(TDBObject& want, TDBObject& got, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(want.elEigenschaften->Count(), got.elEigenschaften->Count());
    for (int i = 0; i < want.elEigenschaften->Count(); ++i) {
        TEigenschaft* w = want.elEigenschaften->Objects(i);
        TEigenschaft* g = got.elEigenschaften->Objects(i);
        const std::string name = w->asName.toStdString();
        if (w->bBlob) {
            EXPECT_EQ(content(g), content(w)) << name;
            continue;
        }
        switch (w->vWert.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            EXPECT_DOUBLE_EQ(g->vWert.toDouble(), w->vWert.toDouble()) << name;
            break;
        case QMetaType::Bool: // a boolean column reads back as its number
            EXPECT_EQ(g->vWert.toBool(), w->vWert.toBool()) << name;
            break;
        case QMetaType::QDateTime:
            EXPECT_EQ(g->vWert.toDateTime(), w->vWert.toDateTime()) << name;
            break;
        default:
            EXPECT_EQ(g->vWert.toString(), w->vWert.toString()) << name;
        }
    }
    for (int i = 0; i < want.elForeignKeys->Count(); ++i)
        EXPECT_EQ(got.elForeignKeys->Objects(i)->vWert.toString(),
                  want.elForeignKeys->Objects(i)->vWert.toString())
            << want.elForeignKeys->Objects(i)->asName.toStdString();
}

// The session as a training host hands it over: measured values, curves of a few kilobytes, an ECG,
// the key data from the patient, stamps on every sub-record.
void fillSession(TRehaTraining& s) {
    fillDistinct(*s.utrKDat, 1, false);
    fillDistinct(*s.utrEDat, 2, false);
    fillDistinct(*s.utrTrDat, 4, true);
    setContent(*s.blobEKG, "Inhalt", patternBytes(40000, 6));
    setContent(s.Divers, "DIVERS");
    value(*s.utrKDat->lpProfil, "Anfangslast") = 35;
    for (TDBObject* t : s.Teile()) {
        value(*t, "SWName") = QStringLiteral("Moltra");
        value(*t, "SWVersion") = QStringLiteral("5.1.2");
    }
}

class RehaTrainingDb : public ExamDatabaseTest {
protected:
    std::unique_ptr<TRehaTraining> makeSession() {
        auto s = std::make_unique<TRehaTraining>(QStringLiteral("PAT1"), dm_.get());
        s->edbUntersuchung = &progress_;
        fillSession(*s);
        return s;
    }
    std::unique_ptr<TRehaTraining> loader(const QString& key) {
        auto s = std::make_unique<TRehaTraining>(QString(), dm_.get());
        s->edbUntersuchung = &progress_;
        s->esPK->vWert = key;
        return s;
    }
    // Rows of the session and its sub-records (index rows included) in every table they go to, counted
    // in one query (the kill tests count after every child).
    qint64 rowsWhere(const QString& rowCondition, const QString& subCondition) const {
        QStringList parts{QStringLiteral("(select count(*) from TBPATEREIGNIS_ where %1)").arg(rowCondition)};
        for (const char* table : {"TBUTRKDAT_", "TBUTREDAT_", "TBUTRTRDAT_", "TBBLOBS_", "TBUEREIGNIS_"})
            parts << QStringLiteral("(select count(*) from %1 where %2)")
                         .arg(QLatin1String(table), subCondition);
        return count(QStringLiteral("select ") + parts.join(QStringLiteral(" + ")) +
                     QStringLiteral(" from RDB$DATABASE"));
    }
    qint64 rowsOf(const QString& key) const {
        return rowsWhere(QStringLiteral("VCSURROGAT_ = '%1'").arg(key),
                         QStringLiteral("VCPATEREIGNISSUR_ = '%1'").arg(key));
    }
    qint64 rowsOfPatient() const {
        return rowsWhere(QStringLiteral("VCPATSUR_ = 'PAT1'"), QStringLiteral("VCPATSUR_ = 'PAT1'"));
    }
    // The stored findings of the edited results and a stored measured pulse of a session.
    QString storedText(const QString& key, const char* column, const char* code) const {
        return one(QStringLiteral("select %1 from TBUTREDAT_ where VCPATEREIGNISSUR_ = '%2' and "
                                  "VCEREIGNIS_ = '%3'")
                       .arg(QLatin1String(column), key, QLatin1String(code)));
    }
};

TEST(RehaTraining, DeclaresItsSixSubRecordsInChildOrder) {
    ScopedConfigFolder config;
    TRehaTraining s(QStringLiteral("PAT7"), nullptr);
    EXPECT_EQ(s.asTabellenname, QStringLiteral("tbPatEreignis_"));
    EXPECT_EQ(s.Ereignis->vWert.toString(), QStringLiteral("URTRAIN"));
    const TDBObject* members[] = {s.utrKDat, s.utrEDat, s.utrEdEDat, s.utrTrDat, s.utrEdTrDat, s.blobEKG};
    ASSERT_EQ(s.lstChildren.size(), 6);
    for (int j = 0; j < 6; ++j) {
        TDBObject* t = s.lstChildren[j];
        EXPECT_EQ(t, members[j]) << j;
        EXPECT_EQ(value(*t, "Ereignis").toString(), QLatin1String(kCodes[j]));
        EXPECT_EQ(t->FKName(QStringLiteral("FKPatient"))->vWert.toString(), QStringLiteral("PAT7"));
        EXPECT_EQ(t->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        EXPECT_TRUE(t->bNeu);
    }
    EXPECT_EQ(s.utrKDat->rtrTraining, &s);
    EXPECT_EQ(s.utrEDat->rtrTraining, &s);
    EXPECT_EQ(s.utrEdEDat->rtrTraining, &s);
    EXPECT_EQ(s.utrTrDat->rtrTraining, &s);
    EXPECT_EQ(s.utrEdTrDat->rtrTraining, &s);
    EXPECT_EQ(s.blobEKG->untAkt, &s);
    EXPECT_FALSE(s.bSaveAsItIs);
    EXPECT_FALSE(s.bEditErgebnisDatenFix);
    EXPECT_FALSE(s.bEditTrendDatenFix);
}

TEST(RehaTraining, NewTrendsHoldTheirDefaults) {
    TUTrTrDat r;
    EXPECT_EQ(r.asTabellenname, QStringLiteral("tbUTrTrDat_"));
    ASSERT_EQ(r.elForeignKeys->Count(), 3);
    const char* fks[][2] = {{"FKUEreignis", "vcUEreignisSur_"},
                            {"FKPatEreignis", "vcPatEreignisSur_"},
                            {"FKPatient", "vcPatSur_"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.elForeignKeys->Objects(i)->asName, QLatin1String(fks[i][0]));
        EXPECT_EQ(r.elForeignKeys->Objects(i)->asFeldName, QLatin1String(fks[i][1]));
        EXPECT_EQ(r.elForeignKeys->Objects(i)->vWert, QVariant(QString()));
    }
    const char* properties[][2] = {{"Ereignis", "vcEreignis_"},      {"Intervall", "dtIntervall_"},
                                   {"AnzahlLast", "nAnzahlLast_"},   {"Lastkurve", "blLast_"},
                                   {"AnzahlPuls", "nAnzahlPuls_"},   {"Pulskurve", "blPuls_"},
                                   {"AnzahlBD", "nAnzahlBD_"},       {"BDIndizes", "blBDIndizes_"},
                                   {"Systolenkurve", "blSystole_"},  {"Diastolenkurve", "blDiastole_"},
                                   {"AnzahlDrehzahl", "nAnzahlDZ_"}, {"Drehzahlkurve", "blDrehzahl_"},
                                   {"SWName", "vcSoftwareName_"},    {"SWVersion", "vcSoftwareVersion_"}};
    ASSERT_EQ(r.elEigenschaften->Count(), TUTrTrDat::nPropertyCount);
    for (int i = 0; i < TUTrTrDat::nPropertyCount; ++i) {
        const TEigenschaft* e = r.elEigenschaften->Objects(i);
        const QString name = QLatin1String(properties[i][0]);
        EXPECT_EQ(e->asName, name);
        EXPECT_EQ(e->asFeldName, QLatin1String(properties[i][1]));
        EXPECT_EQ(e->bMussFeld, name == "Ereignis" || name == "SWName" || name == "SWVersion") << i;
        EXPECT_EQ(e->bBlob, e->asFeldName.startsWith(QLatin1String("bl"))) << i;
        if (e->bBlob) {
            EXPECT_EQ(e->stAkt->size(), 0) << i;
        }
    }
    EXPECT_EQ(value(r, "Intervall"), QVariant(wallClock(tDateTimeEpoch(), QTime(0, 0))));
    for (const char* n : {"AnzahlLast", "AnzahlPuls", "AnzahlBD", "AnzahlDrehzahl"})
        EXPECT_EQ(value(r, n), QVariant(qint32(0))) << n;
    for (const char* n : {"Ereignis", "SWName", "SWVersion"})
        EXPECT_EQ(value(r, n), QVariant(QString())) << n;
}

// The edited copies start again from the measured data, blobs whole, keys kept; a session given whole
// (SetbSaveAsItIs) keeps its edited copies and key data as they are.
TEST(RehaTraining, ResetCopiesMeasuredIntoEditedUnlessGivenWhole) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    TRehaTraining s(QStringLiteral("PAT1"), nullptr);
    fillSession(s);
    fillDistinct(*s.utrEdEDat, 3, false);
    fillDistinct(*s.utrEdTrDat, 5, true);
    s.utrEdEDat->FKName(QStringLiteral("FKUEreignis"))->vWert = QStringLiteral("UE-ED");
    s.utrEdEDat->esPK->vWert = QStringLiteral("ED-KEY");

    s.SetbSaveAsItIs(true);
    EXPECT_TRUE(s.bSaveAsItIs && s.bEditErgebnisDatenFix && s.bEditTrendDatenFix && s.utrKDat->bSaveAsItIs);
    EXPECT_FALSE(s.ResetEditErgebnisDaten());
    EXPECT_FALSE(s.ResetEditTrendDaten());
    EXPECT_EQ(value(*s.utrEdEDat, "RuhePuls").toInt(), 301);
    EXPECT_EQ(content(*s.utrEdTrDat, "Pulskurve"), patternBytes(2048 + 505, 505));

    s.SetbSaveAsItIs(false);
    EXPECT_FALSE(s.bSaveAsItIs || s.bEditErgebnisDatenFix || s.bEditTrendDatenFix || s.utrKDat->bSaveAsItIs);
    EXPECT_TRUE(s.ResetEditErgebnisDaten());
    EXPECT_TRUE(s.ResetEditTrendDaten());
    EXPECT_EQ(boxes.count(), 0);
    for (int i = 1; i < TUTrEDat::nPropertyCount; ++i) { // every property but the code
        TEigenschaft* w = s.utrEDat->elEigenschaften->Objects(i);
        TEigenschaft* g = s.utrEdEDat->elEigenschaften->Objects(i);
        if (w->bBlob) {
            EXPECT_EQ(content(g), content(w)) << i;
        } else {
            EXPECT_EQ(g->vWert, w->vWert) << i;
        }
    }
    for (int i = 1; i < TUTrTrDat::nPropertyCount; ++i) {
        TEigenschaft* w = s.utrTrDat->elEigenschaften->Objects(i);
        TEigenschaft* g = s.utrEdTrDat->elEigenschaften->Objects(i);
        if (w->bBlob) {
            EXPECT_EQ(content(g), content(w)) << i;
        } else {
            EXPECT_EQ(g->vWert, w->vWert) << i;
        }
    }
    // The copy is a copy of values: codes, keys and foreign keys stay the edited ones.
    EXPECT_EQ(value(*s.utrEdEDat, "Ereignis").toString(), QStringLiteral("URTRAINEDEDAT"));
    EXPECT_EQ(value(*s.utrEdTrDat, "Ereignis").toString(), QStringLiteral("URTRAINEDTRDAT"));
    EXPECT_EQ(s.utrEdEDat->esPK->vWert.toString(), QStringLiteral("ED-KEY"));
    EXPECT_EQ(s.utrEdEDat->FKName(QStringLiteral("FKUEreignis"))->vWert.toString(), QStringLiteral("UE-ED"));

    // Key data given whole are not refilled from the patient.
    s.SetbSaveAsItIs(true);
    TPatient patient(awReha, nullptr, false);
    EXPECT_FALSE(s.utrKDat->FillFromPatPara(&patient));
}

TEST_F(RehaTrainingDb, WithoutADatabaseNothingIsWrittenOrShown) {
    auto s = makeSession();
    EXPECT_TRUE(s->InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty());
    EXPECT_FALSE(s->InsertIntoDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_FALSE(s->UpdateInDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_FALSE(s->ReadFromDB(nullptr, nullptr));
    EXPECT_TRUE(s->bNeu);
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_TRUE(progress_.reports.empty());
}

// A session inserted with its measured values reads back into a new object equal in every property and
// blob; the seven keys come from one batch in their order; nothing is reported as progress.
TEST_F(RehaTrainingDb, InsertedSessionReadsBackWholeUnderOneBatchOfSevenKeys) {
    RegisterPatTrKDat();
    TPatient patient(awReha, dm_.get(), false);
    SetPatTrKDatCreator({});
    ASSERT_NE(patient.ptkdAkt, nullptr);
    value(patient, "AktGewicht") = 81.5;
    value(*patient.ptkdAkt, "Trainingsart") = QStringLiteral("TRBFLB");
    value(*patient.ptkdAkt, "HFMax") = 131;
    setContent(*patient.ptkdAkt, "FreiesProfil", QByteArray::fromHex("0100000002000000F00F1E00"));

    auto s = makeSession();
    ASSERT_TRUE(s->utrKDat->FillFromPatPara(&patient));
    ASSERT_TRUE(s->ResetEditErgebnisDaten());
    ASSERT_TRUE(s->ResetEditTrendDaten());
    value(*s->utrEdEDat, "SWName") = QStringLiteral("Moltra"); // copied from the measured results anyway
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_TRUE(progress_.reports.empty());
    EXPECT_EQ(s->esPK->vWert.toString(), key);
    EXPECT_FALSE(s->bNeu);
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("URTRAIN"));
    EXPECT_EQ(rowsOf(key), 1 + 6 + 6);

    // Key j + 1 of the batch is the index key of sub-record j (key data, measured results, edited
    // results, measured trends, edited trends, ECG); the session's key procedure finds each one's own
    // key, which the object holds after the insert.
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::StoredProcedure sp(db.get(), &tr, QStringLiteral("SPGETURTRAINSUR_"));
    sp.prepare();
    sp.param(QStringLiteral("VCPATEREIGNISSUR_")).setString(key);
    sp.execProc();
    const char* outputs[] = {"VCRTRKDATSUR_",  "VCRTREDATSUR_",    "VCRTREDEDATSUR_",
                             "VCRTRTRDATSUR_", "VCRTREDTRDATSUR_", "VCRTREKGDATSUR_"};
    for (int j = 0; j < 6; ++j) {
        TDBObject* t = s->lstChildren[j];
        const QString ue = t->FKName(QStringLiteral("FKUEreignis"))->vWert.toString();
        EXPECT_EQ(keyNumber(ue), keyNumber(key) + j + 1) << kCodes[j];
        EXPECT_EQ(t->FKName(QStringLiteral("FKPatEreignis"))->vWert.toString(), key);
        const QString own = t->esPK->vWert.toString();
        EXPECT_NE(own, QStringLiteral("NEWSUR"));
        EXPECT_FALSE(t->bNeu);
        EXPECT_EQ(sp.output(QLatin1String(outputs[j])).asString(), own) << kCodes[j];
        EXPECT_EQ(one(QStringLiteral("select VCDATSUR_ from TBUEREIGNIS_ where VCSURROGAT_ = '%1' and "
                                     "VCPATEREIGNISSUR_ = '%2' and VCEREIGNIS_ = '%3'")
                          .arg(ue, key, QLatin1String(kCodes[j]))),
                  own);
    }

    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_TRUE(progress_.reports.empty());
    EXPECT_FALSE(back->bNeu);
    EXPECT_EQ(back->FKPatient->vWert.toString(), QStringLiteral("PAT1"));
    EXPECT_EQ(content(back->Divers), QByteArray("DIVERS"));
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(back->lstChildren[j]->esPK->vWert, s->lstChildren[j]->esPK->vWert) << kCodes[j];
        expectSameValues(*s->lstChildren[j], *back->lstChildren[j], kCodes[j]);
    }
    EXPECT_EQ(content(*back->utrTrDat, "Drehzahlkurve"), patternBytes(2048 + 411, 411));
    EXPECT_EQ(content(*back->utrEdTrDat, "Drehzahlkurve"), patternBytes(2048 + 411, 411));
    EXPECT_EQ(content(*back->blobEKG, "Inhalt"), patternBytes(40000, 6));
    EXPECT_EQ(value(*back->utrKDat, "HFMax").toInt(), 131);
    EXPECT_EQ(value(*back->utrKDat, "Trainingsart").toString(), QStringLiteral("TRBFLB"));
    EXPECT_DOUBLE_EQ(value(*back->utrKDat, "AktGewicht").toDouble(), 81.5);
    EXPECT_EQ(content(*back->utrKDat, "FreiesProfil"), QByteArray::fromHex("0100000002000000F00F1E00"));
    EXPECT_EQ(value(*back->utrKDat->lpProfil, "Anfangslast").toInt(), 35);

    // A read session copied as new gets a batch of its own.
    back->MakeNew();
    EXPECT_EQ(back->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    for (TDBObject* t : back->Teile())
        EXPECT_TRUE(t->esPK->vWert.toString() == QStringLiteral("NEWSUR") && t->bNeu);
    const QString copy = back->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_NE(copy, key);
    EXPECT_EQ(rowsOf(copy), 1 + 6 + 6);
}

// Given whole, the edited copies are stored as they were handed over; otherwise they start equal to the
// measured data.
TEST_F(RehaTrainingDb, EditedCopiesStartEqualUnlessTheSessionWasGivenWhole) {
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        auto s = makeSession();
        fillDistinct(*s->utrEdEDat, 3, false);
        fillDistinct(*s->utrEdTrDat, 5, true);
        s->SetbSaveAsItIs(whole);
        s->ResetEditErgebnisDaten();
        s->ResetEditTrendDaten();
        const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        auto back = loader(key);
        ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
        EXPECT_EQ(value(*back->utrEdEDat, "RuhePuls").toInt(), whole ? 301 : 201);
        EXPECT_EQ(value(*back->utrEDat, "RuhePuls").toInt(), 201);
        EXPECT_EQ(content(*back->utrEdTrDat, "Lastkurve"),
                  whole ? patternBytes(2048 + 503, 503) : patternBytes(2048 + 403, 403));
        EXPECT_EQ(content(*back->utrTrDat, "Lastkurve"), patternBytes(2048 + 403, 403));
    }
}

// An update stores the edited findings and trends, but no change of a measured value, of the key data,
// of the ECG or of the session row.
TEST_F(RehaTrainingDb, UpdateStoresEditedCopiesOnly) {
    auto s = makeSession();
    s->ResetEditErgebnisDaten();
    s->ResetEditTrendDaten();
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());

    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    setContent(*back->utrEdEDat, "Befund", "Belastung gut toleriert");
    value(*back->utrEdEDat, "Befundet") = true;
    setContent(*back->utrEdTrDat, "Pulskurve", "EDITED");
    value(*back->utrEDat, "RuhePuls") = 999;
    setContent(*back->utrTrDat, "Pulskurve", "CHANGED");
    value(*back->utrKDat, "HFMax") = 999;
    setContent(*back->blobEKG, "Inhalt", "CHANGED");
    setContent(back->Divers, "CHANGED");
    ASSERT_TRUE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_TRUE(progress_.reports.empty());

    auto again = loader(key);
    ASSERT_TRUE(again->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(content(*again->utrEdEDat, "Befund"), QByteArray("Belastung gut toleriert"));
    EXPECT_TRUE(value(*again->utrEdEDat, "Befundet").toBool());
    EXPECT_EQ(content(*again->utrEdTrDat, "Pulskurve"), QByteArray("EDITED"));
    EXPECT_EQ(value(*again->utrEDat, "RuhePuls").toInt(), 201);
    EXPECT_EQ(content(*again->utrTrDat, "Pulskurve"), patternBytes(2048 + 405, 405));
    EXPECT_EQ(value(*again->utrKDat, "HFMax").toInt(), 107);
    EXPECT_EQ(content(*again->blobEKG, "Inhalt"), patternBytes(40000, 6));
    EXPECT_EQ(content(again->Divers), QByteArray("DIVERS"));
}

// A stored session without its edited-trends row reads with the edited trends at their defaults, and its
// findings can still be stored.
TEST_F(RehaTrainingDb, MissingEditedTrendsRowReadsAsDefaultsAndFindingsAreStillStored) {
    auto s = makeSession();
    s->ResetEditTrendDaten();
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    exec({QStringLiteral("delete from TBUTRTRDAT_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = "
                         "'URTRAINEDTRDAT'")
              .arg(key),
          QStringLiteral("delete from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = "
                         "'URTRAINEDTRDAT'")
              .arg(key)});

    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(boxes_.count(), 0);
    TUTrTrDat fresh;
    fresh.FKName(QStringLiteral("FKPatient"))->vWert = QString(); // the loader's patient key
    value(fresh, "Ereignis") = QStringLiteral("URTRAINEDTRDAT");
    expectSameValues(fresh, *back->utrEdTrDat, "edited trends");
    EXPECT_EQ(back->utrEdTrDat->esPK->vWert.toString(), QStringLiteral("*"));
    EXPECT_EQ(content(*back->utrTrDat, "Lastkurve"), patternBytes(2048 + 403, 403));

    setContent(*back->utrEdEDat, "Befund", "ohne Trends befundet");
    ASSERT_TRUE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(storedText(key, "BLBEFUND_", "URTRAINEDEDAT"), QStringLiteral("ohne Trends befundet"));
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBUTRTRDAT_ where VCPATEREIGNISSUR_ = '%1'").arg(key)), 1);
}

TEST_F(RehaTrainingDb, DeletingTheSessionRowLeavesNoSubRecordRow) {
    auto kept = makeSession();
    const QString keptKey = kept->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    auto s = makeSession();
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    ASSERT_FALSE(keptKey.isEmpty());
    ASSERT_TRUE(s->DeleteFromDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(rowsOf(key), 0);
    for (const char* table : {"TBUTRKDAT_", "TBUTREDAT_", "TBUTRTRDAT_", "TBBLOBS_"})
        for (TDBObject* t : s->Teile())
            EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where VCSURROGAT_ = '%2'")
                                .arg(QLatin1String(table), t->esPK->vWert.toString())),
                      0);
    EXPECT_EQ(rowsOf(keptKey), 1 + 6 + 6);
}

TEST_F(RehaTrainingDb, ChangeCreateUserDateWritesTheRowAndEverySubRecord) {
    auto s = makeSession();
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    const QDateTime when = wallClock(QDate(2019, 4, 5), QTime(6, 7, 8));
    s->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("HOST");
    s->VFName(QStringLiteral("CreateDatum"))->vWert = when;
    for (TDBObject* t : s->Teile()) {
        t->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("HOST");
        t->VFName(QStringLiteral("CreateDatum"))->vWert = when;
    }
    ASSERT_TRUE(s->ChangeCreateUserDate(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1' and "
                                   "VCCREATEUSER_ = 'HOST'")
                        .arg(key)),
              1);
    qint64 stamped = 0;
    for (const char* table : {"TBUTRKDAT_", "TBUTREDAT_", "TBUTRTRDAT_", "TBBLOBS_"})
        stamped += count(QStringLiteral("select count(*) from %1 where VCPATEREIGNISSUR_ = '%2' and "
                                        "VCCREATEUSER_ = 'HOST' and DTCREATEDATUM_ = '2019-04-05 06:07:08'")
                             .arg(QLatin1String(table), key));
    EXPECT_EQ(stamped, 6);
}

// A sub-record that is not stored fails the insert: nothing of the session stays, the error is shown
// once, the objects are new again, and a second attempt stores the session whole.
TEST_F(RehaTrainingDb, ASubRecordThatFailsFailsTheWholeInsert) {
    auto s = makeSession();
    value(*s->utrEdTrDat, "SWName") = QString(60, QLatin1Char('X')); // longer than its column
    EXPECT_TRUE(s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(rowsOfPatient(), 0);
    EXPECT_EQ(s->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    EXPECT_TRUE(s->bNeu);
    for (TDBObject* t : s->Teile())
        EXPECT_TRUE(t->esPK->vWert.toString() == QStringLiteral("NEWSUR") && t->bNeu);

    // In the caller's transaction the caller decides: it is left open, and the caller rolls back.
    {
        fb::Transaction tr(db_.get());
        tr.start();
        EXPECT_TRUE(s->InsertIntoDBSur(db_.get(), TDataSetList{}, &tr).isEmpty());
        EXPECT_TRUE(tr.active());
        tr.rollback();
    }
    EXPECT_EQ(rowsOfPatient(), 0);

    value(*s->utrEdTrDat, "SWName") = QStringLiteral("Moltra");
    boxes_.clear();
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(rowsOfPatient(), 1 + 6 + 6);
}

// Findings reported as saved must be saved: an edited copy that is not stored fails the update, and
// nothing of it is kept.
TEST_F(RehaTrainingDb, AnEditedCopyThatFailsFailsTheUpdate) {
    auto s = makeSession();
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    auto back = loader(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    setContent(*back->utrEdEDat, "Befund", "neuer Befund");
    value(*back->utrEdTrDat, "SWName") = QString(60, QLatin1Char('X'));
    EXPECT_FALSE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(storedText(key, "BLBEFUND_", "URTRAINEDEDAT"), QString());

    value(*back->utrEdTrDat, "SWName") = QStringLiteral("Moltra");
    ASSERT_TRUE(back->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(storedText(key, "BLBEFUND_", "URTRAINEDEDAT"), QStringLiteral("neuer Befund"));
}

// A sub-record whose read fails (an error, not a missing row) fails the read of the session.
TEST_F(RehaTrainingDb, ASubRecordReadErrorFailsTheRead) {
    auto s = makeSession();
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    db_.reset();
    {
        auto admin = attachAs(name_, QStringLiteral("SYSDBA"), QStringLiteral("pw"));
        fb::Transaction tr(admin.get());
        fb::Statement st(tr, QStringLiteral("alter table TBUTRTRDAT_ drop BLDREHZAHL_"));
        st.execute();
        tr.commit();
    }
    db_ = attach();
    auto back = loader(key);
    EXPECT_FALSE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_GE(boxes_.count(), 1);
}

// Killed at any moment of an insert, the program leaves the whole session or nothing of it.
TEST_F(RehaTrainingDb, KilledAtAnyStepOfAnInsertLeavesTheWholeSessionOrNothing) {
    db_.reset();
    dm_.reset();
    bool completed = false;
    int leftNothing = 0;
    for (int step = 1; step <= 40 && !completed; ++step) {
        SCOPED_TRACE(step);
        const qint64 before = rowsOfPatient();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORV_RTR_KILL_DB"), name_);
        env.insert(QStringLiteral("ORV_RTR_KILL_STEP"), QString::number(step));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RehaTrainingChild.InsertsAndDies")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_TRUE(child.exitCode() == 55 || child.exitCode() == 0)
            << child.readAllStandardOutput().toStdString();
        completed = child.exitCode() == 0;
        // Killed after the commit, the session is there whole.
        const qint64 added = rowsOfPatient() - before;
        EXPECT_TRUE(added == 0 || added == 1 + 6 + 6) << added;
        if (completed) {
            EXPECT_EQ(added, 1 + 6 + 6);
        }
        leftNothing += added == 0 ? 1 : 0;
    }
    EXPECT_TRUE(completed);
    EXPECT_GE(leftNothing, 8); // killed before the keys, after them, the row and each sub-record
}

// Killed at any moment of an update, the program leaves both edited copies as they were or both as
// edited.
TEST_F(RehaTrainingDb, KilledAtAnyStepOfAnUpdateLeavesBothEditedCopiesOrNeither) {
    auto s = makeSession();
    const QString key = s->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    db_.reset();
    dm_.reset();
    bool completed = false;
    int leftAsItWas = 0;
    for (int step = 1; step <= 20 && !completed; ++step) {
        SCOPED_TRACE(step);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORV_RTR_KILL_DB"), name_);
        env.insert(QStringLiteral("ORV_RTR_KILL_STEP"), QString::number(step));
        env.insert(QStringLiteral("ORV_RTR_KILL_KEY"), key);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RehaTrainingChild.UpdatesAndDies")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_TRUE(child.exitCode() == 55 || child.exitCode() == 0)
            << child.readAllStandardOutput().toStdString();
        completed = child.exitCode() == 0;
        const bool findings = storedText(key, "BLBEFUND_", "URTRAINEDEDAT") == QStringLiteral("nach Abbruch");
        const bool trends =
            count(QStringLiteral("select count(*) from TBUTRTRDAT_ where VCPATEREIGNISSUR_ = '%1' and "
                                 "VCEREIGNIS_ = 'URTRAINEDTRDAT' and NANZAHLPULS_ = 4242")
                      .arg(key)) == 1;
        EXPECT_EQ(findings, trends);
        if (completed) {
            EXPECT_TRUE(findings);
        }
        leftAsItWas += findings ? 0 : 1;
    }
    EXPECT_TRUE(completed);
    EXPECT_GE(leftAsItWas, 3); // killed before the writes, between them and before the commit
}

// The children of the two tests above: they die with 55 at the given pump of the operation and end
// with 0 when the operation finished first.
class KillAtPump {
public:
    KillAtPump() : step_(qEnvironmentVariableIntValue("ORV_RTR_KILL_STEP")) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (++seen_ >= step_)
                _exit(55);
        });
    }
    void arm() { timer_.start(0); }

private:
    QTimer timer_;
    int step_ = 0;
    int seen_ = 0;
};

TEST(RehaTrainingChild, InsertsAndDies) {
    const QByteArray path = qgetenv("ORV_RTR_KILL_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "started by KilledAtAnyStepOfAnInsertLeavesTheWholeSessionOrNothing";
    ScopedConfigFolder config;
    auto db = attachAs(QString::fromLocal8Bit(path), QStringLiteral("EKG"), QStringLiteral("pw"));
    TdmPat dm;
    TRehaTraining s(QStringLiteral("PAT1"), &dm);
    fillSession(s);
    KillAtPump killer;
    killer.arm();
    const bool ok = !s.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr).isEmpty();
    _exit(ok ? 0 : 1);
}

TEST(RehaTrainingChild, UpdatesAndDies) {
    const QByteArray path = qgetenv("ORV_RTR_KILL_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "started by KilledAtAnyStepOfAnUpdateLeavesBothEditedCopiesOrNeither";
    ScopedConfigFolder config;
    auto db = attachAs(QString::fromLocal8Bit(path), QStringLiteral("EKG"), QStringLiteral("pw"));
    TdmPat dm;
    TRehaTraining s(QString(), &dm);
    s.esPK->vWert = QString::fromLocal8Bit(qgetenv("ORV_RTR_KILL_KEY"));
    if (!s.ReadFromDB(db.get(), nullptr))
        _exit(1);
    setContent(*s.utrEdEDat, "Befund", "nach Abbruch");
    value(*s.utrEdTrDat, "AnzahlPuls") = 4242;
    KillAtPump killer;
    killer.arm();
    const bool ok = s.UpdateInDB(db.get(), TDataSetList{}, nullptr);
    _exit(ok ? 0 : 1);
}

} // namespace
} // namespace orv::test::rehatrainingtest
