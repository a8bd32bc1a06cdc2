// Long-term ECG examinations through the complete component on fresh embedded databases: created from
// recorder files cut from MIT-BIH record 100 (raw 16-bit samples, two channels), saved, loaded in full
// and parameters-only, updated, and transferred with the raw-data file of their signal.
#include <gtest/gtest.h>

#include "db/edcblob.h"
#include "db/edcEigenschaft.h"
#include "db/eddmPatient.h"
#include "db/RawFolder.h"
#include "db/SchemaScripts.h"
#include "ecg/EKGAnal.h"
#include "ecg/SignalFilter.h"
#include "fb/Attachment.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "holter/LZEKGImportDaten.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "records/edcPatient.h"
#include "tests/support/RestoreOverPath.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "Wfdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QUuid>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>

using namespace orv;
using namespace orv::test;

namespace langzeitekgtest {
namespace {

const QString kPassword = QStringLiteral("pw");
constexpr int kRate = 360;

std::string mitdbFolder() {
    const char* env = std::getenv("ORV_DATA_DIR");
    return std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
}

// The first seconds of record 100, both channels interleaved, 2 bytes a sample (little-endian).
QByteArray recorderBytes(int seconds) {
    static const std::vector<std::vector<int>> kanaele = [] {
        const ekgeval::WfdbHeader h = ekgeval::readHeader(mitdbFolder(), "100");
        return std::vector<std::vector<int>>{ekgeval::readSignal(mitdbFolder(), h, 0),
                                             ekgeval::readSignal(mitdbFolder(), h, 1)};
    }();
    const int frames = seconds * kRate;
    QByteArray out(frames * 2 * 2, '\0');
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            qToLittleEndian<qint16>(qint16(kanaele[size_t(c)][size_t(i)]), out.data() + (i * 2 + c) * 2);
    return out;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Collects Qt's warnings of writes into devices opened read-only while it lives.
class WarningsCaught {
public:
    WarningsCaught() {
        caught_.clear();
        previous_ =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& m) {
                if (m.contains(QLatin1String("ReadOnly device")))
                    caught_ << m;
                else if (previous_)
                    previous_(type, ctx, m);
            });
    }
    ~WarningsCaught() { qInstallMessageHandler(previous_); }
    QStringList caught() const { return caught_; }

private:
    static inline QStringList caught_;
    static inline QtMessageHandler previous_ = nullptr;
};

class Holter : public StorageTest {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(QString::fromStdString(mitdbFolder() + "/100.hea")))
            GTEST_SKIP() << "no " << mitdbFolder();
        StorageTest::SetUp();
        if (HasFatalFailure())
            return;
        raw_ = dir_.filePath(QStringLiteral("RAW")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(raw_));
        ext_->SetasRawFilePath(raw_);
        ext_->bLZEKGStatOrgSave = true;
        ext_->bLZEKGEStatOrgSave = true;
        ext_->bLZEKGCKSave = true;
        ext_->bLZEKGKanInvSave = true;
        ext_->bLZEKGAIVR = true;
        ext_->awTyp = awEKG;
        // The import analyses what it stored: detectors and filters as a Holter workstation has them.
        // The recordings here last seconds, too short for the HRV step (its calculator would say so in a
        // box): the start runs every step but that one.
        ext_->ekgaEKGAnalyse = &detA_;
        ext_->ekgaEKGAnalyseReferenz = &detR_;
        ext_->sfLZEKGK = &rausch_;
        ext_->sfLZEKGTP = &basis_;
        {
            Registry reg(RegRoot::LocalMachine);
            ASSERT_TRUE(reg.openKey(lzekg_keys::kAnalyse, true));
            reg.writeInteger(QStringLiteral("lsStartAnalyse"), 3);
        }
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
    }
    // A creation in raw-file mode that must be refused before anything is stored: one box holding
    // `text`, no examination row, the recorder file untouched.
    void expectRawFileCreationRefused(TPatient* pat, const TLZEKGImportDaten& d, const QString& text) {
        const QByteArray before = fileBytes(d.asFileName);
        boxes_.clear();
        EXPECT_EQ(ext_->ErzeugeLangzeitEKG(pat, d), nullptr);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(text)) << boxes_.last().text.toStdString();
        EXPECT_EQ(allExaminationRows(), 0);
        EXPECT_EQ(fileBytes(d.asFileName), before);
    }

    TEKGAnalyse detA_, detR_;
    TSignalFilter rausch_, basis_;

    // A recorder file of the given length and the import block for it.
    TLZEKGImportDaten recording(int seconds = 20, const QString& name = QStringLiteral("rekorder.dat")) {
        TLZEKGImportDaten d;
        d.asFileName = dir_.filePath(name);
        writeFile(d.asFileName, recorderBytes(seconds));
        d.asGeraet = QStringLiteral("Rekorder 3");
        d.nRekorderTyp = 2;
        d.dtBeginn = toTDateTime(wallClock(QDate(2024, 3, 4), QTime(9, 30)));
        d.nKanaele = 2;
        d.nBytesProPunkt = 2;
        d.nAbtastRate = kRate;
        d.dMVPerDigit = 0.005;
        d.nPatEvents = {kRate * 5};
        d.nAnalyseKanal = 1;
        d.nReferenzKanal = 2;
        d.nTachykardieSchlaege = 4;
        d.nBradykardieSchlaege = 4;
        d.nTachykardieHF = 120;
        d.nBradykardieHF = 40;
        d.nVTachHFWert = 100;
        d.nSTachHF = 100;
        d.dPause1 = 2.0;
        d.dPause2 = 2.5;
        d.dPause3 = 3.0;
        d.dVVorzeit = 20;
        d.dSVorzeit = 25;
        d.asMedikation = QStringLiteral("Bisoprolol");
        d.asIndikation = QStringLiteral("Palpitationen");
        d.asArzt = QStringLiteral("Dr. Ärztin");
        return d;
    }

    // Every row of the stored Holter examinations.
    qint64 holterRows() const {
        return count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCEREIGNIS_ = 'ULZEKG'"));
    }

    QString raw_;
};

// ---------------------------------------------------------------------------------------------------
// Creation

// The argument table: the end index from the samples left out (its sign carried), the heart-rate
// source, the short or long raw header, event texts or none, import into the database or into a
// raw-data file. Every creation stores the examination, removes the recorder file and copies all five
// flags.
TEST_F(Holter, CreationStoresTheRecordingAndRemovesTheRecorderFile) {
    struct Case {
        int nEndeAuslassen;
        int nMinMaxHFQuelle;
        int nMedZeiten;
        bool bTexte;
        bool bEvents;
        bool bRohdatenFile;
        int nAbzug; // samples off the end
        int nHeaderVersion;
    } cases[] = {
        {0, 0, -1, false, true, false, 0, 1},
        {500, 1, 0, true, true, false, 500, 2},
        {-500, 2, 0, true, true, true, 0, 2}, // the whole recording
        {0, 2, -1, false, false, true, 0, 1},
    };
    auto pat = patient();
    int stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nEndeAuslassen << "/" << c.nMinMaxHFQuelle << "/" << c.nMedZeiten
                                        << "/" << c.bTexte << "/" << c.bRohdatenFile);
        TLZEKGImportDaten d = recording();
        d.nEndeAuslassen = c.nEndeAuslassen;
        d.nMinMaxHFQuelle = c.nMinMaxHFQuelle;
        d.nMedZeiten = c.nMedZeiten;
        d.bRohdatenFile = c.bRohdatenFile;
        d.bPatEventTexte = c.bTexte;
        if (c.bTexte)
            d.slPatEventTexte = {QStringLiteral("Schwindel")};
        if (!c.bEvents)
            d.nPatEvents.clear();
        const QByteArray samples = fileBytes(d.asFileName);
        boxes_.clear();
        std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
        ASSERT_TRUE(u);
        EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        // The recording was analysed before it was stored: beats and the statistics over them.
        EXPECT_GT(u->ekgklHauptKomplexe->Count(), 10);
        ASSERT_FALSE(u->pStatistik.empty());
        EXPECT_GT(u->pStatistik[0].nSchlaege, 10); // the beats inside the analysed range
        EXPECT_LE(u->pStatistik[0].nSchlaege, u->ekgklHauptKomplexe->Count());
        const QString key = keyText(u->esPK.get());
        EXPECT_NE(key, QStringLiteral("NEWSUR"));
        EXPECT_EQ(holterRows(), ++stored);
        EXPECT_EQ(rowsOfExamination(key), 1 + 5 + 5);
        EXPECT_FALSE(QFile::exists(d.asFileName));
        // Samples per channel: the byte count the import took (raw header and samples) over both
        // channels of two bytes.
        const int nProKanal = (u->RohHeaderV1.nDatenOffset + int(samples.size())) / 2 / 2;
        EXPECT_EQ(u->GetnEndeIndex(), nProKanal - 1 - c.nAbzug);
        EXPECT_EQ(u->AnalyseHeaderV4.nLimitEnde < 0, c.nEndeAuslassen < 0);
        EXPECT_EQ(u->RohHeaderV2.nVersion, c.nHeaderVersion);
        if (c.nMinMaxHFQuelle != 0) {
            EXPECT_EQ(u->bEKGEMinMaxHFAusTrend, c.nMinMaxHFQuelle == 2);
            EXPECT_EQ(u->bStatGesamtHFMinMaxAusTrend, c.nMinMaxHFQuelle == 2);
        }
        EXPECT_TRUE(u->bLZEKGStatOrgSave && u->bLZEKGEStatOrgSave && u->bLZEKGCKSave && u->bLZEKGKanInvSave &&
                    u->bLZEKGAIVR);
        EXPECT_EQ(u->patAkt, pat.get());
        EXPECT_EQ(u->patPatient, pat.get());
        // The event table: count, positions, text length word and the texts; none without events.
        QByteArray tabelle;
        if (c.bEvents) {
            char w[4];
            for (int v : {1, kRate * 5, c.bTexte ? 11 : 0}) {
                qToLittleEndian<qint32>(v, w);
                tabelle.append(w, 4);
            }
            if (c.bTexte)
                tabelle += "Schwindel\r\n";
        }
        if (c.bEvents) {
            EXPECT_EQ(u->RohHeaderV1.nDatenOffset - u->RohHeaderV1.nPatEventOffset -
                          (c.nMedZeiten < 0 ? 0 : 4 + 8 * c.nMedZeiten),
                      tabelle.size());
        } else {
            EXPECT_EQ(u->RohHeaderV1.nDatenOffset, c.nMedZeiten < 0 ? 72 : 84);
        }
        TEigenschaft* inhalt = u->bdSignal->Inhalt;
        EXPECT_EQ(inhalt->bRawFile(), c.bRohdatenFile);
        if (c.bRohdatenFile) {
            EXPECT_EQ(fileBytes(raw_ + inhalt->asRawFileName).right(samples.size()), samples);
        }
        // Stored as imported: the samples behind the raw header.
        std::unique_ptr<TLangzeitEKG> back(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(back);
        const QByteArray gespeichert = content(back->bdSignal->Inhalt);
        EXPECT_EQ(gespeichert.right(samples.size()), samples);
        if (c.bEvents) {
            EXPECT_EQ(gespeichert.mid(u->RohHeaderV1.nPatEventOffset, tabelle.size()), tabelle);
        }
        EXPECT_EQ(back->GetasGeraet(), QStringLiteral("Rekorder 3"));
    }
}

// The HR settings stay as the Holter settings have them for any other source number.
TEST_F(Holter, CreationKeepsTheHeartRateSettingsForOtherSources) {
    auto pat = patient();
    TLangzeitEKG leer(QString(), nullptr, nullptr, false);
    TLZEKGImportDaten d = recording(5);
    d.nMinMaxHFQuelle = 0;
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->bEKGEMinMaxHFAusTrend, leer.bEKGEMinMaxHFAusTrend);
    EXPECT_EQ(u->bStatGesamtHFMinMaxAusTrend, leer.bStatGesamtHFMinMaxAusTrend);
}

// A save the database refuses: the recorder file stays, the record comes back unsaved ("NEWSUR") and
// nothing is stored. A sample format that cannot be divided: a box, nothing built, the file kept.
TEST_F(Holter, RefusedCreationKeepsTheRecorderFile) {
    auto pat = patient();
    exec({QStringLiteral("create exception E_TESTFEHLER 'Testfehler'"),
          QStringLiteral("create trigger T_TESTFEHLER for TBLZEKGPARAUSW_ before insert position 99 as begin "
                         "exception E_TESTFEHLER; end")});
    TLZEKGImportDaten d = recording(5);
    const QByteArray before = fileBytes(d.asFileName);
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(u);
    EXPECT_EQ(keyText(u->esPK.get()), QStringLiteral("NEWSUR"));
    for (TDBObject* t : u->Teile())
        EXPECT_EQ(keyText(t->esPK.get()), QStringLiteral("NEWSUR"));
    EXPECT_EQ(fileBytes(d.asFileName), before);
    EXPECT_EQ(allExaminationRows(), 0);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Testfehler")));

    for (auto [kanaele, bytes] : {std::pair{0, 2}, std::pair{2, 0}}) {
        boxes_.clear();
        d.nKanaele = kanaele;
        d.nBytesProPunkt = bytes;
        EXPECT_EQ(ext_->ErzeugeLangzeitEKG(pat.get(), d), nullptr);
        EXPECT_EQ(boxes_.count(), 1);
        EXPECT_EQ(fileBytes(d.asFileName), before);
    }
    EXPECT_EQ(allExaminationRows(), 0);

    d.asFileName = dir_.filePath(QStringLiteral("fehlt.dat"));
    boxes_.clear();
    EXPECT_EQ(ext_->ErzeugeLangzeitEKG(pat.get(), d), nullptr);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("fehlt.dat"))) << boxes_.last().text.toStdString();
}

// A creation whose save is refused gives its raw-data copy up at once, whatever database it works on:
// neither the copy nor its mark stays in the raw-data folder, when the database refuses a row and when
// the patient was deleted meanwhile at another workstation. The recorder file stays for another try;
// the record handed back can no longer be stored (its reference would name a file that is gone).
TEST_F(Holter, RefusedRawFileCreationLeavesNothingInTheRawFolder) {
    auto pat = patient();
    exec({QStringLiteral("create exception E_TESTFEHLER 'Testfehler'"),
          QStringLiteral("create trigger T_TESTFEHLER for TBLZEKGPARAUSW_ before insert position 99 as begin "
                         "exception E_TESTFEHLER; end")});
    TLZEKGImportDaten d = recording(5);
    d.bRohdatenFile = true;
    const QByteArray before = fileBytes(d.asFileName);
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(u);
    EXPECT_EQ(keyText(u->esPK.get()), QStringLiteral("NEWSUR"));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Testfehler")));
    // Only the folder's marker.
    EXPECT_EQ(QDir(raw_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{rawfolder::markerName()});
    EXPECT_EQ(fileBytes(d.asFileName), before);

    exec({QStringLiteral("drop trigger T_TESTFEHLER")});
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereLangzeitEKG(u.get(), pat.get()).isEmpty());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Rohdatendatei")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(allExaminationRows(), 0);
    u.reset();

    exec({QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = 'PAT1'")});
    boxes_.clear();
    u.reset(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(u);
    EXPECT_EQ(keyText(u->esPK.get()), QStringLiteral("NEWSUR"));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QString::fromUtf8("inzwischen gelöscht")))
        << boxes_.last().text.toStdString();
    // Only the folder's marker.
    EXPECT_EQ(QDir(raw_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{rawfolder::markerName()});
    EXPECT_EQ(fileBytes(d.asFileName), before);
    EXPECT_EQ(allExaminationRows(), 0);
}

// A workstation that has not mounted the share of its server database: the settings name the database
// file as the workstations reach it, and no raw-data folder. No folder is made in the share's place on
// this computer, and a creation that would copy the recording into the raw-data folder is refused naming
// it before anything is stored; the recorder file stays. The database file reached later in the run
// makes no folder either; with the share mounted (its folder made and marked by the administrator) the
// creation goes through, and the next load stores the folder.
TEST_F(Holter, RawFileCreationIsRefusedWhereTheDatabaseShareIsNotReached) {
    const QString share = dir_.filePath(QStringLiteral("praxis"));
    const QString ordner = share + QStringLiteral("/daten/RAW/");
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(TExtDB::configKey(), true));
        reg.writeString(QStringLiteral("UNCDBFile"), share + QStringLiteral("/daten/zelkova.cdb"));
        reg.deleteValue(QStringLiteral("asRawFilePath"));
    }
    const auto storedRawFolder = [] {
        Registry reg(RegRoot::LocalMachine);
        return reg.openKeyReadOnly(TExtDB::configKey()) && reg.valueExists(QStringLiteral("asRawFilePath"))
                   ? reg.readString(QStringLiteral("asRawFilePath"))
                   : QString();
    };
    ext_->LadeRegistry();
    ASSERT_TRUE(ext_->bAktiv);
    EXPECT_EQ(ext_->GetasRawFilePath(), ordner);
    EXPECT_FALSE(QFileInfo::exists(share));

    auto pat = patient();
    TLZEKGImportDaten d = recording(5);
    d.bRohdatenFile = true;
    const QByteArray before = fileBytes(d.asFileName);
    expectRawFileCreationRefused(pat.get(), d,
                                 QStringLiteral("Der Rohdatenordner ") + ordner +
                                     QStringLiteral(" ist von diesem Computer aus nicht erreichbar"));
    EXPECT_FALSE(QFileInfo::exists(share));
    EXPECT_EQ(QDir(raw_).entryList(QDir::Files), QStringList{rawfolder::markerName()});
    EXPECT_EQ(storedRawFolder(), QString());

    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/daten")));
    writeFile(share + QStringLiteral("/daten/zelkova.cdb"), QByteArray());
    expectRawFileCreationRefused(pat.get(), d,
                                 QStringLiteral("Der Rohdatenordner ") + ordner +
                                     QStringLiteral(" ist von diesem Computer aus nicht erreichbar"));
    EXPECT_FALSE(QFileInfo::exists(ordner));

    ASSERT_TRUE(QDir().mkpath(ordner));
    rawfolder::addDatabase(ordner, schema::establishDatabaseIdentity(*attach()));
    boxes_.clear();
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(u);
    EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    EXPECT_NE(keyText(u->esPK.get()), QStringLiteral("NEWSUR"));
    EXPECT_EQ(holterRows(), 1);
    EXPECT_EQ(fileBytes(ordner + u->bdSignal->Inhalt->asRawFileName).right(before.size()), before);
    ext_->LadeRegistry();
    EXPECT_EQ(storedRawFolder(), ordner);
}

// A raw-data folder named in the settings on a share this workstation has not mounted: the next start
// makes neither it nor its parents on the local disk, and a creation that would copy the recording into it
// is refused before anything is stored.
TEST_F(Holter, RawFileCreationIsRefusedWhereTheConfiguredFolderHasNoParent) {
    const QString share = dir_.filePath(QStringLiteral("praxis"));
    const QString ordner = share + QStringLiteral("/daten/RAW/");
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(TExtDB::configKey(), true));
        reg.writeString(QStringLiteral("asRawFilePath"), ordner);
    }
    ext_->LadeRegistry();
    ASSERT_TRUE(ext_->bAktiv);
    EXPECT_EQ(ext_->GetasRawFilePath(), ordner);
    EXPECT_FALSE(QFileInfo::exists(share)) << "no folder is made in the share's place";

    auto pat = patient();
    TLZEKGImportDaten d = recording(5);
    d.bRohdatenFile = true;
    expectRawFileCreationRefused(pat.get(), d,
                                 QStringLiteral("Der Rohdatenordner ") + ordner +
                                     QStringLiteral(" ist von diesem Computer aus nicht erreichbar"));
    EXPECT_FALSE(QFileInfo::exists(share));
}

// Raw data go only into a folder whose marker names the database, through the start (settings read and
// connect) and a creation in raw-file mode; only the administrator marks a server database's folder, and
// a workstation never marks one from what it finds there. The routes by which a recording would land
// where no other workstation finds it, with the share not mounted: an empty mount point, a raw folder
// that is the mount point itself, a local folder of the same path, another database's folder, a byte copy
// of the database or any file at the workstation's database path ("UNCDBFile"), a folder chosen in the
// database selection (kept by its path), a stale local folder of an earlier release holding untagged
// recordings of the database, and the typo "raw" for "RAW" beside the database: each is refused before
// anything is stored, with nothing made or marked there and the recorder file kept. A folder the
// administrator marked for two databases serves both, a folder copied with its database keeps serving the
// copy, and the embedded default database makes and marks its own folder.
TEST_F(Holter, RawFileCreationGoesOnlyIntoAFolderMarkedForTheDatabase) {
    const QString identity = schema::establishDatabaseIdentity(*attach());
    const QString other = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString marker = rawfolder::markerName();
    auto pat = patient();
    auto markerText = [&marker](const QString& folder) { return fileBytes(folder + marker); };
    auto settings = [](const QString& file, const QString& unc, const QString& raw) {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(TExtDB::configKey(), true));
        reg.writeString(QStringLiteral("DBFile"), file);
        reg.writeString(QStringLiteral("UNCDBFile"), unc);
        if (raw.isEmpty())
            reg.deleteValue(QStringLiteral("asRawFilePath"));
        else
            reg.writeString(QStringLiteral("asRawFilePath"), raw);
    };
    auto create = [&](const QString& name) {
        TLZEKGImportDaten d = recording(3, name);
        d.bRohdatenFile = true;
        boxes_.clear();
        return std::unique_ptr<TLangzeitEKG>(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    };

    // The fixture's embedded database: its own folder beside its file, marked at the connect.
    EXPECT_EQ(markerText(raw_), identity.toLatin1() + '\n');
    std::unique_ptr<TLangzeitEKG> first = create(QStringLiteral("erste.dat"));
    ASSERT_TRUE(first);
    const QString firstName = first->bdSignal->Inhalt->asRawFileName;
    ASSERT_TRUE(QFileInfo::exists(raw_ + firstName));

    enum class Setup {
        MountPointEmpty,
        RawIsMountPoint,
        LocalFolderSamePath,
        OtherDatabasesFolder,
        ByteCopyAtTheDatabasePath,
        TextFileAtTheDatabasePath,
        ChosenInTheSelection,
        FilledByAnEarlierRelease,
        TypoBesideTheDatabase,
        MarkedForTwoDatabases,
        MovedWithItsDatabase,
        EmbeddedDefault,
    };
    const struct {
        const char* name;
        Setup setup;
        const char* refusal; // nullptr: created
    } cases[] = {
        {"share not mounted, mount point there", Setup::MountPointEmpty,
         "ist von diesem Computer aus nicht erreichbar"},
        {"raw folder is the mount point", Setup::RawIsMountPoint,
         "ist nicht als Rohdatenordner dieser Datenbank gekennzeichnet"},
        {"local folder of the same path", Setup::LocalFolderSamePath,
         "ist nicht als Rohdatenordner dieser Datenbank gekennzeichnet"},
        {"another database's folder", Setup::OtherDatabasesFolder, "gehört zu einer anderen Datenbank"},
        {"byte copy of the database at the database path", Setup::ByteCopyAtTheDatabasePath,
         "ist von diesem Computer aus nicht erreichbar"},
        {"a text file at the database path, its folder there", Setup::TextFileAtTheDatabasePath,
         "ist nicht als Rohdatenordner dieser Datenbank gekennzeichnet"},
        {"chosen in the database selection", Setup::ChosenInTheSelection,
         "ist nicht als Rohdatenordner dieser Datenbank gekennzeichnet"},
        {"earlier release's folder with untagged recordings", Setup::FilledByAnEarlierRelease,
         "ist nicht als Rohdatenordner dieser Datenbank gekennzeichnet"},
        {"the typo \"raw\" for \"RAW\" beside the database", Setup::TypoBesideTheDatabase,
         "ist von diesem Computer aus nicht erreichbar"},
        {"marked by the administrator for two databases", Setup::MarkedForTwoDatabases, nullptr},
        {"moved with its database", Setup::MovedWithItsDatabase, nullptr},
        {"embedded default", Setup::EmbeddedDefault, nullptr},
    };
    const QString previousData =
        TExtDB::setDefaultDataFolderForTesting(dir_.filePath(QStringLiteral("standard")));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = dir_.filePath(QStringLiteral("fall%1").arg(n)) + QLatin1Char('/');
        const QString recorder = QStringLiteral("rekorder%1.dat").arg(n++);
        ASSERT_TRUE(QDir().mkpath(base));
        QString file = name_;
        QString unc = base + QStringLiteral("praxis/zelkova.cdb");
        QString raw = base + QStringLiteral("RAW/");
        QString expectedFolder = raw;
        QStringList before; // the folder's files before, where it is refused
        switch (c.setup) {
        case Setup::MountPointEmpty:
            raw = base + QStringLiteral("praxis/RAW/");
            ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("praxis")));
            break;
        case Setup::RawIsMountPoint:
            ASSERT_TRUE(QDir().mkpath(raw));
            break;
        case Setup::LocalFolderSamePath:
            ASSERT_TRUE(QDir().mkpath(raw));
            writeFile(raw + QStringLiteral("LZR20240101120000abcdef01.LZE"), "samples of another time");
            break;
        case Setup::OtherDatabasesFolder:
            ASSERT_TRUE(QDir().mkpath(raw));
            rawfolder::addDatabase(raw, other);
            break;
        case Setup::ByteCopyAtTheDatabasePath:
            // The server's database, its share not mounted: a byte copy lies where the share's file would.
            unc = base + QStringLiteral("zelkova.cdb");
            raw.clear();
            ASSERT_TRUE(QFile::copy(name_, unc));
            break;
        case Setup::TextFileAtTheDatabasePath:
            unc = base + QStringLiteral("zelkova.cdb");
            writeFile(unc, "kein Datenbankinhalt");
            ASSERT_TRUE(QDir().mkpath(raw));
            break;
        case Setup::ChosenInTheSelection:
            ASSERT_TRUE(QDir().mkpath(raw));
            ext_->markRawFolderChosen(raw);
            break;
        case Setup::FilledByAnEarlierRelease: {
            // Its recording under a name of that release, which carries no database's tag.
            const QString untagged = rawfolder::withoutOwner(firstName);
            ASSERT_TRUE(QDir().mkpath(raw));
            ASSERT_TRUE(QFile::copy(raw_ + firstName, raw + untagged));
            auto db = attach();
            fb::Transaction tr(db.get());
            fb::Statement st(tr,
                             QStringLiteral("update TBBLOBS_ set BLINHALT_ = :B where VCPATEREIGNISSUR_ = "
                                            ":E and VCEREIGNIS_ = 'ULZEKGSIGNAL'"));
            st.param(QStringLiteral("B")).setBlob(buildRawFileReference(untagged.toLatin1()));
            st.param(QStringLiteral("E")).setString(keyText(first->esPK.get()));
            st.execute();
            tr.commit();
            break;
        }
        case Setup::TypoBesideTheDatabase:
            // The database of this computer, its folder "RAW" beside it; the setting names "raw".
            ext_->SetbAktiv(false);
            file = unc = base + QStringLiteral("DB/zelkova.cdb");
            raw = base + QStringLiteral("DB/raw/");
            ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("DB")));
            ASSERT_TRUE(QFile::copy(name_, file));
            break;
        case Setup::MarkedForTwoDatabases:
            // The administrator's step for a second database sharing the folder.
            ASSERT_TRUE(QDir().mkpath(raw));
            rawfolder::addDatabase(raw, other);
            rawfolder::addDatabase(raw, identity);
            break;
        case Setup::MovedWithItsDatabase:
            // Closed, the folder holding the database file and its raw-data folder is copied whole.
            ext_->SetbAktiv(false);
            file = unc = base + QStringLiteral("DB/zelkova.cdb");
            raw = expectedFolder = base + QStringLiteral("DB/RAW/");
            ASSERT_TRUE(QDir().mkpath(raw));
            ASSERT_TRUE(QFile::copy(name_, file));
            for (const QString& f : QDir(raw_).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(raw_ + f, raw + f));
            break;
        case Setup::EmbeddedDefault:
            ext_->SetbAktiv(false);
            file = unc = TExtDB::defaultDBFile();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
            ASSERT_TRUE(QFile::copy(name_, file));
            raw.clear();
            expectedFolder = QFileInfo(file).absolutePath() + QStringLiteral("/RAW/");
            break;
        }
        const QString named = raw.isEmpty() ? QFileInfo(unc).absolutePath() + QStringLiteral("/RAW/") : raw;
        auto filesThere = [&base, &named] {
            QStringList files;
            QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
            files.sort();
            return files + (QFileInfo(named).isDir() ? QDir(named).entryList(QDir::Files) : QStringList());
        };
        if (c.refusal != nullptr)
            before = filesThere();
        settings(file, unc, raw);
        boxes_.clear();
        ext_->LadeRegistry();
        if (!ext_->bAktiv)
            ext_->SetbAktiv(true); // the start after the copy
        ASSERT_TRUE(ext_->bAktiv) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        const qint64 rows = holterRows();
        const QByteArray recorderBytesBefore = fileBytes(dir_.filePath(recorder));
        std::unique_ptr<TLangzeitEKG> u = create(recorder);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(u);
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_TRUE(boxes_.last().text.contains(QString::fromUtf8(c.refusal)) &&
                        boxes_.last().text.contains(named))
                << boxes_.last().text.toStdString();
            EXPECT_EQ(holterRows(), rows);
            EXPECT_TRUE(QFileInfo::exists(dir_.filePath(recorder)));
            EXPECT_EQ(filesThere(), before);
            continue;
        }
        ASSERT_TRUE(u);
        EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        EXPECT_NE(keyText(u->esPK.get()), QStringLiteral("NEWSUR"));
        EXPECT_FALSE(QFileInfo::exists(dir_.filePath(recorder)));
        EXPECT_TRUE(QFileInfo(expectedFolder + u->bdSignal->Inhalt->asRawFileName).isFile());
        const QStringList marked = rawfolder::markedDatabases(expectedFolder);
        EXPECT_TRUE(marked.contains(identity)) << marked.join(' ').toStdString();
        EXPECT_EQ(marked.contains(other), c.setup == Setup::MarkedForTwoDatabases);
    }
    TExtDB::setDefaultDataFolderForTesting(previousData);
}

// A recording is read only from a folder whose marker names the database connected: a share not mounted
// (its mount point there), an empty mount point holding a stray local file of the recording's name, and
// another database's folder holding a file of that name are refused with one box saying why, nothing is
// read from there, nothing made or marked there, and the reference is kept. The database's own folder
// gives the recording.
TEST_F(Holter, RawFileIsReadOnlyFromAFolderMarkedForTheDatabase) {
    const QString other = QUuid::createUuid().toString(QUuid::WithBraces);
    auto pat = patient();
    TLZEKGImportDaten d = recording(3);
    d.bRohdatenFile = true;
    std::unique_ptr<TLangzeitEKG> made(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(made);
    const QString key = keyText(made->esPK.get());
    const QString name = made->bdSignal->Inhalt->asRawFileName;
    const QByteArray recorded = fileBytes(raw_ + name);
    ASSERT_FALSE(recorded.isEmpty());
    made.reset();

    enum class Setup { Own, MountPointEmpty, StrayLocalCopy, OtherDatabasesFolder };
    const struct {
        const char* name;
        Setup setup;
        const char* refusal; // nullptr: read
    } cases[] = {
        {"the database's folder", Setup::Own, nullptr},
        {"share not mounted, mount point there", Setup::MountPointEmpty,
         "ist von diesem Computer aus nicht erreichbar"},
        {"empty mount point with a stray local copy", Setup::StrayLocalCopy,
         "ist nicht als Rohdatenordner dieser Datenbank gekennzeichnet"},
        {"another database's folder", Setup::OtherDatabasesFolder, "gehört zu einer anderen Datenbank"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = dir_.filePath(QStringLiteral("lesen%1").arg(n++)) + QLatin1Char('/');
        QString folder = base + QStringLiteral("praxis/RAW/");
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("praxis")));
        switch (c.setup) {
        case Setup::Own:
            folder = raw_;
            break;
        case Setup::MountPointEmpty:
            break;
        case Setup::StrayLocalCopy:
            ASSERT_TRUE(QDir().mkpath(folder));
            writeFile(folder + name, "local samples of another day");
            break;
        case Setup::OtherDatabasesFolder:
            ASSERT_TRUE(QDir().mkpath(folder));
            rawfolder::addDatabase(folder, other);
            writeFile(folder + name, "the other practice's samples");
            break;
        }
        const QStringList before =
            QFileInfo(folder).isDir() ? QDir(folder).entryList(QDir::Files) : QStringList();
        const QByteArray markerBefore = fileBytes(folder + rawfolder::markerName());
        ext_->SetasRawFilePath(folder);
        boxes_.clear();
        std::unique_ptr<TLangzeitEKG> back(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(back);
        TEigenschaft* inhalt = back->bdSignal->Inhalt;
        EXPECT_TRUE(inhalt->bRawFile());
        EXPECT_EQ(inhalt->asRawFileName, name);
        if (c.refusal == nullptr) {
            EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
            EXPECT_EQ(content(inhalt), recorded);
            continue;
        }
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text.contains(QString::fromUtf8(c.refusal)) &&
                      boxes_.last().text.contains(folder),
                  true)
            << boxes_.last().text.toStdString();
        EXPECT_TRUE(content(inhalt).isEmpty());
        EXPECT_EQ(QFileInfo(folder).isDir() ? QDir(folder).entryList(QDir::Files) : QStringList(), before);
        EXPECT_EQ(fileBytes(folder + rawfolder::markerName()), markerBefore);
    }
    EXPECT_EQ(fileBytes(raw_ + name), recorded);
}

// A recording whose raw file is gone from the database's folder opens without its signal at every
// opening, with a box naming the examination (kind and date) and the file; nothing is made in the folder
// and the examination's reference is kept.
TEST_F(Holter, MissingRawFileIsSaidAtEveryOpeningAndNeverMade) {
    auto pat = patient();
    TLZEKGImportDaten d = recording(3);
    d.bRohdatenFile = true;
    std::unique_ptr<TLangzeitEKG> made(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(made);
    const QString key = keyText(made->esPK.get());
    const QString name = made->bdSignal->Inhalt->asRawFileName;
    made.reset();
    ASSERT_TRUE(QFile::remove(raw_ + name));
    const QStringList before = QDir(raw_).entryList(QDir::Files);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        boxes_.clear();
        std::unique_ptr<TLangzeitEKG> back(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(back);
        ASSERT_EQ(boxes_.count(), 1);
        const QString text = boxes_.last().text;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("\u201E")) && text.contains(QStringLiteral(" vom ")) &&
                    text.contains(QStringLiteral("die Aufnahme fehlt im Rohdatenordner ") + raw_) &&
                    text.contains(name))
            << text.toStdString();
        EXPECT_TRUE(content(back->bdSignal->Inhalt).isEmpty());
        EXPECT_EQ(back->bdSignal->Inhalt->asRawFileName, name);
        EXPECT_EQ(QDir(raw_).entryList(QDir::Files), before);
    }
}

// The share holding the raw-data folder goes away while the program runs, after a recording was read
// from it: the folder proven then is no proof now. Opening a recording says the folder is not reached
// (not that the recording is missing), and a delete keeps the names of its raw files queued: emptying the
// queue against the absent folder would leave them on the share for good. With the share back, the next
// delete removes them.
TEST_F(Holter, AShareGoneAfterItsFolderWasReadIsNotTakenForTheDatabasesFolder) {
    const QString share = dir_.filePath(QStringLiteral("praxis")) + QLatin1Char('/');
    const QString folder = share + QStringLiteral("RAW/");
    const QString away = dir_.filePath(QStringLiteral("ausgehaengt"));
    ASSERT_TRUE(QDir().mkpath(folder));
    rawfolder::addDatabase(folder, schema::establishDatabaseIdentity(*attach()));
    ext_->SetasRawFilePath(folder);
    auto pat = patient();
    auto create = [&](const QString& recorder) {
        TLZEKGImportDaten d = recording(3, recorder);
        d.bRohdatenFile = true;
        std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
        EXPECT_TRUE(u);
        return u ? std::pair{keyText(u->esPK.get()), u->bdSignal->Inhalt->asRawFileName}
                 : std::pair<QString, QString>{};
    };
    const auto [first, firstName] = create(QStringLiteral("eins.dat"));
    const auto [second, secondName] = create(QStringLiteral("zwei.dat"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    boxes_.clear();
    ASSERT_TRUE(std::unique_ptr<TLangzeitEKG>(ext_->LadeLangzeitEKG(first, nullptr)));
    ASSERT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();

    ASSERT_TRUE(QDir().rename(share, away)); // the share unmounted: nothing at its path
    boxes_.clear();
    std::unique_ptr<TLangzeitEKG> back(ext_->LadeLangzeitEKG(first, nullptr));
    ASSERT_TRUE(back);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("Der Rohdatenordner ") + folder +
                                            QStringLiteral(" ist von diesem Computer aus nicht erreichbar")))
        << boxes_.last().text.toStdString();
    back.reset();
    ASSERT_TRUE(ext_->UntersuchungLoeschen(first));
    EXPECT_EQ(one(QStringLiteral("select count(*) from TBROHDATEILOESCHEN_")), QStringLiteral("1"));
    EXPECT_FALSE(QFileInfo::exists(share));

    ASSERT_TRUE(QDir().rename(away, share)); // mounted again
    ASSERT_TRUE(QFileInfo::exists(folder + firstName));
    ASSERT_TRUE(ext_->UntersuchungLoeschen(second));
    EXPECT_FALSE(QFileInfo::exists(folder + firstName));
    EXPECT_FALSE(QFileInfo::exists(folder + secondName));
    EXPECT_EQ(one(QStringLiteral("select count(*) from TBROHDATEILOESCHEN_")), QStringLiteral("0"));
}

// A raw-data folder chosen in the database selection, also in a start that ends without connecting (the
// start that only opens the selection), is kept by its path only: no later start marks whatever folder
// has that path (a local one with the share unmounted). Only the administrator's mark makes it the
// database's.
TEST_F(Holter, RawFolderChosenInTheSelectionIsNeverMarkedByAWorkstation) {
    const QString identity = schema::establishDatabaseIdentity(*attach());
    // Away from the database file.
    const QString chosen = dir_.filePath(QStringLiteral("share/gewaehlt")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(chosen));
    auto start = [this](const QString& raw) {
        auto ext = std::make_unique<TExtDBKomplett>();
        configureComponent(*ext, name_, QStringLiteral("EKG"), kPassword);
        ext->LadeRegistry();
        EXPECT_EQ(ext->GetasRawFilePath(), raw);
        boxes_.clear();
        ext->SetbAktiv(true);
        EXPECT_TRUE(ext->bAktiv) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        return ext;
    };
    // The selection's start: the settings stored, the program ends before any connect.
    ext_->SetbAktiv(false);
    ext_->SetasRawFilePath(chosen);
    ext_->markRawFolderChosen(chosen);
    ext_->SpeichereRegistry();
    for (int next = 1; next <= 2; ++next) {
        SCOPED_TRACE(next);
        std::unique_ptr<TExtDBKomplett> started = start(chosen);
        EXPECT_FALSE(rawfolder::markedDatabases(chosen).contains(identity));
        EXPECT_TRUE(started->rawFolderReadRefusal(chosen).contains(
            QStringLiteral("ist nicht als Rohdatenordner dieser Datenbank gekennzeichnet")));
    }
    EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // Marked by the administrator, it is the database's.
    rawfolder::addDatabase(chosen, identity);
    EXPECT_EQ(start(chosen)->rawFolderReadRefusal(chosen), QString());
}

// A server database whose settings say neither how this workstation reaches its file nor where its raw
// data go: a creation in raw-file mode is refused with a box that says what to give in the selection, and
// nothing is stored or made.
TEST_F(Holter, RawFileCreationWithoutRawFolderOrWorkstationPathIsRefused) {
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(TExtDB::configKey(), true));
        reg.writeString(QStringLiteral("UNCDBFile"), QString());
        reg.deleteValue(QStringLiteral("asRawFilePath"));
    }
    ext_->LadeRegistry();
    ASSERT_TRUE(ext_->bAktiv);
    EXPECT_EQ(ext_->GetasRawFilePath(), QString());

    auto pat = patient();
    TLZEKGImportDaten d = recording(5);
    d.bRohdatenFile = true;
    expectRawFileCreationRefused(
        pat.get(), d,
        QStringLiteral("Für die Datenbank ist kein Ordner für die Langzeit-EKG-Rohdaten angegeben"));
    EXPECT_EQ(QDir(raw_).entryList(QDir::Files), QStringList{rawfolder::markerName()});
}

// The mark of a raw-data copy names the database the examination is committed to. A host that chooses
// the database at every connect may store the recording in another database than the one connected when
// the copy was made (here the component is pointed elsewhere while the copy is analysed); only the
// database of the commit can tell a later start whether the copy is referred to.
TEST_F(Holter, RawCopyMarkNamesTheDatabaseItIsCommittedTo) {
    const QString otherName = dir_.filePath(QStringLiteral("andere.cdb"));
    ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, otherName));
    QString otherIdentity;
    {
        auto other = attachAs(otherName, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(other.get());
        fb::Statement st(
            tr, QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_) values ('PAT1', 'M')"));
        st.execute();
        tr.commit();
        otherIdentity = schema::establishDatabaseIdentity(*other);
    }
    auto pat = patient();
    ext_->SetbAktiv(false);
    bool umgestellt = false;
    ext_->OnDBProgress = [&](QObject*, const QString&, const QString&, const QString&, int) {
        if (!umgestellt) {
            umgestellt = true;
            ext_->SetasDBFile(otherName);
        }
    };
    // The mark's text at every pump while it is there; the last one is at the pump right after the commit.
    QString marked;
    QObject watcher; // takes its queued calls along when it goes
    std::function<void()> watch = [&] {
        const QStringList marks = QDir(raw_).entryList({QStringLiteral("*.unfinished")}, QDir::Files);
        if (marks.size() == 1)
            marked = QString::fromLatin1(fileBytes(raw_ + marks.first()));
        QMetaObject::invokeMethod(&watcher, watch, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&watcher, watch, Qt::QueuedConnection);

    TLZEKGImportDaten d = recording(5);
    d.bRohdatenFile = true;
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(u);
    ASSERT_TRUE(umgestellt);
    EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    EXPECT_EQ(holterRows(), 0);
    {
        auto other = attachAs(otherName, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(other.get());
        fb::Statement st(tr,
                         QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCEREIGNIS_ = 'ULZEKG'"));
        st.execute();
        ASSERT_TRUE(st.next());
        EXPECT_EQ(st.field(0).asInt64(), 1);
    }
    // Its first line; the second names this computer.
    EXPECT_EQ(marked.section(QLatin1Char('\n'), 0, 0).toStdString(), otherIdentity.toStdString());
    EXPECT_EQ(QDir(raw_).entryList({QStringLiteral("*.unfinished")}, QDir::Files), QStringList());
    EXPECT_TRUE(QFileInfo::exists(raw_ + u->bdSignal->Inhalt->asRawFileName));
}

// A database name set for the next connect while connected (a host preparing a switch) does not move
// where this connection's recordings go: the folder beside the connected file is still its own (made and
// marked at first use when it has gone meanwhile), and the folder beside the next database stays
// unmarked and empty.
TEST_F(Holter, NameForTheNextConnectLeavesTheRecordingsBesideTheConnectedDatabase) {
    const QString identity = schema::establishDatabaseIdentity(*attach());
    const QString next = dir_.filePath(QStringLiteral("naechste")) + QLatin1Char('/');
    const QString nextRaw = next + QStringLiteral("RAW/");
    ASSERT_TRUE(QDir().mkpath(nextRaw));
    auto pat = patient();
    const struct {
        const char* name;
        QString folder;      // the raw-data folder configured
        const char* refusal; // nullptr: stored in `folder`
    } cases[] = {
        {"the next database's folder", nextRaw,
         "ist nicht als Rohdatenordner dieser Datenbank gekennzeichnet"},
        {"the connected database's folder, gone meanwhile", raw_, nullptr},
    };
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    ASSERT_TRUE(QDir(raw_).removeRecursively());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ext_->SetasRawFilePath(c.folder);
        db.setDatabaseName(next + QStringLiteral("storage.cdb"));
        ASSERT_TRUE(db.connected());
        TLZEKGImportDaten d = recording(3, QStringLiteral("naechste%1.dat").arg(n++));
        d.bRohdatenFile = true;
        if (c.refusal != nullptr) {
            expectRawFileCreationRefused(pat.get(), d, QString::fromUtf8(c.refusal));
        } else {
            boxes_.clear();
            std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
            EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
            EXPECT_TRUE(u && QFileInfo::exists(raw_ + u->bdSignal->Inhalt->asRawFileName));
            EXPECT_EQ(fileBytes(raw_ + rawfolder::markerName()), identity.toLatin1() + '\n');
        }
        EXPECT_EQ(QDir(nextRaw).entryList(QDir::Files), QStringList());
        db.setDatabaseName(name_);
    }
}

// ---------------------------------------------------------------------------------------------------
// Save, load, update

// Loads copy four of the five flags (not bLZEKGKanInvSave), typed and direct; the direct load takes the
// class by the code, in full and parameters-only. A full load also reads the analysis blob, whose
// version-7 header (saved with those four flags) sets all four save flags, bLZEKGKanInvSave too.
TEST_F(Holter, LoadsCopyFourFlags) {
    auto pat = patient();
    TLZEKGImportDaten d = recording(5);
    const QByteArray samples = fileBytes(d.asFileName);
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
    ASSERT_TRUE(u);
    const QString key = keyText(u->esPK.get());

    auto fourFlags = [](TLangzeitEKG* x, bool blobGelesen = true) {
        EXPECT_TRUE(x->bLZEKGStatOrgSave && x->bLZEKGEStatOrgSave && x->bLZEKGCKSave && x->bLZEKGAIVR);
        EXPECT_EQ(x->bLZEKGKanInvSave, blobGelesen);
        EXPECT_EQ(x->patPatient, nullptr);
        EXPECT_FALSE(x->GetbHES());
    };
    std::unique_ptr<TLangzeitEKG> typed(ext_->LadeLangzeitEKG(key, nullptr));
    ASSERT_TRUE(typed);
    fourFlags(typed.get());
    TLangzeitEKG handed(QString(), ext_->GetdmPat(), nullptr, false);
    EXPECT_EQ(ext_->LadeLangzeitEKG(key, &handed), &handed);
    fourFlags(&handed);
    EXPECT_EQ(ext_->LadeLangzeitEKG(QString(), nullptr), nullptr);

    for (bool nurParameter : {false, true}) {
        std::unique_ptr<TUntersuchung> direct(
            ext_->UntersuchungDirektLaden(key, QStringLiteral("ULZEKG"), nurParameter));
        auto* x = dynamic_cast<TLangzeitEKG*>(direct.get());
        ASSERT_NE(x, nullptr);
        fourFlags(x, !nurParameter);
        EXPECT_EQ(x->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
                  QStringLiteral("Dr. Ärztin"));
        EXPECT_EQ(content(x->bdSignal->Inhalt).right(samples.size()) == samples, !nurParameter);
    }
}

// A key that names no stored examination (deleted at another workstation, or never saved) loads the
// initial values without a box and writes nothing: no analysis row, no link row, typed or direct, in a
// new record or one handed in.
TEST_F(Holter, LoadingAMissingExaminationWritesNothing) {
    auto pat = patient();
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), recording(5)));
    ASSERT_TRUE(u);
    const QString deleted = keyText(u->esPK.get());
    ASSERT_TRUE(ext_->UntersuchungLoeschen(deleted));
    auto rows = [this] {
        return QStringList{one(QStringLiteral("select count(*) from TBBLOBS_")),
                           one(QStringLiteral("select count(*) from TBUEREIGNIS_")),
                           QString::number(allExaminationRows())};
    };
    const QStringList before = rows();
    boxes_.clear();
    for (const QString& key : {deleted, QStringLiteral("S$NIE0000000000000001")}) {
        SCOPED_TRACE(key.toStdString());
        boxes_.clear();
        std::unique_ptr<TLangzeitEKG> typed(ext_->LadeLangzeitEKG(key, nullptr));
        EXPECT_TRUE(typed);
        std::unique_ptr<TUntersuchung> direct(
            ext_->UntersuchungDirektLaden(key, QStringLiteral("ULZEKG"), false));
        EXPECT_TRUE(dynamic_cast<TLangzeitEKG*>(direct.get()));
        EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        // The record the examination was loaded into before its deletion.
        EXPECT_EQ(ext_->LadeLangzeitEKG(key, u.get()), u.get());
        EXPECT_EQ(rows(), before);
    }
}

// The update stamps recording parameters, findings, signal and analysis (not the HES record); a
// parameters-only examination written back leaves the signal and analysis blobs byte-identical.
TEST_F(Holter, UpdateStampsFourSubRecordsAndKeepsTheBlobs) {
    auto pat = patient();
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), recording(5)));
    ASSERT_TRUE(u);
    const QString key = keyText(u->esPK.get());
    auto blob = [this](TDBObject* t) {
        return one(
            QStringLiteral("select cast(BLINHALT_ as varchar(32000) character set octets) from TBBLOBS_ "
                           "where VCSURROGAT_ = '%1'")
                .arg(keyText(t->esPK.get())));
    };
    const QString signal = blob(u->bdSignal);
    const QString analyse = blob(u->bdAnalyse);

    std::unique_ptr<TUntersuchung> direct(ext_->UntersuchungDirektLaden(key, QStringLiteral("ULZEKG"), true));
    auto* x = dynamic_cast<TLangzeitEKG*>(direct.get());
    ASSERT_NE(x, nullptr);
    setContent(x->lzekgParAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus, keine Pausen.");
    ext_->asSoftwareName = QStringLiteral("Nachbefund");
    ASSERT_TRUE(ext_->UpdateUntersuchung(x));

    for (TDBObject* t : {static_cast<TDBObject*>(x->lzekgParAufn), static_cast<TDBObject*>(x->lzekgParAusw)})
        EXPECT_EQ(one(QStringLiteral("select vcSoftwareName_ from %1 where VCSURROGAT_ = '%2'")
                          .arg(t->asTabellenname, keyText(t->esPK.get()))),
                  QStringLiteral("Nachbefund"))
            << t->asTabellenname.toStdString();
    const std::pair<TDBObject*, const char*> stempel[] = {{x->lzekgParAufn, "ULZEKGPARAUFN"},
                                                          {x->lzekgParAusw, "ULZEKGPARAUSW"},
                                                          {x->bdSignal, "ULZEKGSIGNAL"},
                                                          {x->bdAnalyse, "ULZEKGANAL"}};
    for (auto [t, code] : stempel) {
        EXPECT_EQ(t->EsName(QStringLiteral("Ereignis"))->vWert.toString(), QLatin1String(code));
        EXPECT_EQ(t->EsName(QStringLiteral("SWName"))->vWert.toString(), QStringLiteral("Nachbefund"));
    }
    EXPECT_NE(x->lzekgHES->EsName(QStringLiteral("SWName"))->vWert.toString(), QStringLiteral("Nachbefund"));
    EXPECT_EQ(blob(u->bdSignal), signal);
    EXPECT_EQ(blob(u->bdAnalyse), analyse);
    std::unique_ptr<TLangzeitEKG> back(ext_->LadeLangzeitEKG(key, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(content(back->lzekgParAusw->EsName(QStringLiteral("Befund"))),
              QByteArray("Sinusrhythmus, keine Pausen."));
}

// A save of a loaded Holter builds its analysis from the lists again. Built as it was read, the analysis
// value stays unwritten and is neither packed nor stored again (the next desk's findings edit costs no
// analysis); one changed here is packed once and stored, and reads back as saved here.
TEST_F(Holter, AnAnalysisBuiltAsReadIsNotPackedOrStoredAgainAndAChangedOneIs) {
    auto pat = patient();
    std::unique_ptr<TLangzeitEKG> created(ext_->ErzeugeLangzeitEKG(pat.get(), recording(5)));
    ASSERT_TRUE(created);
    const QString key = keyText(created->esPK.get());
    created.reset();
    auto stored = [this, &key] {
        std::unique_ptr<TLangzeitEKG> now(ext_->LadeLangzeitEKG(key, nullptr));
        return now ? content(now->bdAnalyse->Inhalt) : QByteArray();
    };
    // The creation stored the analysis in the oldest form; the first save here writes the form this
    // desk's settings choose.
    {
        std::unique_ptr<TLangzeitEKG> u(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(u && ext_->UpdateLangzeitEKG(u.get())) << boxes_.last().text.toStdString();
    }
    const struct Case {
        const char* what;
        std::function<void(TLangzeitEKG&)> change;
        bool analysisChanged;
    } cases[] = {
        {"findings author",
         [](TLangzeitEKG& u) {
             u.lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Cramer");
         },
         false},
        {"channel inverted", [](TLangzeitEKG& u) { u.bKanal1Invertiert = !u.bKanal1Invertiert; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TLangzeitEKG> u(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(u);
        TEigenschaft& analyse = *u->bdAnalyse->Inhalt;
        ASSERT_TRUE(analyse.fsInhalt && analyse.stAkt == analyse.fsInhalt.get());
        const quint64 stamp = analyse.fsInhalt->contentStamp();
        const QByteArray before = stored();
        ASSERT_FALSE(before.isEmpty());
        c.change(*u);
        int packings = 0;
        const auto hook = setZipStartForTesting([&] { ++packings; });
        boxes_.clear();
        const bool ok = ext_->UpdateLangzeitEKG(u.get());
        setZipStartForTesting(hook);
        ASSERT_TRUE(ok) << boxes_.last().text.toStdString();
        EXPECT_EQ(boxes_.count(), 0);
        EXPECT_EQ(packings, c.analysisChanged ? 1 : 0);
        EXPECT_EQ(analyse.fsInhalt->contentStamp() != stamp, c.analysisChanged);
        const QByteArray after = stored();
        EXPECT_EQ(after, content(u->bdAnalyse->Inhalt));
        EXPECT_EQ(after != before, c.analysisChanged);
    }
}

// Two workstations keep the same Holter examination open and each saves it through the update: every
// save writes the analysis anew from its lists. Stored alike by both it is no conflict, and each desk's
// own findings value is kept; an analysis changed differently at both is still refused.
TEST_F(Holter, AnAnalysisSavedAlikeAtTwoWorkstationsIsNoConflict) {
    auto pat = patient();
    std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), recording(5)));
    ASSERT_TRUE(u);
    const QString key = keyText(u->esPK.get());
    std::unique_ptr<TExtDBKomplett> desks[2];
    for (auto& desk : desks) {
        desk = std::make_unique<TExtDBKomplett>();
        configureComponent(*desk, name_, QStringLiteral("EKG"), password_);
        desk->SetasRawFilePath(raw_);
        desk->SetbAktiv(true);
        ASSERT_TRUE(desk->bAktiv);
    }
    auto analysis = [this](const QString& examination) {
        std::unique_ptr<TLangzeitEKG> now(ext_->LadeLangzeitEKG(examination, nullptr));
        return now ? content(now->bdAnalyse->Inhalt) : QByteArray();
    };

    std::unique_ptr<TLangzeitEKG> atC(desks[0]->LadeLangzeitEKG(key, nullptr));
    std::unique_ptr<TLangzeitEKG> atD(desks[1]->LadeLangzeitEKG(key, nullptr));
    ASSERT_TRUE(atC && atD);
    boxes_.clear();
    atC->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Cramer");
    ASSERT_TRUE(desks[0]->UpdateUntersuchung(atC.get())) << boxes_.last().text.toStdString();
    const QByteArray before = analysis(key);
    ASSERT_FALSE(before.isEmpty());
    setContent(atD->lzekgParAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus.");
    EXPECT_TRUE(desks[1]->UpdateUntersuchung(atD.get())) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    {
        std::unique_ptr<TLangzeitEKG> now(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(now);
        EXPECT_EQ(now->lzekgParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
                  QStringLiteral("Dr. Cramer"));
        EXPECT_EQ(content(now->lzekgParAusw->EsName(QStringLiteral("Befund"))), QByteArray("Sinusrhythmus."));
        EXPECT_EQ(content(now->bdAnalyse->Inhalt), before);
    }

    // A channel marked inverted at one desk: the other desk's analysis differs from it and is refused,
    // the first one's stays.
    atC->bKanal1Invertiert = !atC->bKanal1Invertiert;
    ASSERT_TRUE(desks[0]->UpdateUntersuchung(atC.get())) << boxes_.last().text.toStdString();
    const QByteArray fromC = analysis(key);
    EXPECT_NE(fromC, before);
    EXPECT_FALSE(desks[1]->UpdateUntersuchung(atD.get()));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("an anderer Stelle")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(analysis(key), fromC);
}

// Where this desk's row versions count nothing (the engine did not tell the database's creation stamp,
// as after a restore) a save decides on what the rows hold. The packed analysis and signal read here are
// the same as stored: saving the recording with only its findings changed goes through without a box,
// and so does storing the analysis unpacked (as a damaged one is kept) over the packed one read here. An
// analysis another desk stored since (a channel inverted there) is refused and stays.
TEST_F(Holter, WhereRowVersionsCountNothingAnUnchangedPackedAnalysisIsNoConflict) {
    auto pat = patient();
    std::unique_ptr<TLangzeitEKG> created(ext_->ErzeugeLangzeitEKG(pat.get(), recording(5)));
    ASSERT_TRUE(created);
    const QString key = keyText(created->esPK.get());
    created.reset();
    auto analysisRow = [this](const QString& examination) {
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = :E and "
                                            "VCEREIGNIS_ = 'ULZEKGANAL'"));
        st.param(QStringLiteral("E")).setString(examination);
        st.execute();
        return st.next() ? st.field(0).asByteArray() : QByteArray("no row");
    };
    ASSERT_TRUE(analysisRow(key).startsWith("PK"));
    TExtDBKomplett there;
    configureComponent(there, name_, QStringLiteral("EKG"), password_);
    there.SetasRawFilePath(raw_);
    there.SetbAktiv(true);
    ASSERT_TRUE(there.bAktiv);

    const test::DatabaseLifeRefused refused;
    {
        std::unique_ptr<TLangzeitEKG> here(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(here);
        boxes_.clear();
        for (const char* befund : {"Sinusrhythmus.", "Sinusrhythmus, keine Pausen."}) {
            setContent(here->lzekgParAusw->EsName(QStringLiteral("Befund")), befund);
            EXPECT_TRUE(ext_->UpdateUntersuchung(here.get()));
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        }

        std::unique_ptr<TLangzeitEKG> atThere(there.LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(atThere);
        atThere->bKanal1Invertiert = !atThere->bKanal1Invertiert;
        const QByteArray before = analysisRow(key);
        ASSERT_TRUE(there.UpdateUntersuchung(atThere.get())) << boxes_.last().text.toStdString();
        const QByteArray fromThere = analysisRow(key);
        ASSERT_NE(fromThere, before);
        boxes_.clear();
        setContent(here->lzekgParAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus, eine Pause.");
        EXPECT_FALSE(ext_->UpdateUntersuchung(here.get()));
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("an anderer Stelle")))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(analysisRow(key), fromThere);
    }

    std::unique_ptr<TLangzeitEKG> here(ext_->LadeLangzeitEKG(key, nullptr));
    ASSERT_TRUE(here);
    QByteArray unpacked = content(here->bdAnalyse->Inhalt);
    unpacked[200] = char(unpacked[200] ^ 1);
    setContent(here->bdAnalyse->Inhalt, unpacked);
    here->bdAnalyse->Inhalt->SetbKomprimiert(false);
    boxes_.clear();
    EXPECT_TRUE(here->bdAnalyse->UpdateInDB(attach().get(), {}, nullptr));
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    EXPECT_TRUE(analysisRow(key) == unpacked);
}

// ---------------------------------------------------------------------------------------------------
// Transfer

class HolterTransfer : public Holter {
protected:
    void SetUp() override {
        Holter::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        destName_ = dir_.filePath(QStringLiteral("dest.cdb"));
        ASSERT_NO_THROW(copyTemplateDatabase(templatePath_, destName_));
        exec({QStringLiteral("update TBPATIENT_ set VCEXTID_ = 'F1' where VCSURROGAT_ = 'PAT1'")});
        ext_->bMiniMerge = true;
        ext_->ibpDestProtocol = Local;
        ext_->asDestDBFile = destName_;
        dest_ = dir_.filePath(QStringLiteral("ZENTRAL"));
        ASSERT_TRUE(QDir().mkpath(dest_));
        ext_->asDestRawFilePath = dest_;
        // The central raw-data folder, set up for the destination.
        rawfolder::addDatabase(dest_, destIdentity());
    }

    QString destIdentity() const {
        return schema::establishDatabaseIdentity(*attachAs(destName_, QStringLiteral("EKG"), kPassword));
    }
    QString destOne(const QString& sql) const {
        auto db = attachAs(destName_, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
    }
    qint64 destExaminations() const {
        return destOne(QStringLiteral("select count(*) from TBPATEREIGNIS_")).toLongLong();
    }
    QString status(const QString& key) const {
        return one(QStringLiteral("select vcStatus_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    }
    // The raw-data file the signal of a destination examination names ("-" for none).
    QString destRawName(const QString& destKey) const {
        auto db = attachAs(destName_, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = :E and "
                                            "VCEREIGNIS_ = 'ULZEKGSIGNAL'"));
        st.param(QStringLiteral("E")).setString(destKey);
        st.execute();
        const QByteArray ref = st.next() ? st.field(0).asByteArray() : QByteArray();
        if (!ref.startsWith("ExtDBRawFile|"))
            return QStringLiteral("-");
        const QByteArray name = ref.mid(19);
        return QString::fromLatin1(name.left(name.indexOf('\0')));
    }
    // Every row of every table of the destination, as text (blobs in hexadecimal), table by table in key
    // order.
    QString destAllRows() const {
        auto db = attachAs(destName_, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(db.get());
        QStringList tables;
        {
            fb::Statement st(tr, QStringLiteral("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where "
                                                "RDB$SYSTEM_FLAG = 0 and RDB$VIEW_BLR is null and "
                                                "RDB$RELATION_NAME starting with 'TB' order by 1"));
            st.execute();
            while (st.next())
                tables << st.field(0).asString();
        }
        QString out;
        for (const QString& table : tables) {
            fb::Statement st(tr, QStringLiteral("select * from %1 order by 1").arg(table));
            st.execute();
            while (st.next()) {
                out += table;
                for (int i = 0; i < st.fieldCount(); ++i) {
                    const fb::Field f = st.field(i);
                    out += QLatin1Char('|') + f.name() + QLatin1Char('=');
                    out += f.isNull()   ? QStringLiteral("<null>")
                           : f.isBlob() ? QString::fromLatin1(f.asByteArray().toHex())
                                        : f.asString();
                }
                out += QLatin1Char('\n');
            }
        }
        return out;
    }
    void destExec(const QString& sql) const {
        auto db = attachAs(destName_, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }
    // The name of the destination's copy of the raw file `name`: the destination's tag in place of the
    // source's.
    QString destNameFor(const QString& name) const {
        return rawfolder::withOwner(rawfolder::withoutOwner(name), destIdentity());
    }
    // A second workstation's component on a database, with its raw-data folder.
    std::unique_ptr<TExtDBKomplett> workstation(const QString& database, const QString& rawFolder) const {
        auto ext = std::make_unique<TExtDBKomplett>();
        configureComponent(*ext, database, QStringLiteral("EKG"), kPassword);
        ext->SetasRawFilePath(rawFolder);
        ext->awTyp = awEKG;
        ext->SetbAktiv(true);
        EXPECT_TRUE(ext->bAktiv);
        return ext;
    }

    // A stored Holter (its signal a raw-data file or in the database), its rows given creators of
    // their own, loaded back as a host hands it to the transfer.
    std::unique_ptr<TLangzeitEKG> stored(bool bRohdatenFile, QString* key, int seconds = 5) {
        auto pat = patient();
        TLZEKGImportDaten d = recording(seconds);
        d.bRohdatenFile = bRohdatenFile;
        std::unique_ptr<TLangzeitEKG> u(ext_->ErzeugeLangzeitEKG(pat.get(), d));
        EXPECT_TRUE(u);
        if (!u)
            return nullptr;
        *key = keyText(u->esPK.get());
        QStringList updates;
        int j = 0;
        std::vector<TDBObject*> records{u.get()};
        for (TDBObject* t : u->Teile())
            records.push_back(t);
        for (TDBObject* r : records)
            updates << QStringLiteral("update %1 set vcCreateUser_ = 'Autor%2', dtCreateDatum_ = "
                                      "dateadd(%2 minute to timestamp '2021-02-03 04:05:06.123') "
                                      "where VCSURROGAT_ = '%3'")
                           .arg(r->asTabellenname)
                           .arg(j++)
                           .arg(keyText(r->esPK.get()));
        exec(updates);
        return std::unique_ptr<TLangzeitEKG>(ext_->LadeLangzeitEKG(*key, nullptr));
    }

    QString destName_;
    QString dest_;
};

// The raw-data file reaches the destination folder under its name with identical bytes; the
// examination and its five sub-records keep their creators; the source is marked.
TEST_F(HolterTransfer, RawFileArrivesAndCreatorsCarryOver) {
    QString key;
    std::unique_ptr<TLangzeitEKG> u = stored(true, &key);
    ASSERT_TRUE(u);
    const QString name = u->bdSignal->Inhalt->asRawFileName;
    const QByteArray bytes = fileBytes(raw_ + name);
    ASSERT_FALSE(bytes.isEmpty());
    auto pat = patient();
    QStringList progress;
    ext_->OnDBProgress = [&progress](QObject*, const QString& s1, const QString&, const QString&, int p) {
        if (p == -1)
            progress << s1;
    };

    // The stored recording is opened read-only: the transfer never tries to write into it (Qt warns
    // of such a write and drops it).
    const QString destKey = [&] {
        const WarningsCaught warnings;
        QString k = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
        EXPECT_EQ(warnings.caught(), QStringList());
        return k;
    }();
    ASSERT_FALSE(destKey.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(fileBytes(raw_ + name), bytes);
    EXPECT_EQ(fileBytes(dest_ + QLatin1Char('/') + destNameFor(name)), bytes);
    EXPECT_EQ(ext_->asDestRawFilePath, dest_ + QLatin1Char('/'));
    EXPECT_EQ(progress, QStringList{QStringLiteral("Kopiere Langzeit-EKG-Rohdaten ...")});
    EXPECT_EQ(status(key), QStringLiteral("A"));
    EXPECT_EQ(keyText(u->esPK.get()), key);

    auto db = attachAs(destName_, QStringLiteral("EKG"), kPassword);
    TLangzeitEKG copy(QString(), ext_->GetdmPat(), nullptr, false);
    copy.esPK->vWert = destKey;
    ASSERT_TRUE(copy.ReadFromDB(db.get(), nullptr));
    std::vector<TDBObject*> src{u.get()}, dst{&copy};
    for (TDBObject* t : u->Teile())
        src.push_back(t);
    for (TDBObject* t : copy.Teile())
        dst.push_back(t);
    ASSERT_EQ(src.size(), 6u);
    for (size_t j = 0; j < src.size(); ++j) {
        const QString sql =
            QStringLiteral("select vcCreateUser_ || '|' || cast(dtCreateDatum_ as varchar(30)) "
                           "from %1 where VCSURROGAT_ = '%2'");
        const QString expected = one(sql.arg(src[j]->asTabellenname, keyText(src[j]->esPK.get())));
        EXPECT_TRUE(expected.startsWith(QStringLiteral("Autor%1|").arg(j))) << expected.toStdString();
        EXPECT_EQ(destOne(sql.arg(dst[j]->asTabellenname, keyText(dst[j]->esPK.get()))), expected) << j;
    }
}

// A creation builds and packs the analysis, and a transfer copies the raw-data file and packs, before they
// hold the patient: a workstation can take the patient's row while the file is copied and at every
// packing, and the analysis is packed once.
TEST_F(HolterTransfer, RawFileAndPackingComeBeforeThePatientIsHeldAndTheAnalysisIsPackedOnce) {
    auto pat = patient();
    QString first;
    std::unique_ptr<TLangzeitEKG> earlier = stored(true, &first);
    ASSERT_TRUE(earlier);
    // The patient is the destination's already (committed there), as for every transfer after his first.
    ASSERT_FALSE(ext_->SpeichereDestUntersuchung(earlier.get(), pat.get(), 0).isEmpty());

    // Whether a workstation could take every patient's row of the database now, without waiting.
    const auto patientsFree = [&](const QString& database) {
        auto other = attachAs(database, QStringLiteral("EKG"), kPassword);
        fb::Transaction tr(other.get(), {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                         QStringLiteral("nowait")});
        tr.start();
        fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ with lock"));
        try {
            st.execute();
            while (st.next()) {
            }
        } catch (const fb::FbError& e) {
            EXPECT_TRUE(e.isLockConflict()) << e.what();
            return false;
        }
        tr.rollback();
        return true;
    };
    std::vector<bool> packing;
    auto before = setZipStartForTesting([&] { packing.push_back(patientsFree(name_)); });
    QString key;
    std::unique_ptr<TLangzeitEKG> u = stored(true, &key);
    setZipStartForTesting(before);
    ASSERT_TRUE(u);
    EXPECT_EQ(packing, std::vector<bool>{true}) << "creation";

    std::vector<bool> copying;
    ext_->OnDBProgress = [&](QObject*, const QString& s1, const QString&, const QString&, int p) {
        if (p == -1 && s1 == QStringLiteral("Kopiere Langzeit-EKG-Rohdaten ..."))
            copying.push_back(patientsFree(destName_));
    };
    packing.clear();
    before = setZipStartForTesting([&] { packing.push_back(patientsFree(destName_)); });
    const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
    setZipStartForTesting(before);
    ASSERT_FALSE(destKey.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    EXPECT_EQ(copying, std::vector<bool>{true});
    EXPECT_EQ(packing, std::vector<bool>{true}) << "transfer";
    EXPECT_NE(destRawName(destKey), QStringLiteral("-"));
}

// A stored analysis that cannot be read (one beat counted fewer than stored; a check-list offset of -2,
// which is neither a place nor the mark of an absent section), stored packed or as it is, is kept: the
// load says so and shows no beats, an update stores the rest and leaves the analysis row as it is, a
// transfer copies the analysis as it was stored. Analysed anew, the record stores its new analysis.
TEST_F(HolterTransfer, DamagedAnalysisIsKeptByUpdateAndTransfer) {
    auto i32 = [](const QByteArray& b, qint64 at) { return qFromLittleEndian<qint32>(b.constData() + at); };
    auto setI32 = [](QByteArray& b, qint64 at, qint32 v) { qToLittleEndian<qint32>(v, b.data() + at); };
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
        const char* section;
        bool packed;
    } cases[] = {
        {"one beat fewer", [&](QByteArray& b) { setI32(b, i32(b, 12), i32(b, i32(b, 12)) - 1); }, "Schläge",
         true},
        {"check-list offset -2", [&](QByteArray& b) { setI32(b, 200, -2); }, "Rhythmus-Check", false},
    };
    // The analysis row of an examination as the database holds it.
    auto row = [](fb::Attachment* db, const QString& examination) {
        fb::Transaction tr(db);
        fb::Statement st(tr, QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = :E and "
                                            "VCEREIGNIS_ = 'ULZEKGANAL'"));
        st.param(QStringLiteral("E")).setString(examination);
        st.execute();
        return st.next() ? st.field(0).asByteArray() : QByteArray("no row");
    };
    const QString text =
        QStringLiteral("Die Analysedaten des Langzeit-EKGs sind beschädigt (%1) und können nicht "
                       "gelesen werden. Sie bleiben gespeichert, wie sie sind, bis das "
                       "Langzeit-EKG neu analysiert wird.");
    auto pat = patient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString key;
        std::unique_ptr<TLangzeitEKG> u = stored(false, &key, 20); // long enough for beats
        ASSERT_TRUE(u);
        ASSERT_GT(u->ekgklHauptKomplexe->Count(), 10);
        QByteArray damaged = content(u->bdAnalyse->Inhalt);
        ASSERT_EQ(i32(damaged, 8), 8);
        c.damage(damaged);
        setContent(u->bdAnalyse->Inhalt, damaged);
        u->bdAnalyse->Inhalt->SetbKomprimiert(c.packed);
        ASSERT_TRUE(u->bdAnalyse->UpdateInDB(attach().get(), {}, nullptr));
        const QByteArray stored = row(attach().get(), key);
        ASSERT_EQ(stored.startsWith("PK"), c.packed);

        boxes_.clear();
        std::unique_ptr<TLangzeitEKG> x(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(x);
        EXPECT_EQ(x->ekgklHauptKomplexe->Count(), 0);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, text.arg(QString::fromUtf8(c.section)));
        EXPECT_EQ(content(x->bdAnalyse->Inhalt), damaged);

        setContent(x->lzekgParAusw->EsName(QStringLiteral("Befund")), "Analyse beschädigt.");
        ASSERT_TRUE(ext_->UpdateUntersuchung(x.get()));
        EXPECT_TRUE(row(attach().get(), key) == stored);
        {
            std::unique_ptr<TLangzeitEKG> nachher(ext_->LadeLangzeitEKG(key, nullptr));
            ASSERT_TRUE(nachher);
            EXPECT_EQ(content(nachher->lzekgParAusw->EsName(QStringLiteral("Befund"))),
                      QByteArray("Analyse beschädigt."));
            EXPECT_TRUE(content(nachher->bdAnalyse->Inhalt) == damaged);
        }

        const QString destKey = ext_->SpeichereDestUntersuchung(x.get(), pat.get(), 0);
        ASSERT_FALSE(destKey.isEmpty());
        EXPECT_TRUE(row(attach().get(), key) == stored);
        {
            auto db = attachAs(destName_, QStringLiteral("EKG"), kPassword);
            TLangzeitEKG copy(QString(), ext_->GetdmPat(), nullptr, false);
            copy.esPK->vWert = destKey;
            boxes_.clear();
            ASSERT_TRUE(copy.ReadFromDB(db.get(), nullptr));
            EXPECT_TRUE(content(copy.bdAnalyse->Inhalt) == damaged);
            EXPECT_EQ(copy.ekgklHauptKomplexe->Count(), 0);
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_EQ(boxes_.last().text, text.arg(QString::fromUtf8(c.section)));
        }

        // Analysed anew: its beats replace the stored analysis.
        x->StartAnalyse();
        ASSERT_GT(x->ekgklHauptKomplexe->Count(), 10);
        ASSERT_TRUE(ext_->UpdateUntersuchung(x.get()));
        EXPECT_FALSE(row(attach().get(), key) == stored);
        boxes_.clear();
        std::unique_ptr<TLangzeitEKG> back(ext_->LadeLangzeitEKG(key, nullptr));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->ekgklHauptKomplexe->Count(), x->ekgklHauptKomplexe->Count());
        EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    }
}

// The folder cases. The copy refers to a file of its own with the recording's bytes, under the source's
// name where that is free in the destination folder (another folder, folders that differ only in letter
// case), else under a name of its own (the same folder, directly or through a link, a file of that name
// already there, with the same or other bytes, which stays as it was). Committed without a file: an
// empty destination folder, a signal in the database. Refused (box 15339, nothing in the destination,
// the source not marked): the source file missing.
TEST_F(HolterTransfer, FolderCases) {
    enum class Vorher { Nichts, Gleich, Anders, QuelleFehlt };
    enum class Datei { Keine, GleicherName, EigenerName };
    struct Case {
        const char* name;
        bool bRohdatenFile;
        QString ziel; // relative to the test folder; "-" empty
        Vorher vorher;
        Datei datei; // the file the copy refers to: the source's name with the destination's tag, or one
                     // of its own with that tag
        bool bUebertragen;
    } cases[] = {
        {"other folder", true, QStringLiteral("ZENTRAL"), Vorher::Nichts, Datei::GleicherName, true},
        {"same folder", true, QStringLiteral("RAW"), Vorher::Nichts, Datei::GleicherName, true},
        {"same folder through a link", true, QStringLiteral("LINK"), Vorher::Nichts, Datei::GleicherName,
         true},
        {"letter case only", true, QStringLiteral("raw"), Vorher::Nichts, Datei::GleicherName, true},
        {"empty folder", true, QStringLiteral("-"), Vorher::Nichts, Datei::Keine, true},
        {"signal in the database", false, QStringLiteral("ZENTRAL"), Vorher::Nichts, Datei::Keine, true},
        {"identical file there", true, QStringLiteral("ZENTRAL"), Vorher::Gleich, Datei::EigenerName, true},
        {"other file there", true, QStringLiteral("ZENTRAL"), Vorher::Anders, Datei::EigenerName, true},
        {"source file missing", true, QStringLiteral("ZENTRAL"), Vorher::QuelleFehlt, Datei::Keine, false},
    };
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("raw"))));
    rawfolder::addDatabase(dir_.filePath(QStringLiteral("raw")), destIdentity());
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("RAW")), dir_.filePath(QStringLiteral("LINK"))));
    auto pat = patient();
    qint64 uebertragen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString key;
        std::unique_ptr<TLangzeitEKG> u = stored(c.bRohdatenFile, &key);
        ASSERT_TRUE(u);
        const QString name = u->bdSignal->Inhalt->asRawFileName;
        const QByteArray bytes = c.bRohdatenFile ? fileBytes(raw_ + name) : QByteArray();
        const QString zielOrdner = c.ziel == QLatin1String("-") ? QString() : dir_.filePath(c.ziel);
        ext_->asDestRawFilePath = zielOrdner;
        const QString ziel = zielOrdner + QLatin1Char('/') + name;
        // A file already under the name the copy would take.
        const QString belegt = zielOrdner + QLatin1Char('/') + destNameFor(name);
        if (c.vorher == Vorher::Gleich)
            writeFile(belegt, bytes);
        if (c.vorher == Vorher::Anders)
            writeFile(belegt, "andere Aufzeichnung");
        const QByteArray zielVorher = fileBytes(belegt);
        if (c.vorher == Vorher::QuelleFehlt) {
            ASSERT_TRUE(QFile::remove(raw_ + name));
        }
        boxes_.clear();

        const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
        EXPECT_EQ(!destKey.isEmpty(), c.bUebertragen);
        EXPECT_EQ(destExaminations(), uebertragen += c.bUebertragen ? 1 : 0);
        EXPECT_EQ(status(key) == QLatin1String("A"), c.bUebertragen);
        if (c.bUebertragen) {
            EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        } else {
            // The first box; reading the object back names the missing source file once more.
            ASSERT_GE(boxes_.count(), 1);
            EXPECT_EQ(boxes_.boxes().first().text,
                      QStringLiteral("Das LZEKG-Rohdatenfile %1 konnte nicht nach %2 kopiert werden!")
                          .arg(raw_ + name, ziel));
            EXPECT_EQ(boxes_.boxes().first().caption, QStringLiteral("Fehler"));
        }
        if (c.bUebertragen) {
            const QString destName = destRawName(destKey);
            if (c.datei == Datei::Keine) {
                EXPECT_EQ(destName, c.bRohdatenFile ? name : QStringLiteral("-"));
            } else {
                EXPECT_EQ(destName == destNameFor(name), c.datei == Datei::GleicherName)
                    << destName.toStdString();
                EXPECT_EQ(rawfolder::ownerTagOf(destName), rawfolder::ownerTagOf(destNameFor(name)));
                EXPECT_EQ(fileBytes(zielOrdner + QLatin1Char('/') + destName), bytes);
                EXPECT_FALSE(QFileInfo::exists(zielOrdner + QLatin1Char('/') + destName +
                                               QStringLiteral(".unfinished")));
            }
        }
        if (c.vorher == Vorher::Gleich || c.vorher == Vorher::Anders) {
            EXPECT_EQ(fileBytes(belegt), zielVorher);
        }
        if (!zielOrdner.isEmpty()) {
            EXPECT_TRUE(ext_->asDestRawFilePath.endsWith(QLatin1Char('/')));
        }
        if (c.bRohdatenFile && c.vorher != Vorher::QuelleFehlt) {
            EXPECT_EQ(fileBytes(raw_ + name), bytes);
        }
        EXPECT_EQ(keyText(u->esPK.get()), key);
    }
}

// A destination folder that is not the destination's (an empty mount point, a share not mounted, another
// database's folder) refuses the transfer with one box naming the recording, the folder and why; nothing
// reaches the destination or its folder, and the source stays unmarked.
TEST_F(HolterTransfer, DestinationFolderNotTheDestinationsIsRefusedWithOneBox) {
    const struct {
        const char* name;
        const char* folder;
        bool made;
        bool foreign;
        const char* refusal;
    } cases[] = {
        {"empty mount point", "mnt1/ZENTRAL", true, false, "ist nicht als Rohdatenordner dieser Datenbank"},
        {"share not mounted", "mnt2/ZENTRAL", false, false, "ist von diesem Computer aus nicht erreichbar"},
        {"another database's folder", "mnt3/ZENTRAL", true, true, "gehört zu einer anderen Datenbank"},
    };
    auto pat = patient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString key;
        std::unique_ptr<TLangzeitEKG> u = stored(true, &key);
        ASSERT_TRUE(u);
        const QString name = u->bdSignal->Inhalt->asRawFileName;
        const QString ordner = dir_.filePath(QString::fromUtf8(c.folder)) + QLatin1Char('/');
        // The mount point is there in every case.
        ASSERT_TRUE(
            QDir().mkpath(c.made ? ordner : QFileInfo(dir_.filePath(QString::fromUtf8(c.folder))).path()));
        if (c.foreign)
            rawfolder::addDatabase(ordner, QUuid::createUuid().toString(QUuid::WithBraces));
        const QStringList before = QDir(ordner).entryList(QDir::Files | QDir::Hidden);
        ext_->asDestRawFilePath = ordner;
        boxes_.clear();
        EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
        ASSERT_EQ(boxes_.count(), 1) << boxes_.last().text.toStdString();
        EXPECT_TRUE(boxes_.last().text.contains(raw_ + name) &&
                    boxes_.last().text.contains(QString::fromUtf8(c.refusal)))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
        EXPECT_EQ(destExaminations(), 0);
        EXPECT_EQ(QDir(ordner).entryList(QDir::Files | QDir::Hidden), before);
        EXPECT_EQ(QFileInfo(ordner).isDir(), c.made);
        EXPECT_NE(status(key), QStringLiteral("A"));
        EXPECT_EQ(keyText(u->esPK.get()), key);
    }
}

// A name set for the destination's next connect while the transfer is connected to it does not make the
// folder beside that next database the destination's own: the copy is refused there, nothing is stored in
// the destination, and that folder stays unmarked and empty.
TEST_F(HolterTransfer, NameForTheDestinationsNextConnectDoesNotMakeItsFolderTheDestinations) {
    const QString next = dir_.filePath(QStringLiteral("naechste")) + QLatin1Char('/');
    const QString nextRaw = next + QStringLiteral("RAW/");
    ASSERT_TRUE(QDir().mkpath(nextRaw));
    auto pat = patient();
    QString key;
    std::unique_ptr<TLangzeitEKG> u = stored(true, &key);
    ASSERT_TRUE(u);
    ext_->asDestRawFilePath = nextRaw;
    fb::Attachment& dest = ext_->GetdmPat()->ibdbDestZelkova;
    bool renamed = false;
    ext_->OnDBProgress = [&](QObject*, const QString&, const QString&, const QString&, int) {
        if (!renamed && dest.connected()) {
            renamed = true;
            dest.setDatabaseName(next + QStringLiteral("dest.cdb"));
        }
    };
    boxes_.clear();
    EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
    ext_->OnDBProgress = nullptr;
    ASSERT_TRUE(renamed);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("ist nicht als Rohdatenordner dieser Datenbank")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(destExaminations(), 0);
    EXPECT_EQ(QDir(nextRaw).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_NE(status(key), QStringLiteral("A"));
}

// Two databases on one raw-data folder: the copy refers to a file of its own, so deleting the
// examination in either database leaves the other its whole recording.
TEST_F(HolterTransfer, SharedRawFolderKeepsTheOtherDatabasesRecording) {
    // The administrator's step for a second database sharing the folder.
    rawfolder::addDatabase(raw_, destIdentity());
    auto pat = patient();
    for (bool quelleLoeschen : {true, false}) {
        SCOPED_TRACE(quelleLoeschen ? "source deleted" : "destination deleted");
        ext_->asDestRawFilePath = raw_;
        QString key;
        std::unique_ptr<TLangzeitEKG> u = stored(true, &key);
        ASSERT_TRUE(u);
        const QString name = u->bdSignal->Inhalt->asRawFileName;
        const QByteArray bytes = fileBytes(raw_ + name);
        ASSERT_FALSE(bytes.isEmpty());
        boxes_.clear();
        const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
        ASSERT_FALSE(destKey.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
        const QString destName = destRawName(destKey);
        EXPECT_NE(destName, name);
        EXPECT_EQ(fileBytes(raw_ + destName), bytes);
        // On one file system: a second name of the same file, no second copy of the recording.
        struct stat a {};
        struct stat b {};
        ASSERT_EQ(::stat(QFile::encodeName(raw_ + name).constData(), &a), 0);
        ASSERT_EQ(::stat(QFile::encodeName(raw_ + destName).constData(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino);
        u.reset();

        std::unique_ptr<TExtDBKomplett> ziel = workstation(destName_, raw_);
        if (quelleLoeschen)
            ASSERT_TRUE(ext_->UntersuchungLoeschen(key));
        else
            ASSERT_TRUE(ziel->UntersuchungLoeschen(destKey));
        EXPECT_FALSE(QFileInfo::exists(raw_ + (quelleLoeschen ? name : destName)));

        TExtDBKomplett& rest = quelleLoeschen ? *ziel : *ext_;
        std::unique_ptr<TLangzeitEKG> x(rest.LadeLangzeitEKG(quelleLoeschen ? destKey : key, nullptr));
        ASSERT_TRUE(x);
        EXPECT_TRUE(content(x->bdSignal->Inhalt) == bytes);
        EXPECT_EQ(boxes_.count(), 0) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    }
}

// A destination folder on another file system: the copy's file is a copy of the recording, not a second
// name of it, and deleting the source leaves it whole.
TEST_F(HolterTransfer, OnAnotherFileSystemTheRecordingIsCopied) {
    QTemporaryDir anderes(QDir::tempPath() + QStringLiteral("/holter-XXXXXX"));
    ASSERT_TRUE(anderes.isValid());
    struct stat hier {};
    struct stat dort {};
    ASSERT_EQ(::stat(QFile::encodeName(raw_).constData(), &hier), 0);
    ASSERT_EQ(::stat(QFile::encodeName(anderes.path()).constData(), &dort), 0);
    if (hier.st_dev == dort.st_dev)
        GTEST_SKIP() << "the temporary folder lies on the test folder's file system";
    ext_->asDestRawFilePath = anderes.path();
    rawfolder::addDatabase(anderes.path(), destIdentity());
    auto pat = patient();
    QString key;
    std::unique_ptr<TLangzeitEKG> u = stored(true, &key);
    ASSERT_TRUE(u);
    const QString name = u->bdSignal->Inhalt->asRawFileName;
    const QByteArray bytes = fileBytes(raw_ + name);
    // The copy keeps the group rule of raw files whatever the umask gives a new file.
    const mode_t umaskBefore = ::umask(022);
    const QString destKey = ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0);
    ::umask(umaskBefore);
    ASSERT_FALSE(destKey.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : "");
    const QString destName = destRawName(destKey);
    EXPECT_EQ(destName, destNameFor(name));
    struct stat kopie {};
    ASSERT_EQ(::stat(QFile::encodeName(anderes.path() + QLatin1Char('/') + destName).constData(), &kopie), 0);
    EXPECT_EQ(kopie.st_mode & 07777, mode_t(0660));
    EXPECT_EQ(kopie.st_gid, dort.st_gid);
    u.reset();
    ASSERT_TRUE(ext_->UntersuchungLoeschen(key));
    EXPECT_FALSE(QFileInfo::exists(raw_ + name));
    EXPECT_EQ(fileBytes(anderes.path() + QLatin1Char('/') + destName), bytes);
    EXPECT_EQ(QDir(anderes.path()).entryList(QDir::Files), (QStringList{destName, rawfolder::markerName()}));
}

// A loads a Holter, B deletes it, A transfers: refused, and the destination keeps every row as it was,
// with a patient it did not hold (not inserted there) and with one it holds whose first name and weight
// were edited there (not overwritten by the source's later values).
TEST_F(HolterTransfer, RefusedTransferLeavesEveryDestinationRowAsItWas) {
    for (const bool gehalten : {false, true}) {
        SCOPED_TRACE(gehalten ? "patient held by the destination" : "patient new to the destination");
        auto pat = patient();
        if (gehalten) {
            QString erster;
            std::unique_ptr<TLangzeitEKG> u0 = stored(true, &erster);
            ASSERT_TRUE(u0);
            ASSERT_FALSE(ext_->SpeichereDestUntersuchung(u0.get(), pat.get(), 0).isEmpty());
            destExec(QStringLiteral("update TBPATIENT_ set VCVORNAME_ = 'Erika-Marie', FAKTGEWICHT_ = 68.0 "
                                    "where VCEXTID_ = 'F1'"));
            pat = patient();
            // Changed in the source after the destination's edit: a transfer would refresh the copy.
            pat->VFName(QStringLiteral("UpdateDatum"))->vWert = nowWallClock().addDays(1);
        }
        QString key;
        std::unique_ptr<TLangzeitEKG> u = stored(true, &key);
        ASSERT_TRUE(u);
        {
            std::unique_ptr<TExtDBKomplett> b = workstation(name_, raw_);
            ASSERT_TRUE(b->UntersuchungLoeschen(key));
        }
        // Connected first, and its emergency patient there, which reading any patient of a database
        // makes when it is missing.
        ext_->SetbDestAktiv(true);
        ASSERT_TRUE(ext_->bDestAktiv);
        ASSERT_FALSE(ext_->GetPKNotfall(&ext_->GetdmPat()->ibdbDestZelkova).isEmpty());
        const QStringList vorher = destAllRows().split(QLatin1Char('\n'));
        ASSERT_EQ(vorher.join(QLatin1Char('\n')).contains(QStringLiteral("Erika-Marie")), gehalten);
        boxes_.clear();
        EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
        ASSERT_GE(boxes_.count(), 1);
        const QStringList nachher = destAllRows().split(QLatin1Char('\n'));
        for (const QString& zeile : nachher)
            EXPECT_TRUE(vorher.contains(zeile)) << "added or changed: " << zeile.toStdString();
        for (const QString& zeile : vorher)
            EXPECT_TRUE(nachher.contains(zeile)) << "removed or changed: " << zeile.toStdString();
    }
}

// A loads a Holter, B deletes it, A transfers: refused in German, nothing in the destination and no file
// in its folder, and reading the object back adds no row to the source.
TEST_F(HolterTransfer, ExaminationDeletedMeanwhileIsNotTransferred) {
    auto pat = patient();
    for (const QString& ordner : {dest_, raw_}) {
        SCOPED_TRACE(ordner.toStdString());
        ext_->asDestRawFilePath = ordner;
        QString key;
        std::unique_ptr<TLangzeitEKG> u = stored(true, &key);
        ASSERT_TRUE(u);
        {
            std::unique_ptr<TExtDBKomplett> b = workstation(name_, raw_);
            ASSERT_TRUE(b->UntersuchungLoeschen(key));
        }
        const QStringList dateien = QDir(ordner).entryList(QDir::Files);
        const qint64 quellZeilen = allExaminationRows();
        const QString quellBlobs = one(QStringLiteral("select count(*) from TBBLOBS_"));
        const QString quellVerweise = one(QStringLiteral("select count(*) from TBUEREIGNIS_"));
        boxes_.clear();

        EXPECT_TRUE(ext_->SpeichereDestUntersuchung(u.get(), pat.get(), 0).isEmpty());
        ASSERT_GE(boxes_.count(), 1);
        EXPECT_EQ(
            boxes_.boxes().first().text,
            QStringLiteral("Die Untersuchung wurde inzwischen gelöscht und "
                           "wird nicht in die Ziel-Datenbank übertragen."));
        EXPECT_EQ(destExaminations(), 0);
        EXPECT_EQ(destOne(QStringLiteral("select count(*) from TBBLOBS_")), QStringLiteral("0"));
        EXPECT_EQ(QDir(ordner).entryList(QDir::Files), dateien);
        EXPECT_EQ(allExaminationRows(), quellZeilen);
        EXPECT_EQ(one(QStringLiteral("select count(*) from TBBLOBS_")), quellBlobs);
        EXPECT_EQ(one(QStringLiteral("select count(*) from TBUEREIGNIS_")), quellVerweise);
        EXPECT_EQ(keyText(u->esPK.get()), key);
    }
}

} // namespace

} // namespace langzeitekgtest
