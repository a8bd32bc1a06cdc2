// Saving examinations through the complete component on a scratch embedded database with forced
// writes on, as a practice's database runs:
// - BM_RealisticSet: 10,000 examinations of 2,000 patients (6,000 resting ECGs with a 120 KB signal,
//   1,000 with XML, 1,000 stress ECGs with 2 MB of blobs, 1,000 blood pressures, 400 IPN and 400
//   lactate tests, 100 spirometries, 100 archived PDFs of 300 KB) saved through the dispatcher, then
//   every examination read back and compared (counter "mismatches" must be 0); with them 2,000
//   training sessions (a rehabilitation clinic's month: results, trends and a 1 MB ECG each);
// - BM_RuheEKGSaveVsSingleInsert: one resting ECG save against one committed single-row insert into the
//   same database ("ratio") and against its signal's bytes inserted as one bare blob row
//   ("ratio_to_bare_blob": at most 2.5), with the engine's page writes of both and of each step of the
//   save (printed);
// - BM_StressBlobRate: the blob bytes of a stress ECG save against writing them to a file with fsync on
//   the same disk (counter "rate_ratio": at least 1/3);
// - BM_StressMemory: resident memory the save of a stress ECG adds above the blob memory limit
//   (counter "above_limit_MB": at most 64);
// - loads and updates on that database: BM_LadeRuheEKG (full typed load, "loads_per_s" at least 200),
//   BM_DirektLadenNurParameter (parameters-only direct load, at least 1,000 per second),
//   BM_StressBlobReadRate (blob bytes of stress ECG loads against reading them from a file, "rate_ratio"
//   at least 0.5) and BM_UpdateBefund (findings-only update, at least 50 per second); "mismatches" 0;
//   "writes" counts this process's write calls per operation (embedded: one synchronous page each);
// - BM_Transfer: a small set of the realistic mix (ORV_BENCH_TRANSFER_COUNT, default 200) saved, loaded
//   in full by the typed loads and transferred into a second embedded database (counter "ratio": the
//   transfers against the sum of saves and full loads, at most 1.5; "above_limit_MB": resident memory a
//   transfer adds above the blob memory limit, at most 64; "mismatches" between source and destination 0).
// - with the MIT-BIH records at hand (ORV_DATA_DIR/mitdb): a 24-hour Holter of 3 channels at 200 Hz
//   (about 104 MB): BM_Holter24hErzeugen (creation split into import, analysis and save; the save against
//   the bytes it stored inserted as one bare blob row, "ratio_to_bare_blob" at most 1.25; the analysis
//   the creation stored, "analysis_MB" at most 2; the engine's page writes of the save against the pages its
//   rows and blobs occupy, "writes_per_page", and per step of the save with its time (printed); the CPU of
//   the save and of its packing, "save_cpu_s" and "zip_cpu_s", the packing's wall time "zip_s", and both
//   for the same values packed through libzip and zlib as earlier versions did ("zip_cpu_streaming_s",
//   "zip_streaming_s", "zip_cpu_ratio"), and the save less that packing time against the bare blob row,
//   "ratio_to_bare_blob_without_packing"; its rate against a file with fsync, "save_rate_ratio", for
//   information), BM_Holter24hLaden (full load, "load_s" and "load_cpu_s", against a file read,
//   "rate_ratio", both from the page cache; "cold_rate_ratio" both from the disk) and
//   BM_Holter24hTransfer (transfer of one whose
//   signal is a raw-data file against a plain copy with fsync, "copy_ratio" at least 0.8); resident
//   memory at most 64 MB above the blob memory limit, "mismatches" 0.
// - BM_StressEKGGrossSpeichern and BM_StressEKGGrossLaden: a stress ECG with 30 MB of blobs saved and
//   loaded in full; BM_StressEKGSperreGehalten: how long the save of one with three 20 MB blobs holds the
//   patient's row, as a second connection sees it; BM_ZweiArbeitsplaetzeEinPatient: two workstations saving
//   resting ECGs for one patient in turn ("refused" 0), BM_ZweiArbeitsplaetzeGleichzeitig the same at the
//   same moment on two threads, one waiting for the other's lock ("refused" 0, "saves/s" both together);
//   BM_Holter24hBefundAendern: the findings of the 24-hour Holter edited and written back beside its
//   unchanged signal;
// - BM_ArtSpeichern, BM_ArtLaden, BM_ArtAendern and BM_ArtLoeschen: save, full read, update and delete of
//   every examination kind (the argument, as kKindNames lists them), time per operation, with the write
//   calls ("writes") and engine page writes ("pages") per operation; BM_PatientNeu,
//   BM_PatientLaden and BM_PatientAendern the same for the patient;
// - BM_RehaTrainingSave: training session saves one after another against the session's ECG inserted as
//   one bare blob row ("ratio_to_bare_blob": at most 1.5), with the page writes per step (printed);
// - BM_RehaAuswertung40: a training evaluation created with the period form over the 40 sessions of
//   one patient's period (counter "sessions" must be 40; the time per creation is the figure).
// ORV_BENCH_PAGE_SIZE (4096, 8192, 16384) builds the scratch database with that page size instead of the
// size new databases get. ORV_BENCH_KEEP names a folder in which the scratch database is kept;
// ORV_BENCH_SCALE (default 1) divides the realistic set's counts for a quick run. ORV_BENCH_SERVER=1 runs
// everything against a database built on the isolated test server (tools/firebird-server) instead of an
// embedded file.
//
//   bench_storage [benchmark options]
#include "bench/storage/EngineCounts.h"
#include "db/DatabaseLogin.h"
#include "db/edcBlobDaten.h"
#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "db/eddmPatient.h"
#include "db/SchemaScripts.h"
#include "db/ZipComponent.h"
#include "ecg/EKGAnal.h"
#include "ecg/SignalFilter.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Attachment.h"
#include "fb/DatabaseInfo.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "storage/extdbKomplett.h"
#ifdef ORV_BENCH_HOLTER
#include "holter/edcLZEKG.h"
#include "holter/LZEKGImportDaten.h"
#include "Wfdb.h"
#endif
#include "tests/db/SchemaTestSupport.h"
#include "tests/support/FbTestDatabase.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"
#include "training/edcUTrEDat.h"
#include "training/edcUTrKDat.h"
#include "training/edcUTrTrDat.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QThread>
#include <QUuid>

#include <array>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <ibase.h>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

using namespace orv;

const QString kPassword = QStringLiteral("pw");

void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

int benchPageSize() {
    return qEnvironmentVariableIntValue("ORV_BENCH_PAGE_SIZE");
}

QString templateDatabase() {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Keyed by the page size the template gets, so a change of the size new databases get builds anew.
    hash.addData(QByteArray::number(benchPageSize() > 0 ? benchPageSize() : schema::kNewDatabasePageSize));
    hash.addData(schema::baseSchemaScript().toUtf8());
    for (const QString& name : schema::updateScriptNames())
        hash.addData(schema::updateScript(name).toUtf8());
    const QString cacheDir = QDir::tempPath() + QStringLiteral("/orv-schema-cache-%1").arg(::getuid());
    QDir().mkpath(cacheDir);
    const QString path = cacheDir + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) + ".fdb";
    if (!QFile::exists(path)) {
        QTemporaryDir work(cacheDir + QStringLiteral("/build-XXXXXX"));
        const QString built = work.path() + QStringLiteral("/built.fdb");
        const QStringList failures =
            test::buildUpdatedDatabase(built, kPassword, QStringLiteral("EKG"), benchPageSize());
        if (!failures.isEmpty())
            fail(failures.join(QLatin1Char('\n')));
        QFile::rename(built, path);
    }
    return path;
}

QByteArray pattern(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed | 1u;
    auto* p = reinterpret_cast<quint32*>(out.data());
    const qint64 words = size / 4;
    for (qint64 i = 0; i < words; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = x;
    }
    for (qint64 i = words * 4; i < size; ++i)
        out[i] = static_cast<char>(i);
    return out;
}

void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// A digest of every blob of an examination, to compare what was saved with what reads back.
QByteArray digest(TUntersuchung& u) {
    QCryptographicHash h(QCryptographicHash::Sha1);
    auto add = [&h](TEigenschaft* e) {
        if (!e || !e->stAkt)
            return;
        e->stAkt->seek(0);
        while (!e->stAkt->atEnd())
            h.addData(e->stAkt->read(1 << 20));
        e->stAkt->seek(0);
    };
    add(u.Divers);
    for (TDBObject* t : u.Teile())
        for (int i = 0; i < t->elEigenschaften->Count(); ++i)
            if (t->elEigenschaften->Objects(i)->bBlob)
                add(t->elEigenschaften->Objects(i));
    return h.result();
}

qint64 residentKB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Write calls of this process so far: with the embedded engine each is one page (or a file extension)
// written synchronously under forced writes, the cost that dominates a save.
qint64 writeCalls() {
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

// CPU seconds of the process (the embedded engine's threads included) or of the calling thread.
double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Pages the engine has written to the database file so far (its own count, without the writes of
// temporary files that "writes" includes).
qint64 engineCount(fb::Attachment& db, char item) {
    const qint64 count = bench::engineCount(db, item);
    if (count < 0)
        fail(QStringLiteral("no page count from the engine"));
    return count;
}
qint64 pageWrites(fb::Attachment& db) {
    return engineCount(db, isc_info_writes);
}
// Pages the engine has marked changed so far: where a statement's changes go, even when the writes
// themselves all come at the commit.
qint64 pageMarks(fb::Attachment& db) {
    return engineCount(db, isc_info_marks);
}

// Pages a stored blob of `bytes` occupies: none beside its row up to a small size, else its blob pages
// (each the page less its 28-byte header) and, beyond what one page of page numbers addresses, the
// pointer pages of a level-2 blob.
qint64 blobPages(qint64 bytes, int pageSize) {
    const qint64 perPage = pageSize - 28;
    if (bytes <= pageSize / 4)
        return 0;
    const qint64 data = (bytes + perPage - 1) / perPage;
    const qint64 pointers = data * 4 > pageSize / 2 ? (data * 4 + perPage - 1) / perPage : 0;
    return data + pointers;
}

// The engine's page writes between the progress reports of a save (the writes of each step go to the
// percentage reported after it), summed over the saves watched; printed to show where the writes go.
class StepWrites {
public:
    StepWrites(TExtDBKomplett& ext, fb::Attachment& db) : ext_(ext), db_(db) {}
    ~StepWrites() { ext_.OnDBProgress = nullptr; }
    void watch() {
        last_ = pageWrites(db_);
        lastMarks_ = pageMarks(db_);
        lastCpu_ = cpuSeconds();
        clock_.start();
        step_ = 0;
        ext_.OnDBProgress = [this](QObject*, const QString&, const QString&, const QString&, int percent) {
            const qint64 w = pageWrites(db_);
            const qint64 m = pageMarks(db_);
            if (step_ >= steps_.size())
                steps_.push_back({percent, 0, 0, 0, 0});
            steps_[step_].writes += w - last_;
            steps_[step_].marks += m - lastMarks_;
            took(steps_[step_]);
            ++step_;
            last_ = w;
            lastMarks_ = m;
        };
    }
    // The writes after the last report (the commit's, when the save reports its end before it) as step
    // "end"; the watch ends.
    void finish() {
        ext_.OnDBProgress = nullptr;
        if (step_ >= steps_.size())
            steps_.push_back({-1, 0, 0, 0, 0});
        steps_[step_].writes += pageWrites(db_) - last_;
        steps_[step_].marks += pageMarks(db_) - lastMarks_;
        took(steps_[step_]);
    }
    void print(const char* what, int saves) const {
        std::fprintf(stderr, "%s: page writes/marks per save by progress step (percent:writes/marks):", what);
        for (const Step& s : steps_)
            std::fprintf(stderr, " %s:%.1f/%.1f", label(s).constData(), double(s.writes) / std::max(saves, 1),
                         double(s.marks) / std::max(saves, 1));
        std::fprintf(stderr, "\n%s: milliseconds and CPU milliseconds per save by progress step:", what);
        for (const Step& s : steps_)
            std::fprintf(stderr, " %s:%.0f/%.0f", label(s).constData(), s.seconds * 1000 / std::max(saves, 1),
                         s.cpu * 1000 / std::max(saves, 1));
        std::fprintf(stderr, "\n");
    }

private:
    TExtDBKomplett& ext_;
    fb::Attachment& db_;
    struct Step {
        int percent;
        qint64 writes, marks;
        double seconds, cpu;
    };
    static QByteArray label(const Step& s) { return s.percent < 0 ? "end" : QByteArray::number(s.percent); }
    void took(Step& s) {
        const double c = cpuSeconds();
        s.seconds += double(clock_.nsecsElapsed()) / 1e9;
        s.cpu += c - lastCpu_;
        clock_.restart();
        lastCpu_ = c;
    }
    std::vector<Step> steps_;
    size_t step_ = 0;
    qint64 last_ = 0, lastMarks_ = 0;
    double lastCpu_ = 0;
    QElapsedTimer clock_;
};

// Seconds, process CPU seconds and engine page writes of inserting `bytes` as one blob row, committed:
// the engine's floor for storing them.
struct BareBlob {
    double seconds = 0, cpu = 0;
    qint64 writes = 0;
};
BareBlob insertBareBlob(fb::Attachment& db, int id, QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    BareBlob r;
    const qint64 w = pageWrites(db);
    const double c = cpuSeconds();
    QElapsedTimer t;
    t.start();
    fb::Transaction tr(&db);
    fb::Statement st(&db, &tr);
    st.setSql(QStringLiteral("insert into BENCHBLOB (ID, B) values (:ID, :B)"));
    tr.start();
    st.param(QStringLiteral("ID")).setValue(id);
    st.param(QStringLiteral("B")).setBlobFromDevice(buffer);
    st.execute();
    tr.commit();
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.cpu = cpuSeconds() - c;
    r.writes = pageWrites(db) - w;
    return r;
}

enum Kind { kRuhe, kRuheNK, kBelastung, kLBDM, kIPN, kLaktat, kSpiro, kArchiv, kTraining };
const char* kKindNames[] = {"RuheEKG", "RuheEKGNK", "BelastungsEKG", "Blutdruck", "IPN",
                            "Laktat",  "Spiro",     "Archiv",        "Training"};

struct Fixture {
    std::unique_ptr<QTemporaryDir> tmp;
    QString folder;
    QTemporaryDir config;
    QString name;
    QString password = kPassword;
    // The server's logins and the built database.
    std::unique_ptr<test::FbServerDatabase> server;
    std::unique_ptr<TExtDBKomplett> ext;
    std::vector<std::unique_ptr<TPatient>> patients;
    std::unique_ptr<TLastProfil> lp;
    RecordingMessageService boxes;

    Fixture() {
        Registry::setConfigFolder(config.path());
        fb::ensurePrivateLockFolder();
        RegisterPatTrKDat();
        const QString keep = qEnvironmentVariable("ORV_BENCH_KEEP");
        if (!keep.isEmpty()) {
            folder = keep;
            QDir().mkpath(folder);
        } else {
            tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                  QStringLiteral("/orv-bench-storage-XXXXXX"));
            folder = tmp->path();
        }
        if (qEnvironmentVariableIntValue("ORV_BENCH_SERVER") != 0) {
            if (!test::FbTestServer::reachable())
                fail(test::FbTestServer::notRunningMessage());
            // Built through the server as a test database is (the server owns its files).
            password = QUuid::createUuid().toString(QUuid::Id128).left(12);
            server = std::make_unique<test::FbServerDatabase>();
            for (const QString& login : {QStringLiteral("EKG"), QStringLiteral("MASTERQUILL")})
                server->createUser(login, password);
            server->execute({QStringLiteral("grant create database to user EKG")});
            name = QStringLiteral("%1/%2:%3/storage-bench-%4.fdb")
                       .arg(test::FbTestServer::host())
                       .arg(test::FbTestServer::port())
                       .arg(test::FbTestServer::dataFolder(),
                            QUuid::createUuid().toString(QUuid::Id128).left(16));
            const QStringList failures =
                test::buildUpdatedDatabase(name, password, QStringLiteral("EKG"), benchPageSize());
            if (!failures.isEmpty())
                fail(failures.join(QLatin1Char('\n')));
        } else {
            name = folder + QStringLiteral("/storage-bench.cdb");
            QFile::remove(name);
            if (!QFile::copy(templateDatabase(), name))
                fail(QStringLiteral("cannot copy the database"));
            QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
        }
        {
            fb::Attachment a;
            a.setDatabaseName(name);
            applyLogin(a, {QStringLiteral("EKG"), password, QString()});
            a.setForcedWrites(true);
        }
        {
            auto db = test::attachAs(name, QStringLiteral("EKG"), password);
            fb::Transaction tr(db.get());
            for (int i = 0; i < 2000; ++i) {
                fb::Statement st(tr,
                                 QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, "
                                                "VCGESCHLECHT_, FAKTGEWICHT_, FAKTGROESSE_, VCEXTID_) values "
                                                "('BP%1', 'Patient %1', 'Bench', 'W', 70.5, 172, 'F%1')")
                                     .arg(i));
                st.execute();
            }
            fb::Statement table(tr, QStringLiteral("create table BENCHROW (ID integer, TXT varchar(50))"));
            table.execute();
            fb::Statement blobs(tr, QStringLiteral("create table BENCHBLOB (ID integer, B blob)"));
            blobs.execute();
            tr.commit();
        }
        ext = std::make_unique<TExtDBKomplett>();
        if (server) {
            const qsizetype colon = name.indexOf(QLatin1Char(':'));
            ext->SetibpProtocol(TCP);
            ext->SetasServerName(name.left(colon));
            ext->SetasDBFile(name.mid(colon + 1));
        } else {
            ext->SetibpProtocol(Local);
            ext->SetasDBFile(name);
        }
        ext->asUserName = QStringLiteral("EKG");
        ext->asPassWord = password;
        applyLogin(ext->GetdmPat()->ibdbZelkova, {QStringLiteral("EKG"), password, QString()});
        ext->asSoftwareName = QStringLiteral("Bench");
        ext->nMajorVersion = 4;
        ext->nBuild = 19;
        ext->SetbAktiv(true);
        if (!ext->bAktiv)
            fail(QStringLiteral("no connection: ") + boxes.last().text);
        for (int i = 0; i < 2000; ++i) {
            auto p = std::make_unique<TPatient>(awEKG, ext->GetdmPat(), false);
            p->esPK->vWert = QStringLiteral("BP%1").arg(i);
            p->EsName(QStringLiteral("AktGewicht"))->vWert = 70.5;
            p->EsName(QStringLiteral("AktGroesse"))->vWert = 172.0;
            patients.push_back(std::move(p));
        }
        lp = std::make_unique<TLastProfil>();
    }

    // A training session: results, 30 minutes of trends at one value a second, a 1 MB ECG.
    std::unique_ptr<TRehaTraining> session(quint32 seed, const QDateTime& beginn) const {
        auto u = std::make_unique<TRehaTraining>(QString(), ext->GetdmPat());
        u->utrKDat->EsName(QStringLiteral("Trainingsbeginn"))->vWert = beginn;
        u->utrKDat->EsName(QStringLiteral("Trainingsart"))->vWert = QStringLiteral("TRBFKL");
        u->utrEDat->EsName(QStringLiteral("RuhePuls"))->vWert = 60 + int(seed % 30);
        u->utrEDat->EsName(QStringLiteral("BelastungsPuls"))->vWert = 110 + int(seed % 40);
        u->utrEDat->EsName(QStringLiteral("Borg"))->vWert = 13;
        u->utrTrDat->EsName(QStringLiteral("AnzahlLast"))->vWert = 1800;
        setContent(u->utrTrDat->EsName(QStringLiteral("Lastkurve")), pattern(1800 * 4, seed + 1));
        u->utrTrDat->EsName(QStringLiteral("AnzahlPuls"))->vWert = 1800;
        setContent(u->utrTrDat->EsName(QStringLiteral("Pulskurve")), pattern(1800 * 4, seed + 2));
        setContent(u->blobEKG->Inhalt, pattern(1024 * 1024, seed + 3));
        return u;
    }

    std::unique_ptr<TUntersuchung> make(Kind k, quint32 seed) const {
        TdmPat* dm = ext->GetdmPat();
        switch (k) {
        case kRuhe: {
            auto u = std::make_unique<TRuheEKG>(QString(), dm);
            setContent(u->blobSignal->Inhalt, pattern(120 * 1024, seed));
            return u;
        }
        case kRuheNK: {
            auto u = std::make_unique<TRuheEKGNK>(QString(), dm);
            setContent(u->blobSignal->Inhalt, pattern(120 * 1024, seed));
            setContent(u->blobXML->Inhalt, pattern(40 * 1024, seed + 1));
            setContent(u->blobVermessung->Inhalt, pattern(8 * 1024, seed + 2));
            setContent(u->blobBefund->Inhalt, pattern(2 * 1024, seed + 3));
            return u;
        }
        case kBelastung: {
            auto u = std::make_unique<TBelastungsEKG>(QString(), dm);
            setContent(u->blobSignal->Inhalt, pattern(1400 * 1024, seed));
            setContent(u->blobIKGSignal->Inhalt, pattern(500 * 1024, seed + 1));
            setContent(u->blobVermessung->Inhalt, pattern(148 * 1024, seed + 2));
            return u;
        }
        case kLBDM: {
            auto u = std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm);
            for (int i = 0; i < 80; ++i) {
                TLBDMMesswert m;
                m.SetdtMesszeit(toTDateTime(QDate(2024, 3, 4), QTime(8, 0)) + i / 96.0);
                m.SetnSys(120 + i % 30);
                m.SetnDias(80 + i % 10);
                m.SetnPuls(60 + i % 20);
                u->Messwerte[i] = m;
            }
            u->nAnzahlRoh = 80;
            return u;
        }
        case kIPN: {
            auto u = std::make_unique<TIPNTest>(QString(), dm);
            setContent(u->bdRohdaten->Inhalt, pattern(16 * 1024, seed));
            return u;
        }
        case kLaktat: {
            auto u = std::make_unique<TLaktatTest>(QString(), dm);
            setContent(u->bdRohdaten->Inhalt, pattern(16 * 1024, seed));
            return u;
        }
        case kSpiro:
            return std::make_unique<TSpirometrie>(QString(), dm, 1);
        case kArchiv: {
            auto u = std::make_unique<TArchivUntersuchung>(QString(), dm, QStringLiteral("UARCHIV"));
            setContent(u->blobPDF->Inhalt, pattern(300 * 1024, seed));
            return u;
        }
        case kTraining:
            return session(seed, wallClock(QDate(2021, 3, int(seed % 28) + 1), QTime(8 + int(seed % 10), 0)));
        }
        return nullptr;
    }
};

Fixture* built = nullptr;

Fixture& fixture() {
    static Fixture f;
    built = &f;
    return f;
}

// A server database goes when the run ends, unless ORV_BENCH_KEEP asks to keep it.
void finish() {
    if (built == nullptr || !built->server)
        return;
    built->ext.reset();
    if (!qEnvironmentVariableIsEmpty("ORV_BENCH_KEEP")) {
        std::fprintf(stderr, "kept: %s\n", qPrintable(built->name));
        return;
    }
    try {
        test::attachAs(built->name, QStringLiteral("EKG"), built->password)->dropDatabase();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not drop %s: %s\n", qPrintable(built->name), e.what());
    }
    built->server.reset();
}

void BM_RealisticSet(benchmark::State& state) {
    Fixture& f = fixture();
    const int scale = std::max(1, qEnvironmentVariableIntValue("ORV_BENCH_SCALE"));
    const std::pair<Kind, int> plan[] = {{kRuhe, 6000}, {kRuheNK, 1000}, {kBelastung, 1000},
                                         {kLBDM, 1000}, {kIPN, 400},     {kLaktat, 400},
                                         {kSpiro, 100}, {kArchiv, 100},  {kTraining, 2000}};
    struct Stored {
        QString key;
        Kind kind;
        QByteArray digest;
    };
    for (auto _ : state) {
        std::vector<Stored> stored;
        std::map<Kind, std::pair<int, double>> perKind; // count, seconds
        // Interleaved as a practice stores them: every kind's share spread over the run.
        std::vector<Kind> order;
        for (const auto& [kind, n] : plan)
            for (int i = 0; i < n / scale; ++i)
                order.push_back(kind);
        for (size_t i = 0; i < order.size(); ++i)
            std::swap(order[i], order[(i * 7919) % order.size()]);
        double saveSeconds = 0;
        qint64 blobBytes = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            auto u = f.make(order[i], quint32(i) * 17u);
            TPatient* p = f.patients[i % f.patients.size()].get();
            QElapsedTimer t;
            t.start();
            const QString key = f.ext->SpeichereUntersuchung(u.get(), p, f.lp.get());
            const double s = double(t.nsecsElapsed()) / 1e9;
            if (key.isEmpty())
                fail(QStringLiteral("save failed: ") + f.boxes.last().text);
            saveSeconds += s;
            perKind[order[i]].first++;
            perKind[order[i]].second += s;
            for (TDBObject* t2 : u->Teile())
                for (int j = 0; j < t2->elEigenschaften->Count(); ++j)
                    if (t2->elEigenschaften->Objects(j)->bBlob && t2->elEigenschaften->Objects(j)->stAkt)
                        blobBytes += t2->elEigenschaften->Objects(j)->stAkt->size();
            stored.push_back({key, order[i], digest(*u)});
            // A long run reports as it goes.
            if ((i + 1) % 500 == 0)
                std::fprintf(stderr, "%zu of %zu saved: %.2f saves/s, %.2f MB/s of blobs\n", i + 1,
                             order.size(), double(i + 1) / saveSeconds,
                             double(blobBytes) / 1048576.0 / saveSeconds);
        }
        QElapsedTimer readClock;
        readClock.start();
        int mismatches = 0;
        for (const Stored& s : stored) {
            auto back = f.make(s.kind, 0);
            back->esPK->vWert = s.key;
            if (!back->ReadFromDB(&f.ext->GetdmPat()->ibdbZelkova, nullptr) || digest(*back) != s.digest)
                ++mismatches;
        }
        const double readSeconds = double(readClock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(saveSeconds);
        state.counters["examinations"] = double(stored.size());
        state.counters["saves_per_s"] = double(stored.size()) / saveSeconds;
        state.counters["blob_MB"] = double(blobBytes) / 1048576.0;
        state.counters["blob_MB_per_s"] = double(blobBytes) / 1048576.0 / saveSeconds;
        state.counters["reads_per_s"] = double(stored.size()) / readSeconds;
        state.counters["mismatches"] = mismatches;
        for (const auto& [kind, cs] : perKind)
            state.counters[std::string("ms_") + kKindNames[kind]] = 1000.0 * cs.second / cs.first;
    }
}
BENCHMARK(BM_RealisticSet)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One resting ECG save against one committed single-row insert, interleaved on the same database.
void BM_RuheEKGSaveVsSingleInsert(benchmark::State& state) {
    Fixture& f = fixture();
    double saveSeconds = 0;
    double insertSeconds = 0;
    double blobSeconds = 0;
    qint64 saveWrites = 0;
    qint64 insertWrites = 0;
    qint64 savePageWrites = 0;
    qint64 blobPageWrites = 0;
    fb::Attachment& db = f.ext->GetdmPat()->ibdbZelkova;
    StepWrites steps(*f.ext, db);
    int n = 0;
    for (auto _ : state) {
        auto u = f.make(kRuhe, quint32(n) + 5000000u);
        qint64 w = writeCalls();
        const qint64 pw = pageWrites(db);
        steps.watch();
        QElapsedTimer t;
        t.start();
        const QString key =
            f.ext->SpeichereUntersuchung(u.get(), f.patients[size_t(n) % 2000].get(), nullptr);
        const double s = double(t.nsecsElapsed()) / 1e9;
        steps.finish();
        if (key.isEmpty())
            fail(QStringLiteral("save failed"));
        saveWrites += writeCalls() - w;
        savePageWrites += pageWrites(db) - pw;
        w = writeCalls();
        t.restart();
        {
            fb::Transaction tr(&f.ext->GetdmPat()->ibdbZelkova);
            fb::Statement st(tr,
                             QStringLiteral("insert into BENCHROW (ID, TXT) values (%1, 'Zeile')").arg(n));
            st.execute();
            tr.commit();
        }
        insertSeconds += double(t.nsecsElapsed()) / 1e9;
        insertWrites += writeCalls() - w;
        // The engine's floor for the bytes: the signal alone as one row with a blob, committed.
        {
            QByteArray bytes = pattern(120 * 1024, quint32(n));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            const qint64 bw = pageWrites(db);
            t.restart();
            fb::Transaction tr(&f.ext->GetdmPat()->ibdbZelkova);
            fb::Statement st(&f.ext->GetdmPat()->ibdbZelkova, &tr);
            st.setSql(QStringLiteral("insert into BENCHBLOB (ID, B) values (:ID, :B)"));
            tr.start();
            st.param(QStringLiteral("ID")).setValue(n);
            st.param(QStringLiteral("B")).setBlobFromDevice(buffer);
            st.execute();
            tr.commit();
            blobSeconds += double(t.nsecsElapsed()) / 1e9;
            blobPageWrites += pageWrites(db) - bw;
        }
        saveSeconds += s;
        state.SetIterationTime(s);
        ++n;
    }
    state.counters["bare_blob_ms"] = 1000.0 * blobSeconds / n;
    state.counters["ratio_to_bare_blob"] = saveSeconds / blobSeconds;
    state.counters["saves_per_s"] = n / saveSeconds;
    state.counters["insert_ms"] = 1000.0 * insertSeconds / n;
    state.counters["save_ms"] = 1000.0 * saveSeconds / n;
    state.counters["ratio"] = saveSeconds / insertSeconds;
    // Embedded only (a server writes in its own process).
    state.counters["save_writes"] = double(saveWrites) / n;
    state.counters["page_size"] = fb::DatabaseInfo(f.ext->GetdmPat()->ibdbZelkova).pageSize();
    state.counters["insert_writes"] = double(insertWrites) / n;
    state.counters["save_page_writes"] = double(savePageWrites) / n;
    state.counters["bare_blob_page_writes"] = double(blobPageWrites) / n;
    steps.print("RuheEKG", n);
}
BENCHMARK(BM_RuheEKGSaveVsSingleInsert)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The blob bytes of a stress ECG save against the same bytes written to a file with fsync.
void BM_StressBlobRate(benchmark::State& state) {
    Fixture& f = fixture();
    double saveSeconds = 0;
    double fileSeconds = 0;
    qint64 bytes = 0;
    int n = 0;
    for (auto _ : state) {
        auto u = std::unique_ptr<TBelastungsEKG>(
            static_cast<TBelastungsEKG*>(f.make(kBelastung, 7000000u + quint32(n)).release()));
        QByteArray all;
        for (TEigenschaft* e : {u->blobSignal->Inhalt, u->blobIKGSignal->Inhalt, u->blobVermessung->Inhalt}) {
            e->stAkt->seek(0);
            all += e->stAkt->readAll();
            e->stAkt->seek(0);
        }
        QElapsedTimer t;
        t.start();
        if (f.ext->SpeichereUntersuchung(u.get(), f.patients[size_t(n) % 2000].get(), f.lp.get()).isEmpty())
            fail(QStringLiteral("save failed"));
        const double s = double(t.nsecsElapsed()) / 1e9;
        const QString file = f.folder + QStringLiteral("/fsync-probe.bin");
        t.restart();
        {
            const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::write(fd, all.constData(), size_t(all.size())) != all.size() || ::fsync(fd) != 0)
                fail(QStringLiteral("file write failed"));
            ::close(fd);
        }
        fileSeconds += double(t.nsecsElapsed()) / 1e9;
        QFile::remove(file);
        saveSeconds += s;
        bytes += all.size();
        state.SetIterationTime(s);
        ++n;
    }
    state.counters["save_MB_per_s"] = double(bytes) / 1048576.0 / saveSeconds;
    state.counters["file_fsync_MB_per_s"] = double(bytes) / 1048576.0 / fileSeconds;
    state.counters["rate_ratio"] = fileSeconds / saveSeconds;
}
BENCHMARK(BM_StressBlobRate)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory the save of a stress ECG adds, above the blob memory limit.
void BM_StressMemory(benchmark::State& state) {
    Fixture& f = fixture();
    double worstAbove = 0;
    int n = 0;
    for (auto _ : state) {
        auto u = f.make(kBelastung, 9000000u + quint32(n));
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) {
            clear.write("5");
            clear.close();
        }
        const qint64 before = residentKB("VmRSS:");
        if (f.ext->SpeichereUntersuchung(u.get(), f.patients[size_t(n) % 2000].get(), f.lp.get()).isEmpty())
            fail(QStringLiteral("save failed"));
        const qint64 peak = residentKB("VmHWM:");
        const double limitMB = double(f.ext->GetnMaxMemoryStreamSize()) / 1048576.0;
        const double growthMB = double(peak - before) / 1024.0;
        worstAbove = std::max(worstAbove, growthMB - limitMB);
        state.counters["growth_MB"] = growthMB;
        state.counters["limit_MB"] = limitMB;
        ++n;
    }
    state.counters["above_limit_MB"] = worstAbove;
}
BENCHMARK(BM_StressMemory)->Iterations(5)->Unit(benchmark::kMillisecond);

// Examinations of one kind saved for the load and update benchmarks, with their blob digests, in the
// database of the realistic set (saved once per kind and run).
struct SavedSet {
    std::vector<QString> keys;
    std::vector<QByteArray> digests;
};

const SavedSet& savedSet(Kind kind, int n) {
    static std::map<Kind, SavedSet> sets;
    SavedSet& set = sets[kind];
    Fixture& f = fixture();
    for (int i = int(set.keys.size()); i < n; ++i) {
        auto u = f.make(kind, 11000000u + quint32(i) * 13u);
        const QString key =
            f.ext->SpeichereUntersuchung(u.get(), f.patients[size_t(i) % 2000].get(), f.lp.get());
        if (key.isEmpty())
            fail(QStringLiteral("save failed"));
        set.keys.push_back(key);
        set.digests.push_back(digest(*u));
    }
    return set;
}

// A full typed load of a resting ECG (row, parameters, findings, 120 KB signal) by key, into a new
// record, in the default transaction (counter "loads_per_s": at least 200; "mismatches": 0).
void BM_LadeRuheEKG(benchmark::State& state) {
    Fixture& f = fixture();
    const SavedSet& set = savedSet(kRuhe, 200);
    int n = 0;
    int mismatches = 0;
    double seconds = 0;
    qint64 writes = 0;
    for (auto _ : state) {
        const size_t i = size_t(n) % set.keys.size();
        const qint64 w = writeCalls();
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TRuheEKG> u(f.ext->LadeRuheEKG(set.keys[i], nullptr));
        const double s = double(t.nsecsElapsed()) / 1e9;
        writes += writeCalls() - w;
        seconds += s;
        state.SetIterationTime(s);
        if (!u || digest(*u) != set.digests[i])
            ++mismatches;
        ++n;
    }
    state.counters["loads_per_s"] = n / seconds;
    state.counters["writes"] = double(writes) / n;
    state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_LadeRuheEKG)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The direct load of a list's examination, parameters only (row, recording parameters, findings; no
// signal), in its own transaction (counter "loads_per_s": at least 1,000; "mismatches": a record of the
// wrong class, with signal content or without its code).
void BM_DirektLadenNurParameter(benchmark::State& state) {
    Fixture& f = fixture();
    const SavedSet& set = savedSet(kRuhe, 200);
    f.ext->awTyp = awEKG;
    int n = 0;
    int mismatches = 0;
    double seconds = 0;
    qint64 writes = 0;
    for (auto _ : state) {
        const size_t i = size_t(n) % set.keys.size();
        const qint64 w = writeCalls();
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TUntersuchung> u(
            f.ext->UntersuchungDirektLaden(set.keys[i], QStringLiteral("UREKG"), true));
        const double s = double(t.nsecsElapsed()) / 1e9;
        writes += writeCalls() - w;
        seconds += s;
        state.SetIterationTime(s);
        auto* r = dynamic_cast<TRuheEKG*>(u.get());
        if (!r || r->bNeu || r->Ereignis->vWert.toString() != QStringLiteral("UREKG") ||
            (r->blobSignal->Inhalt->stAkt && r->blobSignal->Inhalt->stAkt->size() > 0))
            ++mismatches;
        ++n;
    }
    state.counters["loads_per_s"] = n / seconds;
    state.counters["writes"] = double(writes) / n;
    state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_DirektLadenNurParameter)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The blob bytes of full stress ECG loads (about 2 MB each) against reading the same bytes from a file
// on the same disk (counter "rate_ratio": at least 0.5; "mismatches": 0).
void BM_StressBlobReadRate(benchmark::State& state) {
    Fixture& f = fixture();
    const SavedSet& set = savedSet(kBelastung, 20);
    double loadSeconds = 0;
    double fileSeconds = 0;
    qint64 bytes = 0;
    int mismatches = 0;
    int n = 0;
    qint64 writes = 0;
    for (auto _ : state) {
        const size_t i = size_t(n) % set.keys.size();
        const qint64 w = writeCalls();
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TBelastungsEKG> u(f.ext->LadeBelastungsEKG(set.keys[i], nullptr));
        const double s = double(t.nsecsElapsed()) / 1e9;
        writes += writeCalls() - w;
        if (!u || digest(*u) != set.digests[i]) {
            ++mismatches;
            continue;
        }
        QByteArray all;
        for (TEigenschaft* e : {u->blobSignal->Inhalt, u->blobIKGSignal->Inhalt, u->blobVermessung->Inhalt}) {
            e->stAkt->seek(0);
            all += e->stAkt->readAll();
            e->stAkt->seek(0);
        }
        const QString file = f.folder + QStringLiteral("/read-probe.bin");
        {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(all) != all.size())
                fail(QStringLiteral("file write failed"));
        }
        t.restart();
        {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                fail(QStringLiteral("file read failed"));
            QByteArray back;
            while (!in.atEnd())
                back += in.read(1 << 16);
            benchmark::DoNotOptimize(back.data());
        }
        fileSeconds += double(t.nsecsElapsed()) / 1e9;
        QFile::remove(file);
        loadSeconds += s;
        bytes += all.size();
        state.SetIterationTime(s);
        ++n;
    }
    state.counters["load_MB_per_s"] = double(bytes) / 1048576.0 / loadSeconds;
    state.counters["file_MB_per_s"] = double(bytes) / 1048576.0 / fileSeconds;
    state.counters["rate_ratio"] = fileSeconds / loadSeconds;
    state.counters["writes"] = double(writes) / std::max(n, 1);
    state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_StressBlobReadRate)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// A findings-only update: a resting ECG loaded parameters-only from the list, its findings changed and
// written back, committed with forced writes (counter "updates_per_s": at least 50; "mismatches":
// findings not as written or a signal changed, checked by a full load afterwards).
void BM_UpdateBefund(benchmark::State& state) {
    Fixture& f = fixture();
    const SavedSet& set = savedSet(kRuhe, 200);
    f.ext->awTyp = awEKG;
    std::vector<std::unique_ptr<TRuheEKG>> loaded;
    for (const QString& key : set.keys)
        loaded.emplace_back(
            static_cast<TRuheEKG*>(f.ext->UntersuchungDirektLaden(key, QStringLiteral("UREKG"), true)));
    int n = 0;
    int failures = 0;
    double seconds = 0;
    qint64 writes = 0;
    for (auto _ : state) {
        TRuheEKG* u = loaded[size_t(n) % loaded.size()].get();
        u->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Bench %1").arg(n);
        const qint64 w = writeCalls();
        QElapsedTimer t;
        t.start();
        if (!f.ext->UpdateRuheEKG(u))
            ++failures;
        const double s = double(t.nsecsElapsed()) / 1e9;
        writes += writeCalls() - w;
        seconds += s;
        state.SetIterationTime(s);
        ++n;
    }
    int mismatches = failures;
    for (size_t i = 0; i < loaded.size() && i < size_t(n); ++i) {
        std::unique_ptr<TRuheEKG> back(f.ext->LadeRuheEKG(set.keys[i], nullptr));
        const QString expected =
            loaded[i]->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString();
        if (!back || back->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString() != expected ||
            digest(*back) != set.digests[i])
            ++mismatches;
    }
    state.counters["updates_per_s"] = n / seconds;
    state.counters["writes"] = double(writes) / n;
    state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_UpdateBefund)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every examination kind through the record as a workstation handles it, one operation timed per
// iteration (argument: the kind, in the order of kKindNames): BM_ArtSpeichern the component's save of a
// new one, BM_ArtLaden a full read of a saved one into a new record, BM_ArtAendern one read here saved
// again with its remark blob changed (each kind's update writes what it writes: the resting ECGs their
// row, the others their findings and further parts, the spirometry nothing), BM_ArtLoeschen one read
// here deleted (the save and read before it untimed).
std::unique_ptr<TUntersuchung> savedAndRead(Kind kind, quint32 seed, int n) {
    Fixture& f = fixture();
    auto u = f.make(kind, seed);
    const QString key = f.ext->SpeichereUntersuchung(u.get(), f.patients[size_t(n) % 2000].get(), f.lp.get());
    if (key.isEmpty())
        fail(QStringLiteral("save failed: ") + f.boxes.last().text);
    auto back = f.make(kind, 0);
    back->esPK->vWert = key;
    if (!back->ReadFromDB(&f.ext->GetdmPat()->ibdbZelkova, nullptr))
        fail(QStringLiteral("read failed"));
    return back;
}

// What one operation of the kind benchmarks cost the disk: this process's write calls ("writes") and the
// pages the engine wrote ("pages"), per operation. With forced writes each is one synchronous write, the
// cost that decides a save's or delete's time more than its instructions do.
struct WriteCount {
    explicit WriteCount(fb::Attachment& db) : db(db) {}
    void begin() {
        calls0 = writeCalls();
        pages0 = pageWrites(db);
    }
    void end() {
        calls += writeCalls() - calls0;
        pages += pageWrites(db) - pages0;
        ++operations;
    }
    void report(benchmark::State& state) const {
        if (operations == 0)
            return;
        state.counters["writes"] = double(calls) / operations;
        state.counters["pages"] = double(pages) / operations;
    }
    fb::Attachment& db;
    qint64 calls0 = 0, pages0 = 0, calls = 0, pages = 0;
    int operations = 0;
};

void BM_ArtSpeichern(benchmark::State& state) {
    Fixture& f = fixture();
    const Kind kind = Kind(state.range(0));
    WriteCount counts(f.ext->GetdmPat()->ibdbZelkova);
    int n = 0;
    for (auto _ : state) {
        auto u = f.make(kind, 17000000u + quint32(n) * 11u);
        TPatient* p = f.patients[size_t(300 + n % 500)].get();
        counts.begin();
        QElapsedTimer t;
        t.start();
        const QString key = f.ext->SpeichereUntersuchung(u.get(), p, f.lp.get());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        counts.end();
        if (key.isEmpty())
            fail(QStringLiteral("save failed: ") + f.boxes.last().text);
        ++n;
    }
    counts.report(state);
    state.SetLabel(kKindNames[kind]);
}

void BM_ArtLaden(benchmark::State& state) {
    Fixture& f = fixture();
    const Kind kind = Kind(state.range(0));
    std::vector<QString> keys;
    for (int i = 0; i < 20; ++i)
        keys.push_back(savedAndRead(kind, 18000000u + quint32(i) * 11u, 800 + i)->esPK->vWert.toString());
    WriteCount counts(f.ext->GetdmPat()->ibdbZelkova);
    int n = 0;
    for (auto _ : state) {
        auto back = f.make(kind, 0);
        back->esPK->vWert = keys[size_t(n++) % keys.size()];
        counts.begin();
        QElapsedTimer t;
        t.start();
        const bool read = back->ReadFromDB(&f.ext->GetdmPat()->ibdbZelkova, nullptr);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        counts.end();
        if (!read)
            fail(QStringLiteral("read failed"));
    }
    counts.report(state);
    state.SetLabel(kKindNames[kind]);
}

void BM_ArtAendern(benchmark::State& state) {
    Fixture& f = fixture();
    const Kind kind = Kind(state.range(0));
    std::vector<std::unique_ptr<TUntersuchung>> loaded;
    for (int i = 0; i < 20; ++i)
        loaded.push_back(savedAndRead(kind, 19000000u + quint32(i) * 11u, 900 + i));
    WriteCount counts(f.ext->GetdmPat()->ibdbZelkova);
    int n = 0;
    for (auto _ : state) {
        TUntersuchung* u = loaded[size_t(n) % loaded.size()].get();
        const QByteArray remark = QByteArray("Bemerkung ") + QByteArray::number(n++);
        setContent(u->Divers, remark);
        counts.begin();
        QElapsedTimer t;
        t.start();
        const bool saved = u->SaveToDB(&f.ext->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        counts.end();
        if (!saved)
            fail(QStringLiteral("update refused: ") + f.boxes.last().text);
    }
    counts.report(state);
    state.SetLabel(kKindNames[kind]);
}

void BM_ArtLoeschen(benchmark::State& state) {
    Fixture& f = fixture();
    const Kind kind = Kind(state.range(0));
    WriteCount counts(f.ext->GetdmPat()->ibdbZelkova);
    int n = 0;
    for (auto _ : state) {
        auto u = savedAndRead(kind, 20000000u + quint32(n) * 11u, 1100 + n % 300);
        ++n;
        counts.begin();
        QElapsedTimer t;
        t.start();
        const bool deleted = u->DeleteFromDB(&f.ext->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        counts.end();
        if (!deleted)
            fail(QStringLiteral("delete refused: ") + f.boxes.last().text);
    }
    counts.report(state);
    state.SetLabel(kKindNames[kind]);
}

void everyKind(benchmark::internal::Benchmark* b) {
    for (int k = kRuhe; k <= kTraining; ++k)
        b->Arg(k);
    b->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
}
// A delete costs a few synchronous page writes, each of which the disk answers in its own time: twenty
// of them left one run's median 0.7 to 2.5 times another's of the same program.
void everyKindDeleted(benchmark::internal::Benchmark* b) {
    everyKind(b);
    b->Iterations(100);
}
BENCHMARK(BM_ArtSpeichern)->Apply(everyKind);
BENCHMARK(BM_ArtLaden)->Apply(everyKind);
BENCHMARK(BM_ArtAendern)->Apply(everyKind);
BENCHMARK(BM_ArtLoeschen)->Apply(everyKindDeleted);

// The patient through the record: BM_PatientNeu a new one saved, BM_PatientLaden one loaded by the
// component, BM_PatientAendern one loaded here saved again with his remark changed; time per operation.
void BM_PatientNeu(benchmark::State& state) {
    Fixture& f = fixture();
    int n = 0;
    for (auto _ : state) {
        TPatient p(awEKG, f.ext->GetdmPat(), false);
        p.SetedbAkt(f.ext.get());
        p.EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Neu %1").arg(n++);
        p.EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("Bench");
        p.EsName(QStringLiteral("Geschlecht"))->vWert = QStringLiteral("M");
        QElapsedTimer t;
        t.start();
        const bool saved = p.SaveToDB(&f.ext->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!saved)
            fail(QStringLiteral("patient save failed: ") + f.boxes.last().text);
    }
}
BENCHMARK(BM_PatientNeu)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PatientLaden(benchmark::State& state) {
    Fixture& f = fixture();
    int n = 0;
    for (auto _ : state) {
        const QString key = QStringLiteral("BP%1").arg(1500 + n++ % 100);
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TPatient> p(f.ext->LadePatient(key));
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!p)
            fail(QStringLiteral("patient load failed"));
    }
}
BENCHMARK(BM_PatientLaden)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PatientAendern(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<std::unique_ptr<TPatient>> loaded;
    for (int i = 0; i < 20; ++i) {
        loaded.emplace_back(f.ext->LadePatient(QStringLiteral("BP%1").arg(1600 + i)));
        if (!loaded.back())
            fail(QStringLiteral("patient load failed"));
    }
    int n = 0;
    for (auto _ : state) {
        TPatient* p = loaded[size_t(n) % loaded.size()].get();
        p->EsName(QStringLiteral("Bemerkung"))->vWert = QStringLiteral("Bemerkung %1").arg(n++);
        QElapsedTimer t;
        t.start();
        const bool saved = p->SaveToDB(&f.ext->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!saved)
            fail(QStringLiteral("patient update refused: ") + f.boxes.last().text);
    }
}
BENCHMARK(BM_PatientAendern)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// A stress ECG with large blobs (a 20 MB signal, an 8 MB impedance signal, 2 MB of measurements): its
// save (BM_StressEKGGrossSpeichern) and its full typed load (BM_StressEKGGrossLaden), time per save or
// load; "mismatches": blobs that did not read back as saved.
std::unique_ptr<TBelastungsEKG> grossStress(quint32 seed) {
    auto u = std::make_unique<TBelastungsEKG>(QString(), fixture().ext->GetdmPat());
    setContent(u->blobSignal->Inhalt, pattern(20 * 1024 * 1024, seed));
    setContent(u->blobIKGSignal->Inhalt, pattern(8 * 1024 * 1024, seed + 1));
    setContent(u->blobVermessung->Inhalt, pattern(2 * 1024 * 1024, seed + 2));
    return u;
}

struct GrossSaved {
    QString key;
    QByteArray digest;
};
std::vector<GrossSaved>& grossSaved() {
    static std::vector<GrossSaved> saved;
    return saved;
}

void BM_StressEKGGrossSpeichern(benchmark::State& state) {
    Fixture& f = fixture();
    int n = 0;
    for (auto _ : state) {
        auto u = grossStress(13000000u + quint32(n) * 7u);
        QElapsedTimer t;
        t.start();
        const QString key =
            f.ext->SpeichereUntersuchung(u.get(), f.patients[size_t(n) % 2000].get(), f.lp.get());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (key.isEmpty())
            fail(QStringLiteral("save failed"));
        grossSaved().push_back({key, digest(*u)});
        ++n;
    }
}
BENCHMARK(BM_StressEKGGrossSpeichern)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StressEKGGrossLaden(benchmark::State& state) {
    Fixture& f = fixture();
    for (quint32 i = quint32(grossSaved().size()); i < 3; ++i) {
        auto u = grossStress(14000000u + i * 7u);
        const QString key = f.ext->SpeichereUntersuchung(u.get(), f.patients[i].get(), f.lp.get());
        if (key.isEmpty())
            fail(QStringLiteral("save failed"));
        grossSaved().push_back({key, digest(*u)});
    }
    int n = 0;
    int mismatches = 0;
    for (auto _ : state) {
        const GrossSaved& saved = grossSaved()[size_t(n) % grossSaved().size()];
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TBelastungsEKG> u(f.ext->LadeBelastungsEKG(saved.key, nullptr));
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!u || digest(*u) != saved.digest)
            ++mismatches;
        ++n;
    }
    state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_StressEKGGrossLaden)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// BM_StressEKGSperreGehalten: how long the save of a stress ECG with three 20 MB blobs holds its patient's
// row, as another workstation sees it: a second connection tries to lock the row every 2 ms (a no-wait
// locking read, rolled back at once) while the save runs; the time from its first refused try to its last
// is the iteration's time ("save_ms": the whole save, for comparison). Argument 0 stores the blobs as
// they are, 1 packed (as a host asks for them by SetbKomprimiert).
void BM_StressEKGSperreGehalten(benchmark::State& state) {
    Fixture& f = fixture();
    auto db = test::attachAs(f.name, QStringLiteral("EKG"), f.password);
    int n = 0;
    double saveMs = 0;
    for (auto _ : state) {
        auto u = std::make_unique<TBelastungsEKG>(QString(), f.ext->GetdmPat());
        const quint32 seed = 16000000u + quint32(n) * 7u;
        setContent(u->blobSignal->Inhalt, pattern(20 * 1024 * 1024, seed));
        setContent(u->blobIKGSignal->Inhalt, pattern(20 * 1024 * 1024, seed + 1));
        setContent(u->blobVermessung->Inhalt, pattern(20 * 1024 * 1024, seed + 2));
        if (state.range(0) != 0)
            for (TBlobDaten* b : {u->blobSignal, u->blobIKGSignal, u->blobVermessung})
                b->Inhalt->SetbKomprimiert(true);
        TPatient* patient = f.patients[size_t(1000 + 10 * state.range(0) + n)].get();
        const QString key = patient->esPK->vWert.toString();
        std::atomic<bool> stop = false;
        qint64 firstHeld = -1;
        qint64 lastHeld = -1;
        QElapsedTimer clock;
        clock.start();
        std::thread probe([&] {
            while (!stop) {
                fb::Transaction tr(db.get(), {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                              QStringLiteral("nowait")});
                tr.start();
                try {
                    fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where "
                                                        "VCSURROGAT_ = '%1' with lock")
                                             .arg(key));
                    st.execute();
                    st.next();
                    st.close();
                } catch (const fb::FbError& e) {
                    if (!e.isLockConflict())
                        throw;
                    const qint64 now = clock.nsecsElapsed();
                    if (firstHeld < 0)
                        firstHeld = now;
                    lastHeld = now;
                }
                tr.rollback();
                QThread::msleep(2);
            }
        });
        const qint64 start = clock.nsecsElapsed();
        const QString saved = f.ext->SpeichereUntersuchung(u.get(), patient, f.lp.get());
        const qint64 end = clock.nsecsElapsed();
        stop = true;
        probe.join();
        if (saved.isEmpty())
            fail(QStringLiteral("save failed"));
        state.SetIterationTime(firstHeld < 0 ? 0.0 : double(lastHeld - firstHeld) / 1e9);
        saveMs += double(end - start) / 1e6;
        ++n;
    }
    state.counters["save_ms"] = n > 0 ? saveMs / n : 0;
}
BENCHMARK(BM_StressEKGSperreGehalten)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Two workstations (two components, each its own connection) saving resting ECGs for the same patient
// in turn; time per save, "refused": saves that did not store.
TExtDBKomplett& zweiterArbeitsplatz(Fixture& f) {
    static std::unique_ptr<TExtDBKomplett> second;
    if (!second) {
        second = std::make_unique<TExtDBKomplett>();
        if (f.server) {
            const qsizetype colon = f.name.indexOf(QLatin1Char(':'));
            second->SetibpProtocol(TCP);
            second->SetasServerName(f.name.left(colon));
            second->SetasDBFile(f.name.mid(colon + 1));
        } else {
            second->SetibpProtocol(Local);
            second->SetasDBFile(f.name);
        }
        second->asUserName = QStringLiteral("EKG");
        second->asPassWord = f.password;
        applyLogin(second->GetdmPat()->ibdbZelkova, {QStringLiteral("EKG"), f.password, QString()});
        second->asSoftwareName = QStringLiteral("Bench");
        second->nMajorVersion = 4;
        second->nBuild = 19;
        second->SetbAktiv(true);
        if (!second->bAktiv)
            fail(QStringLiteral("no second connection"));
    }
    return *second;
}

void BM_ZweiArbeitsplaetzeEinPatient(benchmark::State& state) {
    Fixture& f = fixture();
    TExtDBKomplett& second = zweiterArbeitsplatz(f);
    TPatient* patient = f.patients[7].get();
    int n = 0;
    int refused = 0;
    for (auto _ : state) {
        TExtDBKomplett& desk = n % 2 == 0 ? *f.ext : second;
        auto u = f.make(kRuhe, 15000000u + quint32(n));
        QElapsedTimer t;
        t.start();
        if (desk.SpeichereUntersuchung(u.get(), patient, f.lp.get()).isEmpty())
            ++refused;
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        ++n;
    }
    state.counters["refused"] = refused;
}
BENCHMARK(BM_ZweiArbeitsplaetzeEinPatient)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same two workstations saving at the same moment, each on a thread of its own, so that one meets
// the other's lock on the patient and waits: time per pair of saves; "saves/s" both together,
// "refused" saves that did not store (must be 0: a lock is waited for, not refused).
void BM_ZweiArbeitsplaetzeGleichzeitig(benchmark::State& state) {
    Fixture& f = fixture();
    TExtDBKomplett& second = zweiterArbeitsplatz(f);
    TPatient* patient = f.patients[7].get();
    // Each workstation its own record of the patient, as two programs have.
    std::unique_ptr<TPatient> patientDort(second.LadePatient(keyText(patient->esPK.get())));
    if (!patientDort)
        fail(QStringLiteral("patient not loaded at the second workstation"));
    int n = 0;
    std::atomic<int> refused{0};
    double total = 0;
    for (auto _ : state) {
        auto hier = f.make(kRuhe, 16000000u + quint32(2 * n));
        auto dort = f.make(kRuhe, 16000001u + quint32(2 * n));
        QElapsedTimer t;
        t.start();
        std::thread zweiter([&] {
            if (second.SpeichereUntersuchung(dort.get(), patientDort.get(), f.lp.get()).isEmpty())
                ++refused;
        });
        if (f.ext->SpeichereUntersuchung(hier.get(), patient, f.lp.get()).isEmpty())
            ++refused;
        zweiter.join();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        total += seconds;
        state.SetIterationTime(seconds);
        ++n;
    }
    state.counters["refused"] = refused.load();
    state.counters["saves/s"] = total > 0 ? 2.0 * n / total : 0.0;
}
BENCHMARK(BM_ZweiArbeitsplaetzeGleichzeitig)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The write calls of starting, using for one read and committing a transaction, read-write (the
// records' own transactions and the default one) against read-only, both read committed (counter
// "start_writes": under forced writes each is one synchronous page write).
void BM_TransactionStartWrites(benchmark::State& state) {
    Fixture& f = fixture();
    const bool readOnly = state.range(0) != 0;
    const QStringList params =
        readOnly ? fb::Transaction::readOnlyCommittedParams() : fb::Transaction::readCommittedParams();
    qint64 startWrites = 0;
    qint64 otherWrites = 0;
    int n = 0;
    for (auto _ : state) {
        fb::Transaction tr(&f.ext->GetdmPat()->ibdbZelkova, params);
        qint64 w = writeCalls();
        tr.start();
        startWrites += writeCalls() - w;
        w = writeCalls();
        {
            fb::Statement st(tr, QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = 'BP1'"));
            st.execute();
            st.next();
        }
        tr.commit();
        otherWrites += writeCalls() - w;
        ++n;
    }
    state.SetLabel(readOnly ? "read-only" : "read-write");
    state.counters["start_writes"] = double(startWrites) / n;
    state.counters["read_commit_writes"] = double(otherWrites) / n;
}
BENCHMARK(BM_TransactionStartWrites)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

// The typed full load of a kind.
TUntersuchung* ladeVoll(TExtDBKomplett& ext, Kind kind, const QString& key) {
    switch (kind) {
    case kRuhe:
        return ext.LadeRuheEKG(key, nullptr);
    case kRuheNK:
        return ext.LadeRuheEKGNK(key, nullptr);
    case kBelastung:
        return ext.LadeBelastungsEKG(key, nullptr);
    case kLBDM:
        return ext.LadeLangzeitBlutdruckMessung(key, nullptr);
    case kIPN:
        return ext.LadeIPNTest(key, nullptr);
    case kLaktat:
        return ext.LadeLaktatTest(key, nullptr);
    case kSpiro:
        return ext.LadeSpirometrie(key, nullptr);
    case kArchiv:
        return ext.LadeArchivUntersuchung(key, nullptr);
    case kTraining:
        return ext.LadeRehaTraining(key, nullptr);
    }
    return nullptr;
}

// The transfer into a second embedded database (copied from the same template, forced writes on) of a
// small set in the realistic mix: each examination saved, loaded in full by its typed load as a host
// hands it over, and transferred (mode 0). Counters: "ratio" transfer time against the sum of save and
// full-load times (at most 1.5), "above_limit_MB" the resident memory a transfer adds above the blob
// memory limit (at most 64), "mismatches" copies whose code or blobs differ from what was saved, or
// sources left unmarked (0).
void BM_Transfer(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.server) {
        state.SkipWithError("the transfer runs between embedded databases only");
        return;
    }
    const int count = std::max(8, qEnvironmentVariableIsEmpty("ORV_BENCH_TRANSFER_COUNT")
                                      ? 200
                                      : qEnvironmentVariableIntValue("ORV_BENCH_TRANSFER_COUNT"));
    const QString destName = f.folder + QStringLiteral("/storage-bench-dest.cdb");
    QFile::remove(destName);
    if (!QFile::copy(templateDatabase(), destName))
        fail(QStringLiteral("cannot copy the destination database"));
    QFile::setPermissions(destName, QFile::ReadOwner | QFile::WriteOwner);
    {
        fb::Attachment a;
        a.setDatabaseName(destName);
        applyLogin(a, {QStringLiteral("EKG"), f.password, QString()});
        a.setForcedWrites(true);
    }
    f.ext->bMiniMerge = true;
    f.ext->ibpDestProtocol = Local;
    f.ext->asDestDBFile = destName;
    f.ext->SetbDestAktiv(true);
    if (!f.ext->bDestAktiv)
        fail(QStringLiteral("no destination: ") + (f.boxes.count() ? f.boxes.last().text : QString()));
    auto dest = test::attachAs(destName, QStringLiteral("EKG"), f.password);

    // The mix of the realistic set, in its proportions.
    const std::pair<Kind, int> plan[] = {{kRuhe, 600}, {kRuheNK, 100}, {kBelastung, 100}, {kLBDM, 100},
                                         {kIPN, 40},   {kLaktat, 40},  {kSpiro, 10},      {kArchiv, 10}};
    std::vector<Kind> order;
    for (const auto& [kind, share] : plan)
        for (int i = 0; i < std::max(1, share * count / 1000); ++i)
            order.push_back(kind);
    for (size_t i = 0; i < order.size(); ++i)
        std::swap(order[i], order[(i * 7919) % order.size()]);
    // Patients as a host holds them (read in full, with their external ID), a tenth of the set.
    std::vector<std::unique_ptr<TPatient>> patients;
    for (size_t i = 0; i < std::max<size_t>(1, order.size() / 10); ++i) {
        auto p = std::make_unique<TPatient>(f.ext->awTyp, f.ext->GetdmPat(), false);
        p->esPK->vWert = QStringLiteral("BP%1").arg(1000 + i);
        if (!p->ReadFromDB(&f.ext->GetdmPat()->ibdbZelkova, nullptr))
            fail(QStringLiteral("patient not read"));
        patients.push_back(std::move(p));
    }

    for (auto _ : state) {
        double saveSeconds = 0;
        double loadSeconds = 0;
        double transferSeconds = 0;
        double worstAbove = 0;
        qint64 blobBytes = 0;
        int mismatches = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            auto u = f.make(order[i], 13000000u + quint32(i) * 7u);
            TPatient* p = patients[i % patients.size()].get();
            QElapsedTimer t;
            t.start();
            const QString key = f.ext->SpeichereUntersuchung(u.get(), p, f.lp.get());
            saveSeconds += double(t.nsecsElapsed()) / 1e9;
            if (key.isEmpty())
                fail(QStringLiteral("save failed"));
            const QByteArray saved = digest(*u); // with the Divers block the save wrote
            u.reset();
            t.restart();
            std::unique_ptr<TUntersuchung> loaded(ladeVoll(*f.ext, order[i], key));
            loadSeconds += double(t.nsecsElapsed()) / 1e9;
            if (!loaded || digest(*loaded) != saved) {
                ++mismatches;
                continue;
            }
            for (TDBObject* part : loaded->Teile())
                for (int j = 0; j < part->elEigenschaften->Count(); ++j)
                    if (part->elEigenschaften->Objects(j)->bBlob && part->elEigenschaften->Objects(j)->stAkt)
                        blobBytes += part->elEigenschaften->Objects(j)->stAkt->size();

            QFile clear(QStringLiteral("/proc/self/clear_refs"));
            if (clear.open(QIODevice::WriteOnly)) {
                clear.write("5");
                clear.close();
            }
            const qint64 before = residentKB("VmRSS:");
            t.restart();
            const QString destKey = f.ext->SpeichereDestUntersuchung(loaded.get(), p, 0);
            transferSeconds += double(t.nsecsElapsed()) / 1e9;
            const double growthMB = double(residentKB("VmHWM:") - before) / 1024.0;
            worstAbove =
                std::max(worstAbove, growthMB - double(f.ext->GetnMaxMemoryStreamSize()) / 1048576.0);

            // The copy as the destination holds it, and the source's mark.
            auto copy = f.make(order[i], 0);
            copy->esPK->vWert = destKey;
            if (destKey.isEmpty() || !copy->ReadFromDB(dest.get(), nullptr) || copy->bNeu ||
                copy->Ereignis->vWert.toString() != loaded->Ereignis->vWert.toString() ||
                digest(*copy) != saved || loaded->VFName(QStringLiteral("Status"))->vWert.toString() != "A")
                ++mismatches;
        }
        state.SetIterationTime(transferSeconds);
        state.counters["examinations"] = double(order.size());
        state.counters["blob_MB"] = double(blobBytes) / 1048576.0;
        state.counters["save_s"] = saveSeconds;
        state.counters["load_s"] = loadSeconds;
        state.counters["transfer_s"] = transferSeconds;
        state.counters["transfers_per_s"] = double(order.size()) / transferSeconds;
        state.counters["ratio"] = transferSeconds / (saveSeconds + loadSeconds);
        state.counters["above_limit_MB"] = worstAbove;
        state.counters["mismatches"] = mismatches;
    }
    f.ext->SetbDestAktiv(false);
}
BENCHMARK(BM_Transfer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------------------------------
// A 24-hour Holter: 3 channels, 200 Hz, 2 bytes a sample (about 104 MB), its samples tiled from the
// MIT-BIH records 100 to 124 (channel 3 the difference of the two), written once as a recorder file.

#ifdef ORV_BENCH_HOLTER
constexpr qint64 kHolterFrames = 24LL * 3600 * 200;

QString holterRecorderFile() {
    static const QString path = [] {
        Fixture& f = fixture();
        const QString file = f.folder + QStringLiteral("/holter24.dat");
        const char* env = std::getenv("ORV_DATA_DIR");
        const std::string mitdb = std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
        std::vector<std::vector<int>> a, b;
        for (int r = 100; r <= 124; ++r) {
            try {
                const ekgeval::WfdbHeader h = ekgeval::readHeader(mitdb, std::to_string(r));
                a.push_back(ekgeval::readSignal(mitdb, h, 0));
                b.push_back(ekgeval::readSignal(mitdb, h, 1));
            } catch (const std::exception&) {
            }
        }
        if (a.empty())
            fail(QStringLiteral("no MIT-BIH records in ") + QString::fromStdString(mitdb));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write ") + file);
        QByteArray block;
        size_t rec = 0, pos = 0;
        for (qint64 i = 0; i < kHolterFrames; ++i) {
            if (pos >= a[rec].size()) {
                rec = (rec + 1) % a.size();
                pos = 0;
            }
            const qint16 x = qint16(a[rec][pos]), y = qint16(b[rec][pos]);
            ++pos;
            char frame[6];
            qToLittleEndian<qint16>(x, frame);
            qToLittleEndian<qint16>(y, frame + 2);
            qToLittleEndian<qint16>(qint16(x - y), frame + 4);
            block.append(frame, 6);
            if (block.size() >= (6 << 20)) {
                out.write(block);
                block.clear();
            }
        }
        out.write(block);
        return file;
    }();
    return path;
}

TLZEKGImportDaten holterImport(const QString& file, bool bRohdatenFile) {
    TLZEKGImportDaten d;
    d.asFileName = file;
    d.asGeraet = QStringLiteral("Bench");
    d.dtBeginn = toTDateTime(QDate(2024, 3, 4), QTime(8, 0));
    d.nKanaele = 3;
    d.nBytesProPunkt = 2;
    d.nAbtastRate = 200;
    d.dMVPerDigit = 0.005;
    d.nAnalyseKanal = 1;
    d.nReferenzKanal = 2;
    d.bRohdatenFile = bRohdatenFile;
    return d;
}

// Writes bytes to a new file with fsync; the seconds it took.
double fileWriteSeconds(const QString& file, const QByteArray& bytes) {
    QElapsedTimer t;
    t.start();
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
        fail(QStringLiteral("file write failed"));
    ::close(fd);
    const double s = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(file);
    return s;
}

QByteArray inhaltBytes(TEigenschaft* e) {
    QByteArray all;
    e->stAkt->seek(0);
    all = e->stAkt->readAll();
    e->stAkt->seek(0);
    return all;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString holterKey;

// The creation of one 24-hour Holter held in the database, split into import, analysis and save as the
// creation runs them; the save's rate against writing the signal's bytes to a file with fsync
// ("save_rate_ratio" at least 1/3); resident memory above the blob memory limit ("above_limit_MB" at
// most 64); the creation as a whole once more ("erzeugen_s").
void BM_Holter24hErzeugen(benchmark::State& state) {
    Fixture& f = fixture();
    const QString recorder = holterRecorderFile();
    for (auto _ : state) {
        const TLZEKGImportDaten d = holterImport(recorder, false);
        TLangzeitEKG u(QStringLiteral("BP1"), f.ext->GetdmPat(), f.patients[1].get(), false);
        u.edbUntersuchung = f.ext.get();
        u.SetedbAkt(f.ext.get());
        resetPeak();
        const qint64 before = residentKB("VmRSS:");
        QElapsedTimer t;
        t.start();
        u.SetzeHeaderSonderDatenAufnPar(d.asGeraet, 0, QFileInfo(recorder).size(), d.dtBeginn, 0, 3, 2, 200,
                                        d.dMVPerDigit, nullptr, 0, nullptr, 0, false, 0, 0);
        u.SetzeAuswerteParameter(1, 2, 0);
        const int nBytes = u.LoadFromFile(recorder, 0, false);
        if (nBytes < 0)
            fail(QStringLiteral("import failed"));
        u.SetzeAnalyseParameter(nBytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 3, 1, 2, 0, 0, {}, 0, 0, 0, 0, 0, 0,
                                2, 0, nBytes / 6 - 1);
        const double importS = double(t.nsecsElapsed()) / 1e9;
        t.restart();
        u.StartAnalyse();
        const double analyseS = double(t.nsecsElapsed()) / 1e9;
        fb::Attachment& db = f.ext->GetdmPat()->ibdbZelkova;
        StepWrites steps(*f.ext, db);
        steps.watch();
        const qint64 pw = pageWrites(db);
        const double cpu = cpuSeconds();
        t.restart();
        const qint64 w = writeCalls();
        holterKey = f.ext->SpeichereLangzeitEKG(&u, f.patients[1].get());
        const double saveS = double(t.nsecsElapsed()) / 1e9;
        const double saveCpu = cpuSeconds() - cpu;
        const qint64 savePageWrites = pageWrites(db) - pw;
        steps.finish();
        state.counters["save_writes"] = double(writeCalls() - w);
        const int pageSize = fb::DatabaseInfo(db).pageSize();
        state.counters["page_size"] = pageSize;
        if (holterKey.isEmpty())
            fail(QStringLiteral("save failed"));
        const double growthMB = double(residentKB("VmHWM:") - before) / 1024.0;
        steps.print("Holter", 1);

        // What the save stored: the blob rows' bytes (the analysis apart) and the pages they occupy, with
        // one page for the rows of each of the six tables; the same bytes once more as one bare blob row.
        QByteArray stored;
        qint64 analysisBytes = 0;
        qint64 pages = 6;
        {
            fb::Transaction tr(&db);
            fb::Statement st(tr, QStringLiteral("select VCEREIGNIS_, BLINHALT_ from TBBLOBS_ where "
                                                "VCPATEREIGNISSUR_ = '%1'")
                                     .arg(holterKey));
            st.execute();
            while (st.next()) {
                const QByteArray b = st.field(1).asByteArray();
                if (st.field(0).asString() == QLatin1String("ULZEKGANAL"))
                    analysisBytes = b.size();
                pages += blobPages(b.size(), pageSize);
                stored += b;
            }
            tr.commit();
        }
        const BareBlob bare = insertBareBlob(db, 2000000, stored);
        state.counters["split_analysis_MB"] = double(analysisBytes) / 1048576.0;
        state.counters["stored_MB"] = double(stored.size()) / 1048576.0;
        stored.clear();
        state.counters["save_cpu_s"] = saveCpu;
        state.counters["save_page_writes"] = double(savePageWrites);
        state.counters["pages"] = double(pages);
        state.counters["writes_per_page"] = double(savePageWrites) / double(pages);
        state.counters["bare_blob_s"] = bare.seconds;
        state.counters["bare_blob_cpu_s"] = bare.cpu;
        state.counters["bare_blob_page_writes"] = double(bare.writes);
        state.counters["ratio_to_bare_blob"] = saveS / bare.seconds;

        // The save's packing work on its own: the values it stores packed once more, and once through libzip
        // and zlib alone as earlier versions packed them (CPU of all the threads that pack, and wall time).
        double zipCpu = 0;
        double streamingCpu = 0;
        double zipS = 0;
        double streamingS = 0;
        for (TEigenschaft* e : {u.bdSignal->Inhalt, u.bdAnalyse->Inhalt}) {
            if (!e->bKomprimiert() || e->asFileName().isEmpty())
                continue;
            const QString zip = f.folder + QStringLiteral("/zip-probe.zip");
            for (const bool streaming : {false, true}) {
                QFile::remove(zip);
                const double c = cpuSeconds();
                QElapsedTimer zipClock;
                zipClock.start();
                if (streaming)
                    ZipComponent::addFileStreaming(zip, e->asFileName(), e->nCompLevel);
                else
                    ZipComponent::addFile(zip, e->asFileName(), e->nCompLevel);
                (streaming ? streamingCpu : zipCpu) += cpuSeconds() - c;
                (streaming ? streamingS : zipS) += double(zipClock.nsecsElapsed()) / 1e9;
            }
            QFile::remove(zip);
        }
        state.counters["zip_cpu_s"] = zipCpu;
        state.counters["zip_cpu_streaming_s"] = streamingCpu;
        state.counters["zip_cpu_ratio"] = zipCpu / streamingCpu;
        state.counters["zip_s"] = zipS;
        state.counters["zip_streaming_s"] = streamingS;
        // The save less its packing (as long as packing the same values once more took) against the bare row.
        state.counters["ratio_to_bare_blob_without_packing"] = (saveS - zipS) / bare.seconds;
        const QByteArray signal = inhaltBytes(u.bdSignal->Inhalt);
        const double fileS = fileWriteSeconds(f.folder + QStringLiteral("/fsync-probe.bin"), signal);
        state.SetIterationTime(importS + analyseS + saveS);
        state.counters["signal_MB"] = double(signal.size()) / 1048576.0;
        state.counters["import_s"] = importS;
        state.counters["analysis_s"] = analyseS;
        state.counters["save_s"] = saveS;
        state.counters["save_MB_per_s"] = double(signal.size()) / 1048576.0 / saveS;
        state.counters["file_fsync_MB_per_s"] = double(signal.size()) / 1048576.0 / fileS;
        state.counters["save_rate_ratio"] = fileS / saveS;
        state.counters["above_limit_MB"] = growthMB - double(f.ext->GetnMaxMemoryStreamSize()) / 1048576.0;

        // The operation itself, on a copy of the recorder file it removes, with the program's beat
        // detectors and filters attached as a practice runs it: its analysis (beats, events, statistics
        // and HRV as the settings choose) is the one "analysis_MB" measures.
        const QString copy = f.folder + QStringLiteral("/holter24-copy.dat");
        QFile::remove(copy);
        if (!QFile::copy(recorder, copy))
            fail(QStringLiteral("cannot copy the recorder file"));
        std::array<TEKGAnalyse, 5> detectors;
        TSignalFilter rausch, basis;
        f.ext->ekgaEKGAnalyse = &detectors[0];
        f.ext->ekgaEKGAnalyseReferenz = &detectors[1];
        f.ext->ekgaPlaus1 = &detectors[2];
        f.ext->ekgaPlaus2 = &detectors[3];
        f.ext->ekgaPlaus3 = &detectors[4];
        f.ext->sfLZEKGK = &rausch;
        f.ext->sfLZEKGTP = &basis;
        t.restart();
        std::unique_ptr<TLangzeitEKG> made(
            f.ext->ErzeugeLangzeitEKG(f.patients[2].get(), holterImport(copy, false)));
        state.counters["erzeugen_s"] = double(t.nsecsElapsed()) / 1e9;
        if (!made || QFile::exists(copy))
            fail(QStringLiteral("creation failed"));
        // The analysis the creation stored (the split run above analyses in place and may store little).
        {
            fb::Transaction tr(&db);
            fb::Statement st(tr, QStringLiteral("select octet_length(BLINHALT_) from TBBLOBS_ where "
                                                "VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = 'ULZEKGANAL'")
                                     .arg(keyText(made->esPK.get())));
            st.execute();
            state.counters["analysis_MB"] = st.next() ? double(st.field(0).asInt64()) / 1048576.0 : -1.0;
            tr.commit();
        }
    }
}

// Drops a file's pages from the page cache after writing them out (no root needed), so the next read
// comes from the disk.
void dropFromPageCache(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0)
        fail(QStringLiteral("cannot open ") + file);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Seconds to read a file whole in 4 MB pieces; the bytes read in `got`.
double fileReadSeconds(const QString& file, qint64* got) {
    QElapsedTimer t;
    t.start();
    QFile r(file);
    if (!r.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + file);
    *got = 0;
    QByteArray chunk(4 << 20, Qt::Uninitialized);
    for (qint64 n; (n = r.read(chunk.data(), chunk.size())) > 0;)
        *got += n;
    return double(t.nsecsElapsed()) / 1e9;
}

// The full load of that Holter against reading its signal's bytes from a file ("rate_ratio" at least
// 0.5), measured on like terms twice: cold (the database file and the yardstick file dropped from the
// page cache, the database attached anew so the engine's own cache is empty too) and warm (both read
// from the page cache, the load repeated on the same attachment). "rate_ratio" is the warm figure; a
// server database is measured warm only (its file belongs to the server). The signal is compared with
// the recorder file ("mismatches" 0); resident memory above the blob memory limit.
void BM_Holter24hLaden(benchmark::State& state) {
    Fixture& f = fixture();
    if (holterKey.isEmpty())
        fail(QStringLiteral("BM_Holter24hErzeugen runs first"));
    QFile rec(holterRecorderFile());
    rec.open(QIODevice::ReadOnly);
    const QByteArray samples = rec.readAll();
    const QString probe = f.folder + QStringLiteral("/read-probe.bin");
    const bool cold = !f.server;
    int mismatches = 0;
    double cpu = 0;
    auto load = [&](double* seconds, double* growthMB) {
        resetPeak();
        const qint64 before = residentKB("VmRSS:");
        const double c = cpuSeconds();
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TLangzeitEKG> u(f.ext->LadeLangzeitEKG(holterKey, nullptr));
        *seconds = double(t.nsecsElapsed()) / 1e9;
        cpu = cpuSeconds() - c;
        *growthMB = double(residentKB("VmHWM:") - before) / 1024.0;
        if (!u)
            fail(QStringLiteral("load failed"));
        const QByteArray signal = inhaltBytes(u->bdSignal->Inhalt);
        if (signal.right(samples.size()) != samples)
            ++mismatches;
        return signal;
    };
    for (auto _ : state) {
        double coldS = 0, coldGrowth = 0, coldFileS = 0;
        if (cold) {
            f.ext->SetbAktiv(false);
            dropFromPageCache(f.name);
            f.ext->SetbAktiv(true);
            if (!f.ext->bAktiv)
                fail(QStringLiteral("no connection"));
            load(&coldS, &coldGrowth);
            state.counters["cold_load_cpu_s"] = cpu;
        }
        double warmS = 0, warmGrowth = 0;
        const QByteArray signal = load(&warmS, &warmGrowth);
        state.counters["load_s"] = warmS;
        state.counters["load_cpu_s"] = cpu;
        {
            QFile w(probe);
            w.open(QIODevice::WriteOnly);
            w.write(signal);
        }
        qint64 got = 0;
        if (cold) {
            dropFromPageCache(probe);
            coldFileS = fileReadSeconds(probe, &got);
        }
        const double warmFileS = fileReadSeconds(probe, &got);
        QFile::remove(probe);
        const double mb = double(signal.size()) / 1048576.0;
        state.SetIterationTime(warmS);
        state.counters["load_MB_per_s"] = mb / warmS;
        state.counters["file_read_MB_per_s"] = double(got) / 1048576.0 / warmFileS;
        state.counters["rate_ratio"] = warmFileS / warmS;
        if (cold) {
            state.counters["cold_load_MB_per_s"] = mb / coldS;
            state.counters["cold_file_read_MB_per_s"] = double(got) / 1048576.0 / coldFileS;
            state.counters["cold_rate_ratio"] = coldFileS / coldS;
        }
        state.counters["above_limit_MB"] =
            std::max(warmGrowth, coldGrowth) - double(f.ext->GetnMaxMemoryStreamSize()) / 1048576.0;
    }
    state.counters["mismatches"] = mismatches;
}

// The transfer of a 24-hour Holter whose signal is a raw-data file into a destination database and its
// raw-data folder, against a plain copy of the file with fsync ("copy_ratio" at least 0.8); the file
// in the destination compared ("mismatches" 0).
void BM_Holter24hTransfer(benchmark::State& state) {
    Fixture& f = fixture();
    const QString raw = f.folder + QStringLiteral("/RAW/");
    const QString destRaw = f.folder + QStringLiteral("/ZENTRAL/");
    QDir().mkpath(raw);
    QDir().mkpath(destRaw);
    f.ext->SetasRawFilePath(raw);
    const QString destName = f.folder + QStringLiteral("/storage-bench-holter-dest.cdb");
    QFile::remove(destName);
    if (!QFile::copy(templateDatabase(), destName))
        fail(QStringLiteral("cannot copy the database"));
    QFile::setPermissions(destName, QFile::ReadOwner | QFile::WriteOwner);
    {
        fb::Attachment a;
        a.setDatabaseName(destName);
        applyLogin(a, {QStringLiteral("EKG"), f.password, QString()});
        a.setForcedWrites(true);
    }
    f.ext->SetbDestAktiv(false);
    f.ext->bMiniMerge = true;
    f.ext->ibpDestProtocol = Local;
    f.ext->asDestDBFile = destName;
    f.ext->asDestRawFilePath = destRaw;
    int mismatches = 0;
    int n = 0;
    for (auto _ : state) {
        const QString copy = f.folder + QStringLiteral("/holter24-copy.dat");
        QFile::remove(copy);
        if (!QFile::copy(holterRecorderFile(), copy))
            fail(QStringLiteral("cannot copy the recorder file"));
        // The patient as a host holds it (read in full): the transfer finds or copies it by its data.
        TPatient p(f.ext->awTyp, f.ext->GetdmPat(), false);
        p.esPK->vWert = QStringLiteral("BP%1").arg(3 + n);
        if (!p.ReadFromDB(&f.ext->GetdmPat()->ibdbZelkova, nullptr))
            fail(QStringLiteral("patient not read"));
        std::unique_ptr<TLangzeitEKG> made(f.ext->ErzeugeLangzeitEKG(&p, holterImport(copy, true)));
        if (!made || QFile::exists(copy))
            fail(QStringLiteral("creation failed"));
        const QString name = made->bdSignal->Inhalt->asRawFileName;
        std::unique_ptr<TLangzeitEKG> u(f.ext->LadeLangzeitEKG(keyText(made->esPK.get()), nullptr));
        made.reset();
        QElapsedTimer t;
        t.start();
        const QString destKey = f.ext->SpeichereDestUntersuchung(u.get(), &p, 0);
        const double transferS = double(t.nsecsElapsed()) / 1e9;
        if (destKey.isEmpty())
            fail(QStringLiteral("transfer failed: ") + (f.boxes.count() ? f.boxes.last().text : QString()));
        QFile a(raw + name), b(destRaw + name);
        a.open(QIODevice::ReadOnly);
        b.open(QIODevice::ReadOnly);
        if (a.size() != b.size() || a.readAll() != b.readAll())
            ++mismatches;
        const qint64 size = a.size();
        a.close();
        b.close();
        // The plain copy with fsync of the same file.
        const QString plain = f.folder + QStringLiteral("/plain-copy.bin");
        t.restart();
        {
            QFile in(raw + name);
            in.open(QIODevice::ReadOnly);
            const int fd = ::open(QFile::encodeName(plain).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            while (!in.atEnd()) {
                const QByteArray chunk = in.read(4 << 20);
                if (::write(fd, chunk.constData(), size_t(chunk.size())) != chunk.size())
                    fail(QStringLiteral("plain copy failed"));
            }
            ::fsync(fd);
            ::close(fd);
        }
        const double plainS = double(t.nsecsElapsed()) / 1e9;
        QFile::remove(plain);
        state.SetIterationTime(transferS);
        state.counters["file_MB"] = double(size) / 1048576.0;
        state.counters["transfer_s"] = transferS;
        state.counters["plain_copy_s"] = plainS;
        state.counters["copy_ratio"] = plainS / transferS;
        ++n;
    }
    state.counters["mismatches"] = mismatches;
}

// A findings edit of the 24-hour Holter: the examination loaded once, its findings author changed and
// written back through the update operation beside its unchanged signal and analysis (time per update;
// "mismatches": an author not stored as written).
void BM_Holter24hBefundAendern(benchmark::State& state) {
    Fixture& f = fixture();
    if (holterKey.isEmpty())
        fail(QStringLiteral("BM_Holter24hErzeugen runs first"));
    std::unique_ptr<TLangzeitEKG> u(f.ext->LadeLangzeitEKG(holterKey, nullptr));
    if (!u)
        fail(QStringLiteral("load failed"));
    int n = 0;
    int failures = 0;
    for (auto _ : state) {
        u->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Bench %1").arg(n);
        QElapsedTimer t;
        t.start();
        if (!f.ext->UpdateLangzeitEKG(u.get()))
            ++failures;
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        ++n;
    }
    std::unique_ptr<TLangzeitEKG> back(f.ext->LadeLangzeitEKG(holterKey, nullptr));
    if (!back || back->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString() !=
                     QStringLiteral("Bench %1").arg(n - 1))
        ++failures;
    state.counters["mismatches"] = failures;
}

BENCHMARK(BM_Holter24hErzeugen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Holter24hLaden)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Holter24hBefundAendern)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Holter24hTransfer)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
#endif

// Training sessions saved one after another, each committed in the store transaction; beside it the
// engine's floor for the bytes: the session's ECG alone as one row with a blob, committed
// ("bare_blob_ms"), and the write calls per save ("writes", embedded: one synchronous page each).
void BM_RehaTrainingSave(benchmark::State& state) {
    Fixture& f = fixture();
    quint32 seed = 900000;
    double seconds = 0;
    double blobSeconds = 0;
    qint64 writes = 0;
    qint64 savePageWrites = 0;
    qint64 blobPageWrites = 0;
    fb::Attachment& db = f.ext->GetdmPat()->ibdbZelkova;
    StepWrites steps(*f.ext, db);
    int n = 0;
    for (auto _ : state) {
        auto u = f.session(seed, wallClock(QDate(2021, 4, int(seed % 28) + 1), QTime(9, 0)));
        TPatient* p = f.patients[seed % f.patients.size()].get();
        ++seed;
        const qint64 w = writeCalls();
        const qint64 pw = pageWrites(db);
        steps.watch();
        QElapsedTimer t;
        t.start();
        const QString key = f.ext->SpeichereUntersuchung(u.get(), p, nullptr);
        const double s = double(t.nsecsElapsed()) / 1e9;
        steps.finish();
        writes += writeCalls() - w;
        savePageWrites += pageWrites(db) - pw;
        if (key.isEmpty())
            fail(QStringLiteral("session save failed: ") + f.boxes.last().text);
        {
            QByteArray bytes = pattern(1024 * 1024, seed);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            const qint64 bw = pageWrites(db);
            t.restart();
            fb::Transaction tr(&f.ext->GetdmPat()->ibdbZelkova);
            fb::Statement st(&f.ext->GetdmPat()->ibdbZelkova, &tr);
            st.setSql(QStringLiteral("insert into BENCHBLOB (ID, B) values (:ID, :B)"));
            tr.start();
            st.param(QStringLiteral("ID")).setValue(int(seed));
            st.param(QStringLiteral("B")).setBlobFromDevice(buffer);
            st.execute();
            tr.commit();
            blobSeconds += double(t.nsecsElapsed()) / 1e9;
            blobPageWrites += pageWrites(db) - bw;
        }
        seconds += s;
        ++n;
        state.SetIterationTime(s);
    }
    state.counters["saves_per_s"] = n / seconds;
    state.counters["bare_blob_ms"] = 1000.0 * blobSeconds / n;
    state.counters["ratio_to_bare_blob"] = seconds / blobSeconds;
    state.counters["writes"] = double(writes) / n;
    state.counters["save_page_writes"] = double(savePageWrites) / n;
    state.counters["bare_blob_page_writes"] = double(blobPageWrites) / n;
    state.counters["page_size"] = fb::DatabaseInfo(f.ext->GetdmPat()->ibdbZelkova).pageSize();
    steps.print("RehaTraining", n);
}
BENCHMARK(BM_RehaTrainingSave)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The evaluation of one patient's period of 40 sessions (stored once, not timed), created with the
// period form; memory-only, so every creation finds the same sessions and leaves no row.
void BM_RehaAuswertung40(benchmark::State& state) {
    Fixture& f = fixture();
    TPatient* p = f.patients.back().get();
    const QString patSur = p->esPK->vWert.toString();
    for (int i = 0; i < 40; ++i) {
        auto u = f.session(quint32(700000 + i), wallClock(QDate(2021, 5, 1 + i % 30), QTime(8 + i / 30, 0)));
        if (f.ext->SpeichereUntersuchung(u.get(), p, nullptr).isEmpty())
            fail(QStringLiteral("session save failed: ") + f.boxes.last().text);
    }
    const TDateTime von = toTDateTime(QDate(2021, 5, 1));
    const TDateTime bis = toTDateTime(QDate(2021, 5, 31));
    int sessions = -1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TRTAuswertung> rta(f.ext->ErzeugeRehaAuswertung(
            QStringLiteral("Patient"), patSur, von, bis, QStringLiteral("'TRBFKL'"), true, false));
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!rta)
            fail(QStringLiteral("evaluation failed: ") + f.boxes.last().text);
        TEigenschaft* e = rta->RTADat->EsName(QStringLiteral("Inhalt"));
        e->stAkt->seek(0);
        const QByteArray head = e->stAkt->read(12);
        sessions = head.size() == 12 ? qFromLittleEndian<qint32>(head.constData() + 8) : -1;
    }
    state.counters["sessions"] = sessions;
}
BENCHMARK(BM_RehaAuswertung40)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    finish();
    return 0;
}
