// What the examination pattern costs on top of moving the signal: insert and full read of a resting ECG
// with a 16 MB signal (a 20-minute 12-lead recording) against one insert and read of the same bytes as
// a bare blob record, on an embedded database with the current schema (the schema tests' cached copy
// under /tmp, built when missing).
//
//   bench_records_ruheekg [benchmark options]
#include "db/edcBlobDaten.h"
#include "db/eddmPatient.h"
#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/Registry.h"
#include "records/edcRuheEKG.h"
#include "tests/db/SchemaTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace orv;

constexpr qint64 kSignalBytes = 16 * 1024 * 1024;
const QString kPassword = QStringLiteral("pw");

void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

QString templateDatabase() {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(schema::baseSchemaScript().toUtf8());
    for (const QString& name : schema::updateScriptNames())
        hash.addData(schema::updateScript(name).toUtf8());
    const QString cacheDir = QDir::tempPath() + QStringLiteral("/orv-schema-cache-%1").arg(::getuid());
    QDir().mkpath(cacheDir);
    const QString path = cacheDir + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) + ".fdb";
    if (!QFile::exists(path)) {
        QTemporaryDir work(cacheDir + QStringLiteral("/build-XXXXXX"));
        const QString built = work.path() + QStringLiteral("/built.fdb");
        const QStringList failures = test::buildUpdatedDatabase(built, kPassword);
        if (!failures.isEmpty())
            fail(failures.join(QLatin1Char('\n')));
        QFile::rename(built, path);
    }
    return path;
}

struct Fixture {
    QTemporaryDir dir;
    QTemporaryDir config;
    std::unique_ptr<fb::Attachment> db;
    std::unique_ptr<TdmPat> dm;
    QByteArray signal;

    Fixture() {
        Registry::setConfigFolder(config.path());
        fb::ensurePrivateLockFolder();
        const QString name = dir.filePath(QStringLiteral("bench.cdb"));
        if (!QFile::copy(templateDatabase(), name))
            fail(QStringLiteral("cannot copy the database"));
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
        db = test::attachAs(name, QStringLiteral("EKG"), kPassword);
        dm = std::make_unique<TdmPat>();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) "
                                            "values ('PAT1', 'Bench', 'W')"));
        st.execute();
        tr.commit();
        signal.resize(kSignalBytes);
        quint32 x = 2463534242u;
        for (qint64 i = 0; i < kSignalBytes; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            signal[i] = static_cast<char>(x);
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void fill(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

void BM_RuheEKGInsertAndRead(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        TRuheEKG u(QStringLiteral("PAT1"), f.dm.get());
        for (TDBObject* t : u.Teile()) {
            t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("BENCH");
            t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("1");
        }
        fill(u.blobSignal->Inhalt, f.signal);
        state.ResumeTiming();

        const QString key = u.InsertIntoDBSur(f.db.get(), TDataSetList{}, nullptr);
        TRuheEKG back(QString(), f.dm.get());
        back.esPK->vWert = key;
        if (key.isEmpty() || !back.ReadFromDB(f.db.get(), nullptr) ||
            back.blobSignal->Inhalt->stAkt->size() != kSignalBytes)
            fail(QStringLiteral("resting ECG insert or read failed"));

        state.PauseTiming();
        u.DeleteFromDB(f.db.get(), TDataSetList{}, nullptr);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSignalBytes * 2);
}

void BM_BlobDatenInsertAndRead(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        TBlobDaten b(QStringLiteral("UE"), QStringLiteral("PE"), QStringLiteral("PAT1"));
        b.SWName->vWert = QStringLiteral("BENCH");
        b.SWVersion->vWert = QStringLiteral("1");
        fill(b.Inhalt, f.signal);
        state.ResumeTiming();

        const QString key = b.InsertIntoDBSur(f.db.get(), TDataSetList{}, nullptr);
        TBlobDaten back;
        back.esPK->vWert = key;
        if (key.isEmpty() || !back.ReadFromDB(f.db.get(), nullptr) ||
            back.Inhalt->stAkt->size() != kSignalBytes)
            fail(QStringLiteral("blob insert or read failed"));

        state.PauseTiming();
        b.DeleteFromDB(f.db.get(), TDataSetList{}, nullptr);
        fb::Transaction tr(f.db.get());
        fb::Statement st(tr, QStringLiteral("delete from TBUEREIGNIS_ where VCSURROGAT_ = 'UE'"));
        st.execute();
        tr.commit();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSignalBytes * 2);
}

BENCHMARK(BM_BlobDatenInsertAndRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_RuheEKGInsertAndRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
