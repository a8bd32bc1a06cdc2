// Long-term ECGs killed (SIGKILL) in the middle by the crash-test program storage_crash_holter:
// - the creation from a recorder file, after every line it prints (import, analysis and save progress,
//   the commit): the recorder file is still there unless the examination is stored whole, and no part
//   of an examination is ever stored;
// - the transfer, between the raw-data file's copy and the destination's commit: nothing in the
//   destination database and the source unmarked; the transfer repeated succeeds with one examination
//   and one file in the destination.
#include <gtest/gtest.h>

#include "db/edcblob.h"
#include "db/edcEigenschaft.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "holter/LZEKGImportDaten.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "Wfdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <cstdlib>
#include <functional>
#include <sys/time.h>
#include <unistd.h>

using namespace orv;
using namespace orv::test;

namespace {

const QString kPassword = QStringLiteral("pw");
const QString kProgram = QStringLiteral(ORV_CRASH_HOLTER);

std::string mitdbFolder() {
    const char* env = std::getenv("ORV_DATA_DIR");
    return std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
}

// The first seconds of record 101, both channels interleaved, 2 bytes a sample.
QByteArray recorderBytes(int seconds) {
    const ekgeval::WfdbHeader h = ekgeval::readHeader(mitdbFolder(), "101");
    const std::vector<int> a = ekgeval::readSignal(mitdbFolder(), h, 0);
    const std::vector<int> b = ekgeval::readSignal(mitdbFolder(), h, 1);
    const int frames = seconds * 360;
    QByteArray out(frames * 4, '\0');
    for (int i = 0; i < frames; ++i) {
        qToLittleEndian<qint16>(qint16(a[size_t(i)]), out.data() + i * 4);
        qToLittleEndian<qint16>(qint16(b[size_t(i)]), out.data() + i * 4 + 2);
    }
    return out;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The files of a raw-data folder but its marker, which names the databases the folder serves.
QStringList rawFiles(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.removeAll(rawfolder::markerName());
    return names;
}

// The run ended with the key of a stored examination.
bool stored(const SteppedRun& r) {
    return !r.lines.isEmpty() && r.lines.last().startsWith(QStringLiteral("key ")) &&
           r.lines.last() != QStringLiteral("key -");
}

class HolterKill : public StorageTest {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(QString::fromStdString(mitdbFolder() + "/101.hea")))
            GTEST_SKIP() << "no " << mitdbFolder();
        StorageTest::SetUp();
        if (HasFatalFailure())
            return;
        raw_ = dir_.filePath(QStringLiteral("RAW")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(raw_));
        ext_->SetasRawFilePath(raw_);
        ext_->awTyp = awEKG;
    }

    qint64 holters() const {
        return count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCEREIGNIS_ = 'ULZEKG'"));
    }

    QString raw_;
};

TEST_F(HolterKill, CreationKilledKeepsTheRecordingOrStoresItWhole) {
    const QString recorder = dir_.filePath(QStringLiteral("rekorder.dat"));
    const QByteArray bytes = recorderBytes(120);
    const QStringList args = {
        QStringLiteral("create"), name_, QStringLiteral("EKG"), kPassword, raw_, recorder};

    ASSERT_TRUE(writeFile(recorder, bytes));
    const SteppedRun whole = runStepped(kProgram, args, -1);
    ASSERT_FALSE(whole.lines.isEmpty()) << whole.errors.toStdString();
    ASSERT_TRUE(stored(whole)) << whole.lines.join(' ').toStdString();
    ASSERT_TRUE(whole.lines.contains(QStringLiteral("committed")));
    EXPECT_FALSE(QFile::exists(recorder));
    qint64 before = 1;
    ASSERT_EQ(holters(), before);

    for (int k = 0; k < whole.lines.size(); ++k) {
        SCOPED_TRACE(testing::Message()
                     << "killed after line " << k << " " << whole.lines.at(k).toStdString());
        ASSERT_TRUE(writeFile(recorder, bytes));
        const SteppedRun r = runStepped(kProgram, args, k);
        ASSERT_TRUE(r.killed) << r.errors.toStdString();
        // Stored whole from the commit on (the line comes at the pump after it), nothing of it before.
        const qint64 now = holters();
        EXPECT_TRUE(now == before || now == before + 1) << now;
        if (r.lines.contains(QStringLiteral("committed"))) {
            EXPECT_EQ(now, before + 1);
        }
        EXPECT_EQ(allExaminationRows(), now * (1 + 5 + 5));
        // The recording is never gone without its stored examination.
        EXPECT_TRUE(now == before + 1 || fileBytes(recorder) == bytes);
        before = now;
    }
}

// In raw-file mode the samples are copied into the raw folder before the examination is committed. A
// creation killed in between leaves a copy that nothing refers to: the next start removes it, and never
// a copy a stored examination refers to (also when the kill came between the commit and the removal of
// the copy's unfinished mark).
TEST_F(HolterKill, CreationInRawModeKilledLeavesNoCopyBehindAfterTheNextStart) {
    const QString recorder = dir_.filePath(QStringLiteral("rekorder.dat"));
    const QByteArray bytes = recorderBytes(60);
    const QStringList args = {
        QStringLiteral("create-raw"), name_, QStringLiteral("EKG"), kPassword, raw_, recorder};
    // The raw files the stored examinations refer to, by the reference records of their signals.
    auto referenziert = [this] {
        QStringList names;
        auto db = attachAs(name_, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(db.get());
        fb::Statement st(tr,
                         QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCEREIGNIS_ = 'ULZEKGSIGNAL'"));
        st.execute();
        while (st.next()) {
            const QByteArray b = st.field(0).asByteArray();
            if (isRawFileReference(b))
                names << QString::fromLatin1(b.mid(19, b.indexOf('\0', 19) - 19));
        }
        names.sort();
        return names;
    };
    auto imOrdner = [this] {
        QStringList names = rawFiles(raw_);
        names.sort();
        return names;
    };

    ASSERT_TRUE(writeFile(recorder, bytes));
    const SteppedRun whole = runStepped(kProgram, args, -1);
    ASSERT_TRUE(stored(whole)) << whole.lines.join(' ').toStdString() << whole.errors.toStdString();
    ASSERT_EQ(referenziert().size(), 1);
    EXPECT_EQ(imOrdner(), referenziert());

    int abgebrochen = 0;
    for (int k = 0; k < whole.lines.size(); ++k) {
        SCOPED_TRACE(testing::Message()
                     << "killed after line " << k << " " << whole.lines.at(k).toStdString());
        ASSERT_TRUE(writeFile(recorder, bytes));
        const SteppedRun r = runStepped(kProgram, args, k);
        ASSERT_TRUE(r.killed) << r.errors.toStdString();
        // The lines of this run, which may differ from the whole run's in the number of progress reports.
        SCOPED_TRACE(testing::Message() << "this run: " << r.lines.join(QLatin1Char('|')).toStdString());
        if (imOrdner() != referenziert())
            ++abgebrochen;
        // The next start.
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        ext_->SetbAktiv(false);
        EXPECT_EQ(imOrdner(), referenziert());
        EXPECT_EQ(qint64(referenziert().size()), holters());
    }
    // Some kills did leave a copy behind (or the test would show nothing).
    EXPECT_GT(abgebrochen, 0);
}

// The program started stepwise and left waiting, alive, after the line `stopAfter`, or after the first
// line `stopAt` accepts.
class PausedRun {
public:
    PausedRun(const QString& program, const QStringList& arguments, int stopAfter)
        : PausedRun(program, arguments,
                    [lines = 0, stopAfter](const QString&) mutable { return lines++ == stopAfter; }) {}
    PausedRun(const QString& program, const QStringList& arguments,
              const std::function<bool(const QString&)>& stopAt) {
        p_.setProgram(program);
        p_.setArguments(QStringList{QStringLiteral("--step")} + arguments);
        p_.start();
        QByteArray pending;
        while (p_.waitForReadyRead(60000)) {
            pending += p_.readAllStandardOutput();
            for (qsizetype n = pending.indexOf('\n'); n >= 0; n = pending.indexOf('\n')) {
                const QString line = QString::fromLocal8Bit(pending.left(n));
                pending.remove(0, n + 1);
                if (stopAt(line)) {
                    reached_ = true;
                    return;
                }
                p_.write("\n");
            }
        }
    }
    ~PausedRun() { kill(); }
    bool reached() const { return reached_; }
    void kill() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(60000);
        }
    }

private:
    QProcess p_;
    bool reached_ = false;
};

// A creation killed in its import, analysis or save leaves its temporary files behind (the unpacked
// signal, the archive packed from it). The next start of a component removes them, and never the files
// of a creation still running beside it (a host of the same user).
TEST_F(HolterKill, TemporaryFilesOfAKilledCreationGoAtTheNextStartThoseOfALiveOneStay) {
    const QString temp = dir_.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp)); // the child's and ours
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("TMPDIR", value); }
    } restore{oldTemp};
    const QString folder = temp + QStringLiteral("/orvelle-%1").arg(::geteuid());
    const QString otherName = dir_.filePath(QStringLiteral("other.cdb"));
    ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, otherName));
    TExtDBKomplett other;
    configureComponent(other, otherName, QStringLiteral("EKG"), kPassword);
    auto leftovers = [&folder] {
        QStringList names = QDir(folder).entryList(
            {QStringLiteral("EDB*"), QStringLiteral("EDZ*"), QStringLiteral("UZP*")}, QDir::Files);
        names.sort();
        return names;
    };
    // Archives are written by name before they can be held; one of the last minutes is spared.
    auto age = [&folder, &leftovers] {
        const timeval hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        for (const QString& name : leftovers())
            ::utimes(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), hourAgo);
    };
    auto start = [&other] {
        other.SetbAktiv(true);
        EXPECT_TRUE(other.bAktiv);
        other.SetbAktiv(false);
    };

    const QString recorder = dir_.filePath(QStringLiteral("rekorder.dat"));
    const QByteArray bytes = recorderBytes(60);
    const QStringList args = {
        QStringLiteral("create"), name_, QStringLiteral("EKG"), kPassword, raw_, recorder};
    ASSERT_TRUE(writeFile(recorder, bytes));
    const SteppedRun whole = runStepped(kProgram, args, -1);
    ASSERT_TRUE(stored(whole)) << whole.lines.join(' ').toStdString() << whole.errors.toStdString();
    start();
    ASSERT_EQ(leftovers(), QStringList());

    int withFiles = 0;
    for (int k = 0; k < whole.lines.size(); ++k) {
        SCOPED_TRACE(testing::Message()
                     << "stopped after line " << k << " " << whole.lines.at(k).toStdString());
        ASSERT_TRUE(writeFile(recorder, bytes));
        PausedRun run(kProgram, args, k);
        ASSERT_TRUE(run.reached());
        age();
        const QStringList held = leftovers();
        start(); // a host starting beside the live creation
        EXPECT_EQ(leftovers(), held);
        run.kill();
        age();
        start();
        EXPECT_EQ(leftovers(), QStringList());
        if (!held.isEmpty())
            ++withFiles;
    }
    // Some steps did hold files (or the test would show nothing).
    EXPECT_GT(withFiles, 0);
}

// The raw folder is a workstation setting: a workstation that works on two databases keeps the copies of
// both in one folder. The start on one database leaves the other's copies alone: one committed there by a
// creation killed before it removed the copy's mark (at its own database's start it loses just its
// mark), and one left uncommitted (it goes at its own database's start).
TEST_F(HolterKill, RawCopyOfOneDatabaseIsLeftToItByTheStartOfAnotherOnTheSameFolder) {
    const QString otherName = dir_.filePath(QStringLiteral("andere.cdb"));
    ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, otherName));
    TExtDBKomplett other;
    configureComponent(other, otherName, QStringLiteral("EKG"), kPassword);
    other.SetasRawFilePath(raw_);
    auto start = [](TExtDB& ext) {
        ext.SetbAktiv(true);
        EXPECT_TRUE(ext.bAktiv);
        ext.SetbAktiv(false);
    };
    auto copies = [this] { return QDir(raw_).entryList({QStringLiteral("*.LZE")}, QDir::Files); };
    const QString recorder = dir_.filePath(QStringLiteral("rekorder.dat"));
    const QByteArray bytes = recorderBytes(60);
    const QStringList args = {
        QStringLiteral("create-raw"), name_, QStringLiteral("EKG"), kPassword, raw_, recorder};
    start(other);

    const struct {
        const char* killedAfter; // the first line beginning so
        bool committed;
    } cases[] = {
        {"committed", true}, {"progress", false}, // the analysis of the copy
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.killedAfter);
        ASSERT_TRUE(writeFile(recorder, bytes));
        const QStringList before = copies();
        const qint64 stored = holters();
        {
            PausedRun run(kProgram, args, [&c](const QString& line) {
                return line.startsWith(QLatin1String(c.killedAfter));
            });
            ASSERT_TRUE(run.reached());
        }
        QStringList made = copies();
        for (const QString& name : before)
            made.removeOne(name);
        ASSERT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
        const QString copy = raw_ + made.first();
        const QString mark = copy + QStringLiteral(".unfinished");
        ASSERT_TRUE(QFileInfo::exists(mark));
        ASSERT_EQ(holters(), c.committed ? stored + 1 : stored);

        start(other);
        EXPECT_TRUE(QFileInfo::exists(copy)) << "after the other database's start";
        EXPECT_TRUE(QFileInfo::exists(mark)) << "after the other database's start";
        start(*ext_);
        EXPECT_EQ(QFileInfo::exists(copy), c.committed) << "after its own database's start";
        EXPECT_FALSE(QFileInfo::exists(mark)) << "after its own database's start";
    }
}

// Killed after its file step, before the destination's commit: nothing in the destination, the file
// made for it marked. Repeated, the copy gets a file of its own; the destination's next start removes
// what the killed run left, in another folder as in the folder the source uses too, and the source's
// recording stays.
TEST_F(HolterKill, TransferKilledBeforeTheDestinationCommitIsRepeatedWhole) {
    exec({QStringLiteral("update TBPATIENT_ set VCEXTID_ = 'F1' where VCSURROGAT_ = 'PAT1'")});
    const QString destName = dir_.filePath(QStringLiteral("dest.cdb"));
    const QString zentral = dir_.filePath(QStringLiteral("ZENTRAL")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(zentral));

    // A Holter whose signal is a raw-data file.
    TLZEKGImportDaten d;
    d.asFileName = dir_.filePath(QStringLiteral("rekorder.dat"));
    ASSERT_TRUE(writeFile(d.asFileName, recorderBytes(30)));
    d.nKanaele = 2;
    d.nBytesProPunkt = 2;
    d.nAbtastRate = 360;
    d.bRohdatenFile = true;
    ext_->SetbAktiv(true);
    auto pat = patient();
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(u);
    const QString key = keyText(u->esPK.get());
    const QString name = u->bdSignal->Inhalt->asRawFileName;
    const QByteArray raw = fileBytes(raw_ + name);
    ASSERT_FALSE(raw.isEmpty());
    u.reset();
    ext_->SetbAktiv(false);

    auto destCount = [&destName](const QString& sql) {
        auto db = attachAs(destName, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        return st.next() ? st.field(0).asInt64() : -1;
    };
    auto destRawName = [&destName] {
        auto db = attachAs(destName, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(db.get());
        fb::Statement st(tr,
                         QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCEREIGNIS_ = 'ULZEKGSIGNAL'"));
        st.execute();
        const QByteArray ref = st.next() ? st.field(0).asByteArray().mid(19) : QByteArray();
        return QString::fromLatin1(ref.left(ref.indexOf('\0')));
    };
    auto status = [this, &key] {
        return one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    };

    int at = -1;
    for (const QString& destRaw : {zentral, raw_}) {
        SCOPED_TRACE(destRaw.toStdString());
        // From a destination without the examination.
        QFile::remove(destName);
        ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, destName));
        // The administrator's step: the destination's folder marked for it.
        rawfolder::addDatabase(destRaw, schema::establishDatabaseIdentity(
                                            *attachAs(destName, QStringLiteral("EKG"), kPassword)));
        exec({QStringLiteral("update TBPATEREIGNIS_ set vcStatus_ = 'I' where VCSURROGAT_ = '%1'").arg(key)});
        const QStringList args = {QStringLiteral("transfer"),
                                  name_,
                                  QStringLiteral("EKG"),
                                  kPassword,
                                  raw_,
                                  destName,
                                  destRaw,
                                  key};
        if (at < 0) {
            const QStringList vorher = rawFiles(destRaw);
            const SteppedRun whole = runStepped(kProgram, args, -1);
            at = int(whole.lines.indexOf(QStringLiteral("creators")));
            ASSERT_GE(at, 0) << whole.lines.join(' ').toStdString() << whole.errors.toStdString();
            for (const QString& f : rawFiles(destRaw)) {
                if (!vorher.contains(f)) {
                    ASSERT_TRUE(QFile::remove(destRaw + f));
                }
            }
            QFile::remove(destName);
            ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, destName));
            rawfolder::addDatabase(destRaw, schema::establishDatabaseIdentity(
                                                *attachAs(destName, QStringLiteral("EKG"), kPassword)));
            exec({QStringLiteral("update TBPATEREIGNIS_ set vcStatus_ = 'I' where VCSURROGAT_ = '%1'")
                      .arg(key)});
        }
        const QStringList before = rawFiles(destRaw);

        const SteppedRun r = runStepped(kProgram, args, at);
        ASSERT_TRUE(r.killed);
        EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 0);
        EXPECT_NE(status(), QStringLiteral("A"));
        // Made, flushed and marked as unfinished for the destination, waiting for the commit.
        QStringList left = rawFiles(destRaw);
        for (const QString& f : before)
            left.removeOne(f);
        ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
        EXPECT_EQ(left.at(1), left.at(0) + QStringLiteral(".unfinished"));
        EXPECT_EQ(fileBytes(destRaw + left.at(0)), raw);

        const SteppedRun again = runStepped(kProgram, args, -1);
        ASSERT_FALSE(again.lines.isEmpty());
        EXPECT_TRUE(stored(again)) << again.lines.join(' ').toStdString();
        EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 1);
        EXPECT_EQ(status(), QStringLiteral("A"));
        const QString copy = destRawName();
        EXPECT_NE(copy, left.at(0));
        EXPECT_NE(copy, name);
        EXPECT_EQ(fileBytes(destRaw + copy), raw);

        // The source's start leaves the destination's leftover alone, the destination's removes it.
        ext_->SetbAktiv(true);
        ext_->SetbAktiv(false);
        EXPECT_TRUE(QFileInfo::exists(destRaw + left.at(0)));
        TExtDBKomplett zielArbeitsplatz;
        configureComponent(zielArbeitsplatz, destName, QStringLiteral("EKG"), kPassword);
        zielArbeitsplatz.SetasRawFilePath(destRaw);
        zielArbeitsplatz.SetbAktiv(true);
        EXPECT_TRUE(zielArbeitsplatz.bAktiv);
        zielArbeitsplatz.SetbAktiv(false);
        QStringList expected = before;
        expected << copy;
        expected.sort();
        QStringList now = rawFiles(destRaw);
        now.sort();
        EXPECT_EQ(now, expected);
        EXPECT_EQ(fileBytes(destRaw + copy), raw);
        EXPECT_EQ(fileBytes(raw_ + name), raw);
    }
}

} // namespace
