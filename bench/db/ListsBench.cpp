// The lists staff look at all day, on a practice's whole database: 100,000 patients and 1,000,000
// examinations in an embedded database under /tmp (made once by this tool and kept for later runs).
// Times the first row of the patient list, the name search with 0, 4 and 8 umlauts in the text, and the
// examination list of one patient; before timing, checks that the plans of these statements use
// indexes (the tool fails when one reads a table in natural order).
//
//   bench_db_lists [--rebuild] [benchmark options]
#include "db/eddmPatient.h"
#include "db/SchemaScripts.h"
#include "fb/ScriptRunner.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace orv;

// Builds a large patient database once, checks the query plans on it and then times the list
// queries. The steps run in that order: main builds when the ready mark is missing or a rebuild is
// asked for, connects one data module, runs checkPlans and only then starts the benchmarks. The
// benchmarks reach the module through the global dm and use its own list queries, so they time the
// module's statements and not copies of them. Random values come from a fixed seed, and the
// benchmarks look up keys that follow from the numbering of the load.
constexpr int kPatients = 100000;
constexpr int kExamsPerPatient = 10;

const QString kFolder = QStringLiteral("/tmp/orv-lists-bench");
const QString kDatabase = kFolder + QStringLiteral("/lists.fdb");
// An empty file made after the database is complete and disconnected. Its presence alone decides
// whether a later run reuses the database.
const QString kReady = kFolder + QStringLiteral("/lists.ready");

// Search texts and the names the population holds for them (each given to 20 patients besides the
// random names).
const QString kSearch0 = QStringLiteral("Schmidtberg");
// This text is also the beginning of kSearch8, so 40 names of the population begin with it, but
// only 20 with each of the other two.
const QString kSearch4 = QStringLiteral("Müllerhöfgärtnerkühn");
const QString kSearch8 = QStringLiteral("Müllerhöfgärtnerkühnbäckerlöwenjäger-Öl");

QStringList login() {
    return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=masterkey"),
            QStringLiteral("lc_ctype=WIN1252")};
}

// Ends the run with status 1, so a wrong plan yields no timings.
void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// Runs one update script in a transaction of its own, with the commit mode that belongs to that
// script.
void runScript(fb::Attachment& db, const QString& name) {
    fb::Transaction tr(&db);
    tr.start();
    fb::ScriptRunner runner(&db, &tr);
    runner.setScript(schema::updateScript(name));
    runner.setCommitMode(schema::updateScriptCommitMode(name));
    // Scripts that re-add what the base schema has already stop early, as on a new database.
    runner.execute();
    // Depending on the commit mode the runner may have ended the transaction already; what is
    // still open is kept, also after a script that stopped early.
    if (tr.active())
        tr.commit();
}

// Switches the triggers of the two loaded tables on or off. It first collects the names of those
// in the opposite state, leaving out system triggers and those that carry check constraints, and
// then alters them one by one.
void setTriggers(fb::Attachment& db, bool active) {
    QStringList names;
    {
        fb::Transaction tr(&db);
        fb::Statement st(
            tr,
            QStringLiteral("select trim(rdb$trigger_name) from rdb$triggers where "
                           "rdb$relation_name in ('TBPATIENT_', 'TBPATEREIGNIS_') and "
                           "coalesce(rdb$trigger_inactive, 0) = ? and coalesce(rdb$system_flag, 0) = 0 and "
                           "rdb$trigger_name not in (select rdb$trigger_name from "
                           "rdb$check_constraints)"));
        st.prepare();
        // Looks for the state to be changed: 1 (inactive) when switching on, 0 (active) when
        // switching off. A null in the column counts as active.
        st.param(0).setInteger(active ? 1 : 0);
        st.execute();
        while (st.next())
            names << st.field(0).asString();
        st.close();
        // The reading transaction ends before the first alter statement, so it holds nothing on
        // the system tables that are changed next.
        tr.commit();
    }
    for (const QString& n : names) {
        fb::Transaction tr(&db);
        fb::Statement st(tr, QStringLiteral("alter trigger %1 %2").arg(n, active ? "active" : "inactive"));
        st.execute();
        tr.commit();
    }
}

// Joins two to four random syllables and capitalises the first letter: "schu" and "ber" give
// "Schuber". Twelve syllables allow at most 144 + 1,728 + 20,736 = 22,608 names, so many patients
// share one, and about a third of them draw from the 144 short ones.
QString randomName(std::mt19937& rng) {
    static const QStringList syllables = {
        QStringLiteral("ber"), QStringLiteral("ka"),   QStringLiteral("schu"), QStringLiteral("ne"),
        QStringLiteral("tz"),  QStringLiteral("mü"),   QStringLiteral("lä"),   QStringLiteral("rö"),
        QStringLiteral("hof"), QStringLiteral("mann"), QStringLiteral("wa"),   QStringLiteral("gen")};
    std::uniform_int_distribution<int> count(2, 4);
    std::uniform_int_distribution<int> pick(0, int(syllables.size()) - 1);
    QString name;
    const int n = count(rng);
    for (int i = 0; i < n; ++i)
        name += syllables[pick(rng)];
    name[0] = name[0].toUpper();
    return name;
}

void buildDatabase() {
    QDir().mkpath(kFolder);
    // The mark goes first: if the build is broken off, the next run finds no mark and starts again
    // instead of using half a database.
    QFile::remove(kReady);
    QFile::remove(kDatabase);
    QElapsedTimer timer;
    timer.start();
    fb::Attachment db;
    db.setDatabaseName(kDatabase);
    db.setParams(login());
    schema::createBaseDatabase(db);
    for (const QString& name : schema::updateScriptNames()) {
        if (name != QLatin1String("ibsVers18FB20") && !name.startsWith(QLatin1String("ibsRehaHL7TrLogEvent")))
            runScript(db, name);
    }
    std::fprintf(stderr, "schema: %.1f s\n", timer.elapsed() / 1000.0);

    // The key triggers would stamp every row with the load time; the load gives its own keys and times.
    setTriggers(db, false);
    // The same seed on each build gives the same names and times. A change in the order of the
    // draws below changes the data from there on.
    std::mt19937 rng(4711);
    static const QStringList firstNames = {QStringLiteral("Hans"),   QStringLiteral("Anna"),
                                           QStringLiteral("Jürgen"), QStringLiteral("Käthe"),
                                           QStringLiteral("Peter"),  QStringLiteral("Maria")};
    static const QStringList kinds = {QStringLiteral("UREKG"), QStringLiteral("UBEKG"),
                                      QStringLiteral("URYEKG"), QStringLiteral("ULZEKG"),
                                      QStringLiteral("ULBDM")};
    const QDateTime start = wallClock(QDate(2005, 1, 1), QTime(8, 0));
    // Up to 10,512,000 minutes, which is 7,300 days: the times run from the start of 2005 to late
    // December 2024.
    std::uniform_int_distribution<int> minutes(0, 20 * 365 * 24 * 60);
    {
        fb::Transaction tr(&db);
        fb::Statement pat(&db, &tr);
        pat.setSql(QStringLiteral(
            "insert into tbPatient_ (vcSurrogat_, vcName_, vcVorname_, vcExtID_, vcIntID_, "
            "dtGebDatum_, dtLetzteUntersuchung_, vcStatus_) values (?, ?, ?, ?, ?, ?, ?, 'I')"));
        fb::Statement ex(&db, &tr);
        ex.setSql(
            QStringLiteral("insert into tbPatEreignis_ (vcSurrogat_, vcPatSur_, vcEreignis_, dtCreateDatum_, "
                           "vcStatus_) values (?, ?, ?, ?, 'I')"));
        const QStringList fixed = {kSearch0, kSearch4, kSearch8};
        int exam = 0;
        for (int p = 0; p < kPatients; ++p) {
            // Six digits with leading zeros, P000000 to P099999. BM_ExaminationsOfOnePatient looks
            // up P054321, so the format and a population above 54,321 must stay.
            const QString key = QStringLiteral("P%1").arg(p, 6, 10, QLatin1Char('0'));
            // The first 60 patients take the three search names in turn, with their number added:
            // patient 0 is Schmidtberg0, and patient 4 gets kSearch4 followed by 4.
            const QString name = p < 60 ? fixed[p % 3] + QString::number(p) : randomName(rng);
            pat.param(0).setString(key);
            pat.param(1).setString(name);
            pat.param(2).setString(firstNames[p % firstNames.size()]);
            // Not padded, unlike the key; BM_SearchExternalID searches for E54321, which belongs
            // to patient 54,321 alone.
            pat.param(3).setString(QStringLiteral("E%1").arg(p));
            pat.param(4).setString(QStringLiteral("I%1").arg(p));
            // Spreads the birth dates day by day from January 1940 to October 1994, then starts
            // over.
            pat.param(5).setDate(QDate(1940, 1, 1).addDays(p % 20000));
            // Drawn on its own and not derived from the examinations below; it spreads the values
            // that the list by latest examination sorts on.
            pat.param(6).setDateTime(start.addSecs(qint64(minutes(rng)) * 60));
            pat.execute();
            // exam runs on across patients and keeps the keys unique: patient 54,321 gets U0543210
            // to U0543219.
            for (int e = 0; e < kExamsPerPatient; ++e, ++exam) {
                ex.param(0).setString(QStringLiteral("U%1").arg(exam, 7, 10, QLatin1Char('0')));
                ex.param(1).setString(key);
                // Five kinds over ten examinations give each patient every kind twice. The keys
                // all begin with U, which the examination queries filter on.
                ex.param(2).setString(kinds[(p + e) % kinds.size()]);
                ex.param(3).setDateTime(start.addSecs(qint64(minutes(rng)) * 60));
                ex.execute();
            }
            // Commits after each 10,000 patients, 110,000 rows, so that no single transaction
            // holds the whole load. The prepared statements are used on after the commit.
            if (p % 10000 == 9999) {
                tr.commit();
                std::fprintf(stderr, "%d patients, %d examinations: %.1f s\n", p + 1, exam,
                             timer.elapsed() / 1000.0);
            }
        }
        // With 100,000 patients the last round has committed already; this catches the rest when
        // kPatients is not a multiple of 10,000.
        if (tr.active())
            tr.commit();
    }
    setTriggers(db, true);
    {
        // Fresh index statistics, as a database that has grown over the years has them.
        fb::Transaction tr(&db);
        fb::Statement st(tr, QStringLiteral("select trim(rdb$index_name) from rdb$indices where "
                                            "rdb$relation_name in ('TBPATIENT_', 'TBPATEREIGNIS_')"));
        st.execute();
        QStringList idx;
        while (st.next())
            idx << st.field(0).asString();
        st.close();
        tr.commit();
        // The index names were read to the end and that transaction closed; each index now gets
        // its own.
        for (const QString& i : idx) {
            fb::Transaction t2(&db);
            fb::Statement s2(t2, QStringLiteral("set statistics index ") + i);
            s2.execute();
            t2.commit();
        }
    }
    // The mark is written only after the disconnect, when the load is finished and the file
    // released.
    db.disconnect();
    QFile ready(kReady);
    ready.open(QIODevice::WriteOnly);
    std::fprintf(stderr, "database made in %.1f s\n", timer.elapsed() / 1000.0);
}

// Benchmark functions receive only their state, so the connected module is handed over here. main
// sets it before checkPlans and clears it before the module goes.
TdmPat* dm = nullptr;

// Prints the plan and ends the program if it contains NATURAL or lacks one of the named indexes.
// Both checks read the full plan; only the printed text is shortened.
void checkPlan(const QString& what, const QString& plan, const QStringList& mustContain) {
    // A search with 2^n variants repeats the index once per variant; show it once with the count.
    QString shown = plan.simplified();
    for (const QString& idx : {QStringLiteral("IDXTBPATIENTNAMEUP_")}) {
        const int n = int(shown.count(idx));
        if (n > 1)
            shown.replace(QRegularExpression(QStringLiteral("%1(, %1)+").arg(idx)),
                          QStringLiteral("%1 x%2").arg(idx).arg(n));
    }
    std::fprintf(stderr, "%-34s %s\n", qPrintable(what), qPrintable(shown));
    if (plan.contains(QLatin1String("NATURAL")))
        fail(what + QStringLiteral(": a table is read in natural order"));
    for (const QString& m : mustContain) {
        if (!plan.contains(m))
            fail(what + QStringLiteral(": the plan does not use ") + m);
    }
}

void checkPlans() {
    dm->SetPatListSQL({plsNameVorname}, false, plsKeine, QString());
    dm->mdPatList.open();
    checkPlan(QStringLiteral("patient list"), dm->ibquPatList.plan(), {QStringLiteral("IDXTBPATIENTNAME_")});
    const std::pair<int, QString> searches[] = {{0, kSearch0}, {4, kSearch4}, {8, kSearch8}};
    // Each text contains as many umlauts as the number beside it, which serves only the printed
    // label.
    for (const auto& [umlauts, text] : searches) {
        dm->SetPatListSQL({plsNameVorname}, true, plsName, text);
        checkPlan(QStringLiteral("search, %1 umlauts").arg(umlauts), dm->ibquPatList.plan(),
                  {QStringLiteral("IDXTBPATIENTNAMEUP_")});
    }
    // The ID searches compare the upper-cased column, which no index covers: the list walks the name
    // index and filters. Shown, not required.
    dm->SetPatListSQL({plsNameVorname}, true, plsExtID, QStringLiteral("E4711"));
    std::fprintf(stderr, "%-34s %s\n", "search by external ID",
                 qPrintable(dm->ibquPatList.plan().simplified()));
    // The list is closed before other statements use the module's connection and its default
    // transaction.
    dm->mdPatList.close();

    // The examination list reads through SPGETUTRLIST_; the statement of a database without the
    // procedure joins directly and must find the patient's rows by index too.
    fb::Statement direct(&dm->ibdbZelkova, &dm->ibtaDefault);
    direct.setSql(QStringLiteral(
        "SELECT e.VCSURROGAT_, s.VCTEXTKURZ_ FROM TBSTRINGSINT_ S,  TBPATEREIGNIS_ E LEFT JOIN  TBUPARAUSW_  "
        "A ON "
        "a.vcPatEreignisSur_ = e.vcSurrogat_ WHERE e.vcEreignis_ = S.vcKuerzel_ and e.vcereignis_ starting "
        "with 'U' "
        "AND e.vcPatSur_ = :vcSelPatSur_ and s.vcSprache_=:vcSprache_ ORDER BY e.dtCreateDatum_"));
    // Preparing is enough to get the plan, so the parameters stay without values and no row is
    // read.
    direct.prepare();
    checkPlan(QStringLiteral("examinations, direct join"), direct.plan(),
              {QStringLiteral("IDXTBPATEREIGNISPATSUR_")});
    direct.unprepare();
    fb::Statement body(&dm->ibdbZelkova, &dm->ibtaDefault);
    body.setSql(
        QStringLiteral("SELECT E.VCSURROGAT_ FROM TBPATEREIGNIS_ E INNER JOIN TBSTRINGSINT_ S ON "
                       "S.VCKUERZEL_ = E.VCEREIGNIS_ AND S.VCSPRACHE_ = :L WHERE E.VCPATSUR_ = :P AND "
                       "E.VCEREIGNIS_ STARTING WITH 'U'"));
    body.prepare();
    checkPlan(QStringLiteral("examinations, procedure's select"), body.plan(),
              {QStringLiteral("IDXTBPATEREIGNISPATSUR_")});
    body.unprepare();
    // Ends the module's default transaction, so the benchmarks do not begin inside the one the
    // checks used.
    dm->ibtaDefault.commit();
}

void BM_PatientListFirstRow(benchmark::State& state) {
    // Set once outside the loop: the time covers opening, reading one value of the first row and
    // closing, not the building of the statement.
    dm->SetPatListSQL({plsNameVorname}, false, plsKeine, QString());
    for (auto _ : state) {
        dm->mdPatList.open();
        // Keeps the compiler from dropping a read whose result nobody uses.
        benchmark::DoNotOptimize(dm->mdPatList.value(0, QStringLiteral("VCNAME_")));
        dm->mdPatList.close();
    }
}

void BM_PatientListFirstRowByLatestExamination(benchmark::State& state) {
    // Differs from the benchmark above only in the sort order, so the two times show what that
    // order costs.
    dm->SetPatListSQL({plsLetzteUntersuchung}, false, plsKeine, QString());
    for (auto _ : state) {
        dm->mdPatList.open();
        benchmark::DoNotOptimize(dm->mdPatList.value(0, QStringLiteral("VCNAME_")));
        dm->mdPatList.close();
    }
}

// The whole answer of a search, from building the statement to the last row.
void search(benchmark::State& state, const QString& text) {
    int rows = 0;
    for (auto _ : state) {
        dm->SetPatListSQL({plsNameVorname}, true, plsName, text);
        dm->mdPatList.open();
        // Reads to the last row, so that rowCount gives the size of the whole answer.
        dm->mdPatList.fetchAll();
        rows = dm->mdPatList.rowCount();
        dm->mdPatList.close();
    }
    // The count of the last round, not a sum over the rounds. The variants are counted after the
    // loop and so are not timed.
    state.counters["rows"] = rows;
    state.counters["variants"] = double(TdmPat::GetUmlautVarianten(text).size());
}

void BM_Search0Umlauts(benchmark::State& state) {
    search(state, kSearch0);
}
void BM_Search4Umlauts(benchmark::State& state) {
    search(state, kSearch4);
}
void BM_Search8Umlauts(benchmark::State& state) {
    search(state, kSearch8);
}

void BM_SearchExternalID(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        // The statement is built anew in each round, as in the name search, so the two can be
        // compared.
        dm->SetPatListSQL({plsNameVorname}, true, plsExtID, QStringLiteral("E54321"));
        dm->mdPatList.open();
        dm->mdPatList.fetchAll();
        rows = dm->mdPatList.rowCount();
        dm->mdPatList.close();
    }
    state.counters["rows"] = rows;
}

void BM_ExaminationsOfOnePatient(benchmark::State& state) {
    // The patient and the statement are set once; each round then opens, reads and closes the same
    // list. The load gave this patient ten examinations.
    dm->mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("P054321"));
    dm->SetUListSQL({ulsText, ulsDatum});
    int rows = 0;
    for (auto _ : state) {
        dm->mdUList.open();
        dm->mdUList.fetchAll();
        rows = dm->mdUList.rowCount();
        dm->mdUList.close();
    }
    state.counters["rows"] = rows;
}

BENCHMARK(BM_PatientListFirstRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatientListFirstRowByLatestExamination)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search0Umlauts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search4Umlauts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search8Umlauts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchExternalID)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExaminationsOfOnePatient)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir config;
    // A temporary folder takes the place of the user's settings before the data module is made,
    // and goes when main returns.
    orv::Registry::setConfigFolder(config.path());
    bool rebuild = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // The tool's own switch is kept out of the list that goes to the benchmark library.
        if (std::strcmp(argv[i], "--rebuild") == 0)
            rebuild = true;
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    // Comes before the first attachment, which is made in buildDatabase or, with a kept database,
    // in ConnectDB.
    fb::ensurePrivateLockFolder();
    // A kept database is reused as it was made. After a change to the constants, the names or the
    // load, the tool must be run with --rebuild, or it measures the old data.
    if (rebuild || !QFile::exists(kReady))
        buildDatabase();

    orv::TdmPat module(nullptr);
    dm = &module;
    if (!module.ConnectDB(kDatabase, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), true, false,
                          false, nullptr))
        fail(QStringLiteral("cannot connect ") + kDatabase);
    // The plans come first: a query that fell back to reading a whole table ends the run here
    // instead of showing up as a slow time.
    checkPlans();

    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dm = nullptr;
    return 0;
}
