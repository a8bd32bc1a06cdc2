// The lists and sets several workstations keep in the database, saved as staff save them, on an embedded
// database with the current schema (the template under /tmp that bench_storage builds too):
// - BM_ZuweiserSpeichern/N: the referrer list of N entries (300, 3,000) saved after one referrer was
//   changed here, as the referrer dialog saves it (the database component's SaveZuweiserAdressen, with
//   whatever it does to keep a referrer another workstation changed); time per save;
// - BM_TextbausteinSpeichern and BM_TrainingsBereichSpeichern: one text module (of 50) and one training
//   zone (of 5) changed and posted in the data module's set, as their windows post them; time per post;
// - BM_TrGruppeSpeichern: a training group read here, two places changed and the group saved; time per
//   save; BM_TrGruppeLoeschen: a group read here deleted; time per delete (the insert and read untimed);
//   both with the engine's page writes per operation ("pages").
//
//   bench_storage_listen [benchmark options]
#include "bench/storage/EngineCounts.h"
#include "db/DatabaseLogin.h"
#include "db/eddmPatient.h"
#include "db/FbQueryModel.h"
#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcZuweiserAdr.h"
#include "storage/extdbKomplett.h"
#include "tests/db/SchemaTestSupport.h"
#include "training/edcTrGruppe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

using namespace orv;

const QString kPassword = QStringLiteral("pw");
// Must equal the 'D' in VCKEY2_ of the rows the fixture inserts, since the sets are opened for
// this language.
const QString kSprache = QStringLiteral("D");

// Ends the whole process, so callers carry on after a check without handling the failed case.
void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// Returns the path of a cached database, building it only when no file of that name exists;
// callers copy it and leave the cached file unchanged.
QString templateDatabase() {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The file name is a hash over the page size and the text of every script, so a change to one
    // of them leads to a new name and a new build instead of a stale copy.
    hash.addData(QByteArray::number(schema::kNewDatabasePageSize));
    hash.addData(schema::baseSchemaScript().toUtf8());
    for (const QString& name : schema::updateScriptNames())
        hash.addData(schema::updateScript(name).toUtf8());
    const QString cacheDir = QDir::tempPath() + QStringLiteral("/orv-schema-cache-%1").arg(::getuid());
    QDir().mkpath(cacheDir);
    const QString path = cacheDir + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) + ".fdb";
    if (!QFile::exists(path)) {
        // Built in a subfolder of the cache and renamed into place at the end, so a half-built
        // file never stands under the final name. The temporary folder removes itself when the
        // block ends.
        QTemporaryDir work(cacheDir + QStringLiteral("/build-XXXXXX"));
        const QString built = work.path() + QStringLiteral("/built.fdb");
        const QStringList failures = test::buildUpdatedDatabase(built, kPassword);
        if (!failures.isEmpty())
            fail(failures.join(QLatin1Char('\n')));
        QFile::rename(built, path);
    }
    return path;
}

// Members are destroyed in reverse order, so the component in ext goes before the temporary folder
// that holds its database file. Keep dir declared ahead of ext.
struct Fixture {
    QTemporaryDir dir;
    QTemporaryDir config;
    QString name;
    std::unique_ptr<TExtDBKomplett> ext;
    RecordingMessageService boxes;

    Fixture() {
        Registry::setConfigFolder(config.path());
        fb::ensurePrivateLockFolder();
        name = dir.filePath(QStringLiteral("listen.cdb"));
        if (!QFile::copy(templateDatabase(), name))
            fail(QStringLiteral("cannot copy the database"));
        // The copy takes over the template's permissions; this gives the owner read and write
        // access whatever those were.
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
        {
            // This attachment lives only in this block: the rows are committed and the connection
            // is gone before the component opens the same file.
            auto db = test::attachAs(name, QStringLiteral("EKG"), kPassword);
            fb::Transaction tr(db.get());
            // The number is padded to two digits, as in 'Baustein 07'; BM_TextbausteinSpeichern
            // builds its keys the same way, and both must change together.
            for (int i = 0; i < 50; ++i)
                execute(tr, QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_) "
                                           "values ('TEXTBAUSTEIN', 'D', 'Baustein %1', '*', '*')")
                                .arg(i, 2, 10, QLatin1Char('0')));
            // The first arg fills both places marked %1, the key and the name. The limits follow
            // from i: zone 1 gets 0 and 20, zone 5 gets 80 and 100.
            for (int i = 1; i <= 5; ++i)
                execute(tr, QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, "
                                           "VCINHALT_, NINHALT_, DPINHALT_) values ('TRAININGSBEREICH', 'D', "
                                           "'%1', '*', '255', 'Bereich %1', %2, %3)")
                                .arg(i)
                                .arg(20 * i - 20)
                                .arg(20 * i));
            // The patients the groups place: a group's save holds the row of each patient placed anew.
            for (int i = 0; i < 12; ++i)
                execute(tr, QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('GP%1', "
                                           "'Bench')")
                                .arg(i));
            // BM_TrGruppeSpeichern places one of these per iteration, GQ0 to GQ299 in its 300
            // iterations. Raising its iterations above 400 needs more rows here.
            for (int i = 0; i < 400; ++i)
                execute(tr, QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('GQ%1', "
                                           "'Bench')")
                                .arg(i));
            tr.commit();
        }
        ext = std::make_unique<TExtDBKomplett>();
        ext->SetibpProtocol(Local);
        ext->SetasDBFile(name);
        ext->asUserName = QStringLiteral("EKG");
        ext->asPassWord = kPassword;
        applyLogin(ext->GetdmPat()->ibdbZelkova, {QStringLiteral("EKG"), kPassword, QString()});
        ext->asSoftwareName = QStringLiteral("Bench");
        ext->nMajorVersion = 4;
        ext->nBuild = 19;
        // Connects with the file, login and version set above, so those must come first. The
        // outcome is read from bAktiv afterwards.
        ext->SetbAktiv(true);
        if (!ext->bAktiv)
            fail(QStringLiteral("no connection"));
    }

    // Runs in the caller's transaction and does not commit, so the rows last only if the caller
    // commits.
    static void execute(fb::Transaction& tr, const QString& sql) {
        fb::Statement st(tr, sql);
        st.execute();
    }
};

// Built on the first call and shared by the benchmarks that follow, so rows one benchmark stores
// are still there for the next.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// A stored list of n referrers, loaded as the referrer dialog loads it.
std::unique_ptr<TZuweiserAdressen> storedReferrers(Fixture& f, int n) {
    {
        std::unique_ptr<TZuweiserAdressen> liste(f.ext->LoadZuweiserAdressen());
        if (!liste)
            fail(QStringLiteral("no referrer list"));
        // Positions count from 1, so removing entry 1 until none is left empties the list. This
        // clears what an earlier run stored, for example the 300 entries before the run with
        // 3,000.
        while (liste->Count() > 0)
            liste->DeleteZuweiserAdresse(1);
        for (int i = 0; i < n; ++i) {
            auto a = std::make_unique<TZuweiserAdresse>();
            // The key contains n, so the two list sizes share no keys: ZW300-00000007 and
            // ZW3000-00000007 are different referrers.
            a->Surrogat = QStringLiteral("ZW%1-%2").arg(n).arg(i, 8, 10, QLatin1Char('0'));
            a->Aktiv = i % 3 != 0;
            // 7919 shares no factor with 300 or 3,000, so each match code occurs once and out of
            // order: with n = 300, i = 1 gives 7919 % 300 = 119.
            a->MatchCode = QStringLiteral("Praxis %1").arg((i * 7919) % n);
            a->Praxis1 = QStringLiteral("Gemeinschaftspraxis Dr. Müller und Kollegen");
            a->StrasseNr = QStringLiteral("Hauptstraße %1").arg(i % 200);
            a->PLZ = QStringLiteral("%1").arg(10000 + i % 89999);
            a->Ort = QStringLiteral("Köln");
            a->EMail = QStringLiteral("praxis%1@example.de").arg(i);
            liste->AddZuweiserAdresse(std::move(a));
        }
        f.ext->SaveZuweiserAdressen(liste.get(), true);
    }
    // The list handed back is loaded afresh, so the benchmark starts from what the database holds
    // and not from the objects just built. The count check catches a save that stored too little.
    std::unique_ptr<TZuweiserAdressen> liste(f.ext->LoadZuweiserAdressen());
    if (!liste || liste->Count() != n)
        fail(QStringLiteral("referrer list of %1 not stored").arg(n));
    return liste;
}

void BM_ZuweiserSpeichern(benchmark::State& state) {
    Fixture& f = fixture();
    const int n = int(state.range(0));
    std::unique_ptr<TZuweiserAdressen> liste = storedReferrers(f, n);
    int i = 0;
    for (auto _ : state) {
        // Steps through the list by 37, counting from 1: entries 1, 38, 75 and so on, wrapping at
        // n (n = 300, i = 9: 333 % 300 + 1 = 34). As 37 shares no factor with 300 or 3,000, the
        // 100 iterations change 100 different entries.
        TZuweiserAdresse* a = liste->GetZuweiserAdressen(1 + (i * 37) % n);
        a->Ort = QStringLiteral("Bonn %1").arg(i++);
        QElapsedTimer timer;
        timer.start();
        f.ext->SaveZuweiserAdressen(liste.get(), true);
        // The library expects seconds, hence nanoseconds divided by 1e9. The change to the object
        // above stays outside the time.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // After the loop i is one past the last change, hence i - 1: with 100 iterations and n = 300
    // that is entry 1 + 3663 % 300 = 64, with place 'Bonn 99'. The entry is looked up by its key,
    // so its position in the reloaded list does not matter.
    std::unique_ptr<TZuweiserAdressen> back(f.ext->LoadZuweiserAdressen());
    if (!back || back->Count() != n || back->GetZuweiserAdressenBySurrogat(
                                            liste->GetZuweiserAdressen(1 + ((i - 1) * 37) % n)->Surrogat)
                                               ->Ort != QStringLiteral("Bonn %1").arg(i - 1))
        fail(QStringLiteral("the last referrer change was not stored"));
}
BENCHMARK(BM_ZuweiserSpeichern)->Arg(300)->Arg(3000)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// One row of an open set changed and posted per iteration, the rows taken in turn.
template <typename Change>
void postRows(benchmark::State& state, FbQueryModel& ds, const QString& keyField, const QStringList& keys,
              Change change) {
    int i = 0;
    for (auto _ : state) {
        // keys must not be empty, because its size is the divisor.
        const QString& key = keys[i % keys.size()];
        // The time covers finding the row, switching to edit, setting the fields and posting.
        QElapsedTimer timer;
        timer.start();
        if (!ds.locate(keyField, key))
            fail(QStringLiteral("row %1 not found").arg(key));
        ds.edit();
        // i rises only here, after the key was chosen from it, so a row gets a new number on each
        // visit: with 50 keys the first row receives 0, 50, 100 and so on, and no post repeats the
        // old value.
        change(ds, i++);
        ds.post();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void BM_TextbausteinSpeichern(benchmark::State& state) {
    Fixture& f = fixture();
    TdmPat* dm = f.ext->GetdmPat();
    if (!dm->OpenTextBausteine(kSprache))
        fail(QStringLiteral("text modules not opened"));
    QStringList keys;
    for (int i = 0; i < 50; ++i)
        keys << QStringLiteral("Baustein %1").arg(i, 2, 10, QLatin1Char('0'));
    postRows(state, dm->ibdsTextBausteine, QStringLiteral("VCKEY3_"), keys, [](FbQueryModel& ds, int i) {
        ds.setFieldValue(QStringLiteral("BLINHALT_"),
                         QByteArray("Befund unauffaellig, Kontrolle in ") + QByteArray::number(i) + " Monaten");
    });
    dm->CloseTextBausteine();
}
BENCHMARK(BM_TextbausteinSpeichern)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TrainingsBereichSpeichern(benchmark::State& state) {
    Fixture& f = fixture();
    TdmPat* dm = f.ext->GetdmPat();
    if (!dm->OpenTrainingsBereiche(kSprache))
        fail(QStringLiteral("training zones not opened"));
    postRows(state, dm->ibdsTrainingsBereiche, QStringLiteral("VCKEY3_"),
             {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
              QStringLiteral("5")},
             [](FbQueryModel& ds, int i) {
                 ds.setFieldValue(QStringLiteral("VCINHALT_"), QStringLiteral("Bereich %1").arg(i));
                 // Runs from 50 to 89 and then starts over. A zone comes up every fifth iteration,
                 // so its value differs from the one it held before.
                 ds.setFieldValue(QStringLiteral("DPINHALT_"), double(50 + i % 40));
             });
    dm->CloseTrainingsBereiche();
}
BENCHMARK(BM_TrainingsBereichSpeichern)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// A group of 32 places with 12 patients, stored; the record read back as a workstation reads it.
std::unique_ptr<TTrGruppe> storedGroup(Fixture& f, int n) {
    // Stores a new group and returns a second record filled from the database by key, so callers
    // save or delete a record that was read, not the one that did the insert.
    TdmPat* dm = f.ext->GetdmPat();
    TTrGruppe neu(dm, f.ext.get(), awReha);
    neu.EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Gruppe %1").arg(n);
    neu.EsName(QStringLiteral("ErgometerZahl"))->vWert = qint32(TTrGruppe::nPlaetze);
    // The index in both lists is the place, so they must stay equally long: the first 12 places
    // get GP0 to GP11 and the rest empty strings that mark them as free.
    neu.slPatientenKeys.clear();
    neu.slPatientenNamen.clear();
    for (int i = 0; i < TTrGruppe::nPlaetze; ++i) {
        neu.slPatientenKeys << (i < 12 ? QStringLiteral("GP%1").arg(i) : QString());
        neu.slPatientenNamen << (i < 12 ? QStringLiteral("Patient %1, Bench").arg(i) : QString());
    }
    const QString key = neu.InsertIntoDBSur(&dm->ibdbZelkova, TDataSetList{}, nullptr);
    if (key.isEmpty())
        fail(QStringLiteral("group not stored"));
    auto back = std::make_unique<TTrGruppe>(dm, f.ext.get(), awReha);
    back->esPK->vWert = key;
    if (!back->ReadFromDB(&dm->ibdbZelkova, nullptr))
        fail(QStringLiteral("group not read"));
    return back;
}

// The engine's page writes of the operations timed, as the counter "pages" (per operation): what the
// synchronous writes under forced writes cost does not depend on the machine's load.
class PagesWritten {
public:
    // Keeps only a reference, so the attachment must outlive this object. Each begin must be
    // followed by one end, which adds the difference to the sum.
    explicit PagesWritten(fb::Attachment& db) : db_(db) {}
    void begin() { before_ = bench::pageWrites(db_); }
    void end() {
        const qint64 now = bench::pageWrites(db_);
        // A count of -1 means the engine gave none; it would spoil the sum, so the run stops.
        if (before_ < 0 || now < 0)
            fail(QStringLiteral("no page count from the engine"));
        pages_ += now - before_;
        ++operations_;
    }
    void report(benchmark::State& state) const {
        if (operations_ > 0)
            state.counters["pages"] = double(pages_) / operations_;
    }

private:
    fb::Attachment& db_;
    qint64 before_ = 0;
    qint64 pages_ = 0;
    int operations_ = 0;
};

void BM_TrGruppeSpeichern(benchmark::State& state) {
    Fixture& f = fixture();
    std::unique_ptr<TTrGruppe> gruppe = storedGroup(f, 0);
    fb::Attachment* db = &f.ext->GetdmPat()->ibdbZelkova;
    PagesWritten pages(*db);
    int i = 0;
    for (auto _ : state) {
        // Moves through places 12 to 31 and starts again: i = 0 gives 12, i = 19 gives 31, i = 20
        // gives 12. The first 20 saves fill free places, later ones replace a patient. The lists
        // need at least 32 entries for this.
        const int platz = 12 + i % 20;
        // i is not reduced here, so each save places a patient the group has not had before, and
        // the work for a newly placed patient arises every time.
        gruppe->slPatientenKeys[platz] = QStringLiteral("GQ%1").arg(i);
        gruppe->slPatientenNamen[platz] = QStringLiteral("Neu %1, Bench").arg(i);
        gruppe->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("K%1").arg(i % 100);
        ++i;
        // The page count is taken before the timer starts and again after the time is recorded, so
        // asking the engine does not count in the measured time.
        pages.begin();
        QElapsedTimer timer;
        timer.start();
        if (!gruppe->SaveToDB(db, TDataSetList{}, nullptr))
            fail(QStringLiteral("group save refused"));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        pages.end();
    }
    pages.report(state);
}
BENCHMARK(BM_TrGruppeSpeichern)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TrGruppeLoeschen(benchmark::State& state) {
    Fixture& f = fixture();
    fb::Attachment* db = &f.ext->GetdmPat()->ibdbZelkova;
    PagesWritten pages(*db);
    int n = 1;
    for (auto _ : state) {
        // A delete uses up its group, so each iteration stores its own. This happens before the
        // page count and the timer start, and the numbers from 1 give each group its own name.
        std::unique_ptr<TTrGruppe> gruppe = storedGroup(f, n++);
        pages.begin();
        QElapsedTimer timer;
        timer.start();
        if (!gruppe->DeleteFromDB(db, TDataSetList{}, nullptr))
            fail(QStringLiteral("group delete refused"));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        pages.end();
    }
    pages.report(state);
}
BENCHMARK(BM_TrGruppeLoeschen)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
