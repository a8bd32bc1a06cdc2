// Speed of the Firebird layer on an embedded database: inserts of a 20-column row with one prepared
// statement in one transaction, the same rows inserted by isql-fb from a script, and blob write and
// read throughput.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace orv::fb;

namespace {

// Rows per iteration, shared by the prepared insert and the isql script so that their items per
// second compare directly.
constexpr int kRows = 10000;

// The inserts name no columns, so the column order here must match both kInsert and the literals
// of the isql script.
const char* kCreateTable =
    "create table tbBench_ (vcSurrogat_ varchar(30) not null primary key, vcName_ varchar(60), "
    "vcVorname_ varchar(60), dtGebDatum_ date, vcStrasse_ varchar(60), vcOrt_ varchar(60), vcPlz_ "
    "varchar(10), "
    "nAlter_ integer, nGroesse_ integer, fGewicht_ double precision, fBmi_ double precision, "
    "dtCreate_ timestamp, dtUpdate_ timestamp, vcCreateUser_ varchar(30), vcUpdateUser_ varchar(30), "
    "vcStatus_ varchar(1), nArchiv_ smallint, nFallNr_ bigint, vcBemerkung_ varchar(200), nKasse_ integer)";

const char* kInsert =
    "insert into tbBench_ values (:vcSurrogat_, :vcName_, :vcVorname_, :dtGebDatum_, :vcStrasse_, :vcOrt_, "
    ":vcPlz_, :nAlter_, :nGroesse_, :fGewicht_, :fBmi_, :dtCreate_, :dtUpdate_, :vcCreateUser_, "
    ":vcUpdateUser_, :vcStatus_, :nArchiv_, :nFallNr_, :vcBemerkung_, :nKasse_)";

// Owns the temporary folder that holds the database file. The benchmarks declare it before their
// Attachment, so the attachment is destroyed first and the folder is removed after it.
struct BenchDatabase {
    QTemporaryDir dir;
    QString name;

    // The attachment is local to the constructor and gone when it returns. Each benchmark then
    // opens its own, or leaves the file to isql.
    BenchDatabase() {
        ensurePrivateLockFolder();
        name = dir.path() + "/bench.fdb";
        Attachment db;
        configure(db);
        db.createDatabase(8192);
        execute(db, kCreateTable);
        execute(db, "create table tbBlobs_ (nId_ integer, blDaten_ blob)");
    }
    // Used for creating and for connecting alike, so both agree on the path and on WIN1252, which
    // the umlauts in the rows depend on.
    void configure(Attachment& db) const {
        db.setDatabaseName(name);
        db.setParams({"user_name=SYSDBA", "password=masterkey", "lc_ctype=WIN1252"});
    }
    // Each statement gets a transaction of its own, committed before returning, so the tables
    // exist for the transactions that follow.
    static void execute(Attachment& db, const QString& sql) {
        Transaction tr(&db);
        Statement st(tr, sql);
        st.execute();
        tr.commit();
    }
};

// Rows of earlier iterations stay in the table, so the run number keeps the primary key unique:
// run 2, row 17 gives "R2-17".
QString key(int run, int i) {
    return QStringLiteral("R%1-%2").arg(run).arg(i);
}

void insertRows(Attachment& db, int run) {
    Transaction tr(&db);
    Statement ins(tr, kInsert);
    // Prepared once ahead of the loop; each row then only sets the parameters again and executes.
    ins.prepare();
    const QDateTime now = orv::wallClock(QDate(2024, 3, 1), QTime(10, 30));
    for (int i = 0; i < kRows; ++i) {
        ins.param("vcSurrogat_").setString(key(run, i));
        ins.param("vcName_").setString(QStringLiteral("Müller"));
        ins.param("vcVorname_").setString(QStringLiteral("Jürgen"));
        // With 10000 rows the modulus never wraps: the dates run from 1950-01-01 to 1977-05-18.
        // The script uses the same formula.
        ins.param("dtGebDatum_").setDate(QDate(1950, 1, 1).addDays(i % 20000));
        ins.param("vcStrasse_").setString(QStringLiteral("Hauptstraße 12"));
        ins.param("vcOrt_").setString(QStringLiteral("Köln"));
        ins.param("vcPlz_").setString(QStringLiteral("50667"));
        ins.param("nAlter_").setInteger(i % 100);
        ins.param("nGroesse_").setInteger(170 + i % 30);
        ins.param("fGewicht_").setDouble(70.5 + i % 40);
        ins.param("fBmi_").setDouble(24.25);
        ins.param("dtCreate_").setDateTime(now);
        ins.param("dtUpdate_").setDateTime(now);
        ins.param("vcCreateUser_").setString(QStringLiteral("EKG"));
        ins.param("vcUpdateUser_").setString(QStringLiteral("EKG"));
        ins.param("vcStatus_").setString(QStringLiteral("I"));
        ins.param("nArchiv_").setInteger(0);
        ins.param("nFallNr_").setInt64(1000000000LL + i);
        ins.param("vcBemerkung_").setString(QStringLiteral("Belastungs-EKG ohne Befund"));
        ins.param("nKasse_").setInteger(4711);
        ins.execute();
    }
    // The single commit for all rows falls inside the timed iteration, as it does in the script.
    tr.commit();
}

// Creating the database and connecting happen before the timed loop. The table grows from one
// iteration to the next, up to 50000 rows after the five.
void BM_InsertPrepared20Columns(benchmark::State& state) {
    BenchDatabase bench;
    Attachment db;
    bench.configure(db);
    db.connect();
    int run = 0;
    for (auto _ : state) {
        insertRows(db, run++);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_InsertPrepared20Columns)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same rows as literal inserts in one isql script and one transaction, on a database file no
// attachment of this process holds (an embedded database is held by one process at a time).
void BM_InsertIsqlScript(benchmark::State& state) {
    const QString isql = QStandardPaths::findExecutable("isql-fb");
    if (isql.isEmpty()) {
        state.SkipWithError("isql-fb not found");
        return;
    }
    BenchDatabase bench;
    int run = 0;
    for (auto _ : state) {
        // Generating the script is kept out of the measurement; only the isql run counts.
        state.PauseTiming();
        const QString script = bench.dir.path() + QStringLiteral("/rows%1.sql").arg(run);
        {
            // The inner scope closes the file, which flushes it to disk before isql opens it.
            QFile f(script);
            f.open(QIODevice::WriteOnly);
            f.write("set names WIN1252;\n");
            for (int i = 0; i < kRows; ++i) {
                // These texts are the same in Latin-1 and WIN1252.
                f.write(QStringLiteral("insert into tbBench_ values ('%1', 'Müller', 'Jürgen', '%2', "
                                       "'Hauptstraße 12', 'Köln', '50667', %3, %4, %5, 24.25, "
                                       "'2024-03-01 10:30:00', '2024-03-01 10:30:00', 'EKG', 'EKG', 'I', 0, "
                                       "%6, 'Belastungs-EKG ohne Befund', 4711);\n")
                            .arg(key(run, i), QDate(1950, 1, 1).addDays(i % 20000).toString(Qt::ISODate))
                            .arg(i % 100)
                            .arg(170 + i % 30)
                            .arg(70.5 + i % 40)
                            .arg(1000000000LL + i)
                            .toLatin1());
            }
            f.write("commit;\n");
        }
        ++run;
        state.ResumeTiming();
        // The measured time includes starting the process and attaching to the database, which the
        // prepared variant does not pay per iteration.
        QProcess p;
        p.start(isql, {"-q", "-user", "SYSDBA", "-password", "masterkey", "-ch", "WIN1252", "-i", script,
                       bench.name});
        // -1 switches off the default 30-second timeout, which a slow run could exceed.
        p.waitForFinished(-1);
        if (p.exitCode() != 0) {
            state.SkipWithError(p.readAllStandardError().constData());
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_InsertIsqlScript)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_BlobWrite(benchmark::State& state) {
    BenchDatabase bench;
    Attachment db;
    bench.configure(db);
    db.connect();
    // The argument is in MiB: 64 << 20 is 67108864 bytes. The buffer is filled once, outside the
    // timed loop.
    const QByteArray data(static_cast<qsizetype>(state.range(0)) << 20, 'x');
    int id = 0;
    for (auto _ : state) {
        // Preparing the statement and committing are timed along with the blob itself, so the
        // throughput is that of a complete store.
        Transaction tr(&db);
        Statement ins(tr, "insert into tbBlobs_ values (:id, :b)");
        ins.param("id").setInteger(id++);
        ins.param("b").setBlob(data);
        ins.execute();
        tr.commit();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_BlobWrite)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_BlobRead(benchmark::State& state) {
    BenchDatabase bench;
    Attachment db;
    bench.configure(db);
    db.connect();
    const QByteArray data(static_cast<qsizetype>(state.range(0)) << 20, 'y');
    {
        // Stored and committed in a scope of its own, so this transaction has ended before the
        // reading ones start.
        Transaction tr(&db);
        Statement ins(tr, "insert into tbBlobs_ values (1, :b)");
        ins.param("b").setBlob(data);
        ins.execute();
        tr.commit();
    }
    for (auto _ : state) {
        Transaction tr(&db);
        Statement sel(tr, "select blDaten_ from tbBlobs_ where nId_ = 1");
        sel.execute();
        sel.next();
        const QByteArray read = sel.field(0).asByteArray();
        benchmark::DoNotOptimize(read.constData());
        // A short read would otherwise count as full throughput, since the bytes processed are
        // computed from the size of data.
        if (read.size() != data.size()) {
            state.SkipWithError("blob size differs");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_BlobRead)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

// Written out instead of BENCHMARK_MAIN() so that a QCoreApplication exists while the benchmarks
// run, among them the one that uses QProcess.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own options out of argc and argv, and must come before the run
    // for them to apply.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
