// The Holter settings: every value with its default on an empty store, in order; the stored values
// read back; forced and corrected values; values of another type; the database component's four
// registry operations and the edit operation through a scripted dialog.
#include "holter/LZEKGEinstellungen.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace orv::test::lzekgeinstellungentest {
namespace {

namespace k = lzekg_keys;

// Reads back what is in the store itself, past the settings object. A missing key gives -99999, a
// number none of the tests here expects, so it shows up as a failed comparison instead of passing
// for a stored 0.
qint32 stored(const QString& key, const char* name) {
    Registry reg(RegRoot::LocalMachine);
    if (!reg.openKeyReadOnly(key))
        return -99999;
    return reg.readInteger(QLatin1String(name));
}

// Prepares a value before the settings are loaded, creating the key if needed. The ASSERT leaves
// this helper only: if the key cannot be opened, the test is marked failed but its body runs on.
void store(const QString& key, const char* name, qint32 value) {
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(key, true));
    reg.writeInteger(QLatin1String(name), value);
}

// The names come back as a list, so comparisons with it check order as well as content. A key that
// does not exist gives an empty list, which the edit test uses as proof that nothing was written.
QStringList valueNames(const QString& key) {
    Registry reg(RegRoot::LocalMachine);
    return reg.openKeyReadOnly(key) ? reg.valueNames() : QStringList();
}

// Flags are listed as 0 or 1 because they are kept in the store as integers, like the numbers.
struct Expected {
    const char* name;
    qint32 value;
};

// The order of the rows is part of the check: the names are compared as a list with those found in
// the store. A new setting belongs at the position where loading first writes it, not simply at
// the end.
const Expected kBasis[] = {
    {"bLZEKGDebug", 0},
    {"nPatEventDauer", 5000},
    {"nMinPatEventTimeDiff", 2000},
    {"bTemplateWarnung", 1},
    {"nMaxSchlagOhneTemplateWarnung", 100},
    {"bEreignisHFMeanRR", 0},
    {"nLZEKGReadBufferSize", 100000},
    {"nLZEKGAnzahlMittelung", 4},
    {"nDSFaktor", 1},
    {"nMaxEreignisse", 20},
    {"nBradykardieDauer", 15},
    {"nRauschLevel", 50000},
    {"nRauschBufferLen", 200},
    {"nRauschGrenzFrequenz", 25},
    {"nTPGrenzFrequenz100", 50},
    {"nTPPhasenVerschiebung", 100},
    {"bArtefaktMarkierung", 1},
    {"nPlsbMaxHF", 230},
    {"nPlsbMinHF", 30},
    {"nRauschHysterese", 100},
    {"nSFidIntv100", 500},
    {"nEPHFMaxUmg", 3},
    {"nEPHFMaxSDMeanProz100", 1000},
    {"nSVorzSDMeanProz100", 1000},
    {"bEPPauseRangeCheck", 0},
    {"bEPPauseQRSCheck", 1},
    {"bEPPauseQRSCheckValidierung", 1},
    {"nEPPauseQRSVorlauf1000", 10000},
    {"nEPPauseQrsOffsetBeginn1000", 100},
    {"nEPPauseQrsOffsetEnde1000", 100},
    {"bEPPauseMaxDauerCheck", 1},
    {"nEPPauseMaxDauerMS", 5000},
    {"bEPPauseStreuungCheck", 0},
    {"nEPPauseSattProz100", 1000},
    {"nEPPauseSattZeitProz100", 100},
    {"nEPPauseAmplDigits", 100},
    {"nDatrixOben", 388},
    {"nDatrixUnten", -388},
    {"nSYS350Unten", -2048},
    {"nSVESSalvLimit", 100},
    {"nSVESClearMode", 0},
};

// In the order of the writes into a fresh store: the forced values come right after the flag that
// forces them (bEKGEMinMaxHFAusTrend exists already and keeps its place).
const Expected kAnalyse[] = {
    {"bLZEKGEKGEMinMaxHF2StatEditGesamt", 1},
    {"bStatGesamtHFMinMaxAusTrend", 1},
    {"bEKGEMinMaxHFAusTrend", 0},
    {"bOverwriteEKGMinMaxHFSettings", 1},
    {"nEPHFMaxUmg", 3},
    {"nEPHFMaxSDMeanProz100", 1000},
    {"bLZEKGRaenderAbschneiden", 1},
    {"nLZEKGStatistikIntervallLaenge", 3600},
    {"nLZEKGStatistikTrendIntervallLaenge", 60},
    {"nTachZwischenSchlaege", 3},
    {"nTachHFInt", 3},
    {"nBradyZwischenSchlaege", 3},
    {"lsStartAnalyse", 4},
    {"nBradyHFInt", 3},
    {"bDLPNNRR", 0},
};

TEST(LZEKGSettings, AnEmptyStoreGetsEveryValueWithItsDefaultInOrder) {
    ScopedConfigFolder config;
    TLZEKGEinstellungen e;
    EXPECT_TRUE(e.LoadRegistry());

    // The names are collected while the values are checked. The list comparison after the loop
    // then catches an extra, missing or misplaced name, which the value checks alone would not.
    QStringList basis;
    for (const Expected& x : kBasis) {
        basis << QLatin1String(x.name);
        EXPECT_EQ(stored(k::kBasis, x.name), x.value) << x.name;
    }
    EXPECT_EQ(valueNames(k::kBasis), basis);
    QStringList analyse;
    for (const Expected& x : kAnalyse) {
        analyse << QLatin1String(x.name);
        EXPECT_EQ(stored(k::kAnalyse, x.name), x.value) << x.name;
    }
    EXPECT_EQ(valueNames(k::kAnalyse), analyse);
    EXPECT_EQ(valueNames(k::kLog),
              (QStringList{QStringLiteral("asLogFileDir"), QStringLiteral("nLogLevel")}));
    // The log level is compared with a fixed number, while the folder name depends on the
    // environment and is compared further down with DefaultLogFileDir().
    EXPECT_EQ(stored(k::kLog, "nLogLevel"), 1);
    EXPECT_EQ(valueNames(k::kBrivel), QStringList{QStringLiteral("LZEKGFensterHRV")});
    EXPECT_EQ(stored(k::kBrivel, "LZEKGFensterHRV"), 0);
    EXPECT_EQ(valueNames(k::kStreifen), QStringList{QStringLiteral("bPreselectPatEventsForPrinting")});
    EXPECT_EQ(stored(k::kStreifen, "bPreselectPatEventsForPrinting"), 1);

    // The members hold the same values.
    EXPECT_EQ(e.nRauschLevel, 50000);
    // The two negative defaults show that the sign survives the way through the integer in the
    // store.
    EXPECT_EQ(e.nDatrixUnten, -388);
    EXPECT_EQ(e.nSYS350Unten, -2048);
    EXPECT_TRUE(e.bEPPauseQRSCheck);
    EXPECT_FALSE(e.bEPPauseRangeCheck);
    EXPECT_TRUE(e.bStatGesamtHFMinMaxAusTrend);
    // False here follows from the forcing: bOverwriteEKGMinMaxHFSettings defaults to 1 on an empty
    // store, and that switches this flag off.
    EXPECT_FALSE(e.bEKGEMinMaxHFAusTrend);
    EXPECT_EQ(e.lsStartAnalyse, 4);
    EXPECT_EQ(e.nLZEKGStatistikIntervallLaenge, 3600);
    EXPECT_TRUE(e.bPreselectPatEventsForPrinting);
    EXPECT_EQ(e.nPlsbMinHF, 30);
    EXPECT_EQ(e.nPlsbMaxHF, 230);

    // The debug folder: the default, stored without a trailing delimiter and created private.
    EXPECT_EQ(e.asLogFileDir, TLZEKGEinstellungen::DefaultLogFileDir());
    EXPECT_FALSE(e.asLogFileDir.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(e.asLogFileDir.endsWith(QStringLiteral("/Log")));
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKeyReadOnly(k::kLog));
    // The member and the stored text have to be the same string, so a later load finds nothing
    // left to correct.
    EXPECT_EQ(reg.readString(QStringLiteral("asLogFileDir")), e.asLogFileDir);
    EXPECT_TRUE(QFileInfo(e.asLogFileDir).isDir());
}

TEST(LZEKGSettings, StoredValuesAreReadAndNotWrittenAgain) {
    ScopedConfigFolder config;
    // Each value differs from its default (20, 0, 4, 0 and 1), so a load that ignored the store
    // could not pass.
    store(k::kBasis, "nMaxEreignisse", 7);
    store(k::kBasis, "bLZEKGDebug", 1);
    store(k::kAnalyse, "lsStartAnalyse", 300); // one signed byte: 300 - 256
    store(k::kAnalyse, "bDLPNNRR", 5);
    store(k::kStreifen, "bPreselectPatEventsForPrinting", 0);
    TLZEKGEinstellungen e;
    EXPECT_TRUE(e.LoadRegistry());
    EXPECT_EQ(e.nMaxEreignisse, 7);
    EXPECT_TRUE(e.bLZEKGDebug);
    // The member keeps the low byte: 300 - 256 = 44, which still fits a signed byte.
    EXPECT_EQ(e.lsStartAnalyse, 44);
    EXPECT_TRUE(e.bDLPNNRR);
    EXPECT_FALSE(e.bPreselectPatEventsForPrinting);
    // Narrowing to a byte and turning 5 into true happen in the members only. The store keeps 300
    // and 5, so loading must not write back a value it could read.
    EXPECT_EQ(stored(k::kAnalyse, "lsStartAnalyse"), 300);
    EXPECT_EQ(stored(k::kAnalyse, "bDLPNNRR"), 5);
}

TEST(LZEKGSettings, DebugFolderAndHRVWindowAreCorrectedAndWrittenBack) {
    ScopedConfigFolder config;
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/a/b/Log");
    // A trailing slash or backslash is cut off, an empty text becomes the default folder, and a
    // path without a delimiter passes unchanged.
    struct Case {
        QString stored;
        QString expected;
    } const folders[] = {
        {folder + QLatin1Char('/'), folder},
        {folder + QLatin1Char('\\'), folder},
        {QString(), TLZEKGEinstellungen::DefaultLogFileDir()},
        {folder, folder},
    };
    for (const Case& c : folders) {
        // This handle stays open while LoadRegistry works on the same key. The read after the load
        // must already see the corrected folder, so the correction has to reach the store during
        // the load.
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(k::kLog, true));
        reg.writeString(QStringLiteral("asLogFileDir"), c.stored);
        TLZEKGEinstellungen e;
        EXPECT_TRUE(e.LoadRegistry());
        EXPECT_EQ(e.asLogFileDir, c.expected) << c.stored.toStdString();
        EXPECT_EQ(reg.readString(QStringLiteral("asLogFileDir")), c.expected);
    }
    // Created with its parents, each private to the user.
    for (const QString& f : {folder, dir.path() + QStringLiteral("/a")}) {
        EXPECT_TRUE(QFileInfo(f).isDir());
        // In Qt's permission flags 0x0070 covers the group and 0x0007 everybody else, so the mask
        // demands that neither has any right. The owner's bits lie above it and are not examined.
        // The parent "a" is checked too, because the load had to create it as well.
        EXPECT_EQ(QFileInfo(f).permissions() & 0x0077, 0) << f.toStdString();
    }

    // 7 and -1 fall back to 0, while 3 and 0 are kept. The rows do not fix where between 3 and 7
    // the upper limit lies.
    struct Hrv {
        qint32 stored;
        qint32 expected;
    } const windows[] = {{7, 0}, {-1, 0}, {3, 3}, {0, 0}};
    for (const Hrv& c : windows) {
        store(k::kBrivel, "LZEKGFensterHRV", c.stored);
        TLZEKGEinstellungen e;
        e.LoadRegistry();
        EXPECT_EQ(e.LZEKGFensterHRV, c.expected) << c.stored;
        // The corrected window number is written back, unlike the unusable Basis values further
        // down, which are replaced in the member but stay in the store.
        EXPECT_EQ(stored(k::kBrivel, "LZEKGFensterHRV"), c.expected) << c.stored;
    }
}

TEST(LZEKGSettings, TheHeartRateExtremesAreForcedOnlyWhenAskedTo) {
    ScopedConfigFolder config;
    // 5, 700 and 1 all differ from the forced 3, 1000 and 0, so the first load shows that forcing
    // overrides stored values and not just missing ones.
    store(k::kBasis, "nEPHFMaxUmg", 5);
    store(k::kBasis, "nEPHFMaxSDMeanProz100", 700);
    store(k::kAnalyse, "bEKGEMinMaxHFAusTrend", 1);
    {
        // The overwrite flag is not stored yet, so this load takes its default of 1 and forces the
        // three values.
        TLZEKGEinstellungen e;
        e.LoadRegistry();
        EXPECT_EQ(e.nEPHFMaxUmg, 3);
        EXPECT_EQ(e.nEPHFMaxSDMeanProz100, 1000);
        EXPECT_FALSE(e.bEKGEMinMaxHFAusTrend);
        // Written into the Analyse key; the Basis key keeps its values.
        EXPECT_EQ(stored(k::kBasis, "nEPHFMaxUmg"), 5);
        EXPECT_EQ(stored(k::kAnalyse, "nEPHFMaxUmg"), 3);
        EXPECT_EQ(stored(k::kAnalyse, "bEKGEMinMaxHFAusTrend"), 0);
    }
    store(k::kAnalyse, "bOverwriteEKGMinMaxHFSettings", 0);
    // Has to be stored again, because the first load replaced it with 0.
    store(k::kAnalyse, "bEKGEMinMaxHFAusTrend", 1);
    TLZEKGEinstellungen e;
    e.LoadRegistry();
    // The Analyse key still holds the 3 written by the first load, yet the result is 5: without
    // forcing, the value comes from the Basis key.
    EXPECT_EQ(e.nEPHFMaxUmg, 5);
    EXPECT_EQ(e.nEPHFMaxSDMeanProz100, 700);
    EXPECT_TRUE(e.bEKGEMinMaxHFAusTrend);
}

// A value of another type used to stop the reading there and leave every later setting 0, which hangs
// or divides by zero in the analysis. It takes its default now, the stored value stays, reading goes on.
TEST(LZEKGSettings, AWronglyTypedValueTakesItsDefaultAndReadingGoesOn) {
    ScopedConfigFolder config;
    {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(k::kBasis, true));
        // One wrong type in each direction: text where an integer is expected, and an integer
        // where the folder text is expected.
        reg.writeString(QStringLiteral("nLZEKGReadBufferSize"), QStringLiteral("viel"));
        ASSERT_TRUE(reg.openKey(k::kLog, true));
        reg.writeInteger(QStringLiteral("asLogFileDir"), 5);
    }
    TLZEKGEinstellungen e;
    // The return value reports the type errors even though loading went through to the end and
    // left usable members. False therefore does not mean that the settings are empty.
    EXPECT_FALSE(e.LoadRegistry());
    EXPECT_EQ(e.nLZEKGReadBufferSize, 100000);
    EXPECT_EQ(e.asLogFileDir, TLZEKGEinstellungen::DefaultLogFileDir());
    // Every later value was read (here: defaulted and written back).
    EXPECT_EQ(e.nDSFaktor, 1);
    // In the Basis order this setting comes straight after the wrongly typed one, so it is the
    // first to suffer if reading stops there.
    EXPECT_EQ(e.nLZEKGAnzahlMittelung, 4);
    EXPECT_EQ(e.nRauschBufferLen, 200);
    EXPECT_EQ(e.nSVESSalvLimit, 100);
    EXPECT_EQ(e.nBradyHFInt, 3);
    EXPECT_TRUE(e.bPreselectPatEventsForPrinting);
    // This value lies in a different key from both wrongly typed ones, so its default being
    // written shows that the load got past those keys too.
    EXPECT_EQ(stored(k::kStreifen, "bPreselectPatEventsForPrinting"), 1);
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKeyReadOnly(k::kBasis));
    // The default is used in memory only; the text "viel" is not overwritten.
    EXPECT_EQ(reg.readString(QStringLiteral("nLZEKGReadBufferSize")), QStringLiteral("viel"));
}

// The rows mark the edges of the accepted ranges. For nLZEKGAnzahlMittelung 0 and 21 fall back to
// 4 while 20 stays; for nTPPhasenVerschiebung -1 falls back to 100 while 0 stays; for nPlsbMaxHF
// 30, equal to the default of nPlsbMinHF, falls back to 230 while 31 stays.
TEST(LZEKGSettings, ValuesTheAnalysisCannotWorkWithAreUsedAsTheirDefaults) {
    struct Case {
        const char* name;
        qint32 value;
        qint32 TLZEKGEinstellungen::*member;
        qint32 expected;
    } const cases[] = {
        {"nDSFaktor", 0, &TLZEKGEinstellungen::nDSFaktor, 1},
        {"nRauschBufferLen", 0, &TLZEKGEinstellungen::nRauschBufferLen, 200},
        {"nTPPhasenVerschiebung", -1, &TLZEKGEinstellungen::nTPPhasenVerschiebung, 100},
        {"nLZEKGReadBufferSize", -5, &TLZEKGEinstellungen::nLZEKGReadBufferSize, 100000},
        {"nLZEKGAnzahlMittelung", 21, &TLZEKGEinstellungen::nLZEKGAnzahlMittelung, 4},
        {"nLZEKGAnzahlMittelung", 0, &TLZEKGEinstellungen::nLZEKGAnzahlMittelung, 4},
        {"nLZEKGAnzahlMittelung", 20, &TLZEKGEinstellungen::nLZEKGAnzahlMittelung, 20},
        {"nPlsbMinHF", 0, &TLZEKGEinstellungen::nPlsbMinHF, 30},
        {"nPlsbMaxHF", 30, &TLZEKGEinstellungen::nPlsbMaxHF, 230},
        {"nPlsbMaxHF", 31, &TLZEKGEinstellungen::nPlsbMaxHF, 31},
        {"nTPPhasenVerschiebung", 0, &TLZEKGEinstellungen::nTPPhasenVerschiebung, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row keeps a bad value of one row from influencing the next, which
        // matters where the same setting appears several times.
        ScopedConfigFolder config;
        store(k::kBasis, c.name, c.value);
        TLZEKGEinstellungen e;
        // An unusable number is no read error: the load still returns true, whereas a value of the
        // wrong type makes it return false.
        EXPECT_TRUE(e.LoadRegistry());
        // The row names its member through a pointer to member, so one loop can check different
        // fields of the settings.
        EXPECT_EQ(e.*c.member, c.expected) << c.value;
        EXPECT_EQ(stored(k::kBasis, c.name), c.value); // what is stored is left alone
    }
}

TEST(LZEKGSettings, StripSelectionOnAMissingKeyIsEverythingAndIsWrittenBack) {
    ScopedConfigFolder config;
    TLZEKGStreifenAuswahl a;
    // The set starts with a kind that a missing key does not select. If reading only added to the
    // set, ekgeManuell would remain and the loop below would find it.
    a.ereignisArten << ekgeManuell; // emptied first
    ASSERT_TRUE(LZEKGStreifenAuswahlAusRegistryLesen(a));
    // Selected are 1 to 24 plus 96 and 97, which makes 26 kinds. They come from 24 stored flags,
    // because the three pause kinds share the flag bEPause and so add two kinds without a name of
    // their own.
    for (int kind = 1; kind <= 255; ++kind)
        EXPECT_EQ(a.ereignisArten.Contains(_TEKGEreignisArt(kind)), kind <= 24 || kind == 96 || kind == 97)
            << kind;
    for (int v :
         {a.nStrMax, a.nStrMaxST, a.nStrMaxProInt, a.nStrMaxGlBezProInt, a.nStrMaxGlBez, a.nStrMinAbstGlBez})
        EXPECT_EQ(v, 15);
    const QStringList names = valueNames(k::kStreifen);
    // 24 flags at positions 0 to 23, followed by the 6 strip limits from position 24 on.
    EXPECT_EQ(names.size(), 30);
    EXPECT_EQ(names.first(), QStringLiteral("bEMinRR"));
    EXPECT_EQ(names.at(6), QStringLiteral("bEPause"));
    EXPECT_EQ(names.at(12), QStringLiteral("bEVSingle"));
    EXPECT_EQ(names.at(23), QStringLiteral("bESchrittmacher"));
    EXPECT_EQ(names.at(24), QStringLiteral("nStrMax"));
    EXPECT_EQ(names.last(), QStringLiteral("nStrMinAbstGlBez"));
}

TEST(LZEKGSettings, StripSelectionRoundTripWithThePauseKindsAsOne) {
    ScopedConfigFolder config;
    TLZEKGStreifenAuswahl a;
    // Just the middle pause kind is set. It is stored as the common flag bEPause, and reading that
    // flag selects all three pause kinds, so the set read back is larger than the one written.
    a.ereignisArten << ekgePause2 << ekgeVRun << ekgeSchrittmacher;
    a.nStrMax = 40;
    a.nStrMinAbstGlBez = 3;
    ASSERT_TRUE(LZEKGStreifenAuswahlInRegistrySchreiben(a));
    EXPECT_EQ(stored(k::kStreifen, "bEPause"), 1);
    // Kinds that are not selected are written as 0 and not left out. A missing name would be read
    // as its default, which is selected, and the kind would come back.
    EXPECT_EQ(stored(k::kStreifen, "bEMinRR"), 0);
    TLZEKGStreifenAuswahl b;
    ASSERT_TRUE(LZEKGStreifenAuswahlAusRegistryLesen(b));
    TEKGEreignisArten expected;
    expected << ekgePause1 << ekgePause2 << ekgePause3 << ekgeVRun << ekgeSchrittmacher;
    EXPECT_TRUE(b.ereignisArten == expected);
    EXPECT_EQ(b.nStrMax, 40);
    // This limit was not set before writing and returns as 0. The default of 15 applies to a name
    // missing from the store, not to a stored 0.
    EXPECT_EQ(b.nStrMaxST, 0);
    EXPECT_EQ(b.nStrMinAbstGlBez, 3);
}

TEST(LZEKGSettings, AnalysisParametersDefaultsScalingAndTruncation) {
    ScopedConfigFolder config;
    TLZEKGAnalyseParameterSatz p;
    // With three channels the two-channel correction stays out of the way, so the channels read
    // are the plain defaults 1 and 2.
    p.nKanalAnzahl = 3;
    p.bKeineSAusw = true;
    ASSERT_TRUE(LZEKGAnalyseParameterAusRegistryLesen(p));
    EXPECT_EQ(p.nAnalyseKanal, 1);
    EXPECT_EQ(p.nReferenzKanal, 2);
    EXPECT_EQ(p.dVVorzeitProzent, 25);
    EXPECT_EQ(p.nBradykardieSchlaege, 10);
    EXPECT_EQ(p.nTachykardieHF, 100);
    EXPECT_EQ(p.nBradykardieHF, 50);
    EXPECT_EQ(p.nVTachHF, 120);
    EXPECT_DOUBLE_EQ(p.dPause1Dauer, 2.0);
    EXPECT_DOUBLE_EQ(p.dPause2Dauer, 2.5);
    EXPECT_DOUBLE_EQ(p.dPause3Dauer, 3.0);
    EXPECT_FALSE(p.bHES);
    EXPECT_TRUE(p.bKeineSAusw); // never read back
    // Pause lengths are stored as whole tenths of a second, so the default 2.5 becomes 25. Reading
    // from the empty store has also written this default back.
    EXPECT_EQ(stored(k::kAnalyse, "nPause2Dauer10"), 25);

    p.dPause1Dauer = 2.55;
    p.dVVorzeitProzent = 25.9;
    p.dSVorzeitProzent = 30.2;
    p.nSTachHF = 140;
    p.bHES = true;
    ASSERT_TRUE(LZEKGAnalyseParameterInRegistrySchreiben(p));
    // The tenths are cut, not rounded: 2.55 * 10 = 25.5 is stored as 25 and read back as 2.5. The
    // percentages lose their fraction in the same way, 25.9 becoming 25 and 30.2 becoming 30.
    EXPECT_EQ(stored(k::kAnalyse, "nPause1Dauer10"), 25);
    EXPECT_EQ(stored(k::kAnalyse, "dVVorzeitProzent"), 25);
    EXPECT_EQ(stored(k::kAnalyse, "bKeineSAusw"), 1);
    TLZEKGAnalyseParameterSatz q;
    q.nKanalAnzahl = 3;
    ASSERT_TRUE(LZEKGAnalyseParameterAusRegistryLesen(q));
    EXPECT_DOUBLE_EQ(q.dPause1Dauer, 2.5);
    EXPECT_EQ(q.dVVorzeitProzent, 25);
    EXPECT_EQ(q.dSVorzeitProzent, 30);
    EXPECT_EQ(q.nSTachHF, 140);
    EXPECT_TRUE(q.bHES);
}

TEST(LZEKGSettings, TwoChannelCorrectionOfStoredChannels) {
    // With two channels a stored 3 gives way to whichever of 1 and 2 the other setting does not
    // use: 3/1 becomes 2/1 and 2/3 becomes 2/1. If both are 3, the result is 1/2. With three
    // channels even 3/3 is left as it is.
    struct Case {
        int kanaele, a, r, expectedA, expectedR;
    } const cases[] = {
        {2, 3, 3, 1, 2}, {2, 3, 1, 2, 1}, {2, 2, 3, 2, 1}, {2, 1, 3, 1, 2},
        {3, 3, 3, 3, 3}, {2, 3, 2, 1, 2}, {2, 1, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kanaele << " channels, " << c.a << "/" << c.r);
        ScopedConfigFolder config;
        store(k::kAnalyse, "nAnalyseKanal", c.a);
        store(k::kAnalyse, "nReferenzKanal", c.r);
        TLZEKGAnalyseParameterSatz p;
        p.nKanalAnzahl = c.kanaele;
        ASSERT_TRUE(LZEKGAnalyseParameterAusRegistryLesen(p));
        EXPECT_EQ(p.nAnalyseKanal, c.expectedA);
        EXPECT_EQ(p.nReferenzKanal, c.expectedR);
        // Writing corrects its copies the same way.
        p.nAnalyseKanal = c.a;
        // Reading has already corrected both fields of p, so the raw channels must be put back
        // before writing is tested.
        p.nReferenzKanal = c.r;
        ASSERT_TRUE(LZEKGAnalyseParameterInRegistrySchreiben(p));
        EXPECT_EQ(stored(k::kAnalyse, "nAnalyseKanal"), c.expectedA);
        EXPECT_EQ(stored(k::kAnalyse, "nReferenzKanal"), c.expectedR);
        // The correction goes into the store while the caller's structure keeps the channel it
        // passed in.
        EXPECT_EQ(p.nAnalyseKanal, c.a);
    }
}

// A scripted analysis-parameter window: records what it was given, answers as the user set it.
class Dialog : public LZEKGAnParDialog {
public:
    // Kept outside the window because the factory builds a new Dialog for each edit call. The test
    // sets the answers here beforehand and reads the observations after that window is gone.
    struct Script {
        int result = 1;
        bool vorgabe = true;
        bool throwOnShow = false;
        int shown = 0;
        bool aivr = false;
        bool vorgabeSichtbar = false;
    };
    // Holds a reference and no copy, so the script must outlive the window.
    explicit Dialog(Script& s) : s_(s) {}
    void SetbAIVR(bool v) override { s_.aivr = v; }
    void SetzeAnalyseParameter(int k, int a, int r, int ts, int bs, int th, int bh, int vt, int st, double p1,
                               double p2, double p3, bool ks, double v, double sv, bool, TDateTime, bool,
                               bool) override {
        // The positions in this array are the contract with LeseAnalyseParameter, which hands the
        // values back by index. The date and the unnamed flags are dropped.
        vals_ = {k, a, r, ts, bs, th, bh, vt, st};
        d_ = {p1, p2, p3, v, sv};
        ks_ = ks;
    }
    // Returns what was set except for the simulated input: channel 2, rate 130 and the HES flag.
    // SetzeAnalyseParameter has to run first, otherwise the remaining values are the zeros the
    // arrays start with.
    void LeseAnalyseParameter(int& k, int& a, int& r, int& ts, int& bs, int& th, int& bh, int& vt, int& st,
                              double& p1, double& p2, double& p3, bool& ks, double& v, double& sv,
                              bool& gezeigt, TDateTime&, bool& hes) override {
        k = vals_[0];
        a = 2; // the user chose channel 2
        r = vals_[2];
        ts = vals_[3];
        bs = vals_[4];
        th = 130; // and a tachycardia rate of 130
        bh = vals_[6];
        vt = vals_[7];
        st = vals_[8];
        p1 = d_[0];
        p2 = d_[1];
        p3 = d_[2];
        ks = ks_;
        v = d_[3];
        sv = d_[4];
        gezeigt = false;
        // Reported as true in every case, so the test can see whether the edit operation ignores
        // it when HES is not available.
        hes = true;
    }
    void SetzeStreifenAuswahl(TEKGEreignisArten a) override { arten_ = a; }
    void LeseStreifenAuswahl(TEKGEreignisArten& a) override { a = arten_; }
    void SetzeStreifenGrenzen(int a, int b, int c, int d, int e, int f) override { g_ = {a, b, c, d, e, f}; }
    void LeseStreifenGrenzen(int& a, int& b, int& c, int& d, int& e, int& f) override {
        // The simulated user changes the first limit to 33; the other five come back as they were
        // set.
        a = 33;
        b = g_[1];
        c = g_[2];
        d = g_[3];
        e = g_[4];
        f = g_[5];
    }
    void SetzeVorgabe(bool, bool sichtbar) override { s_.vorgabeSichtbar = sichtbar; }
    // The tick counts only if the box was shown, so the script's default of true has no effect
    // until the test offers the choice.
    bool LeseVorgabe() override { return s_.vorgabeSichtbar && s_.vorgabe; }
    int ShowModal() override {
        // Counted before the throw, so a window that fails while showing is included.
        ++s_.shown;
        if (s_.throwOnShow)
            throw Error(QStringLiteral("Fenster kaputt"));
        return s_.result;
    }

private:
    Script& s_;
    std::array<int, 9> vals_{};
    std::array<double, 5> d_{};
    bool ks_ = false;
    TEKGEreignisArten arten_;
    std::array<int, 6> g_{};
};

TEST(LZEKGSettings, EditOperationReadsBackAndStoresDefaultsOnlyWhenOfferedAndTicked) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    Dialog::Script script;
    // The factory stays in force beyond this test, so the previous one is kept and put back at the
    // end.
    auto before = setLZEKGAnParDialogFactory([&](TExtDB*) { return std::make_unique<Dialog>(script); });
    TLZEKGEditParameter p;
    p.analyse.nKanalAnzahl = 2;
    p.analyse.nAnalyseKanal = 1;
    p.analyse.nReferenzKanal = 2;
    p.streifen.nStrMax = 10;
    p.bHESVerfuegbar = false;

    // Not offered: nothing is stored even after OK; HES not available keeps the flag.
    ASSERT_TRUE(EditLZEKGAnalyseParameter(nullptr, true, p));
    EXPECT_TRUE(script.aivr);
    EXPECT_EQ(p.analyse.nAnalyseKanal, 2);
    EXPECT_EQ(p.analyse.nTachykardieHF, 130);
    EXPECT_EQ(p.streifen.nStrMax, 33);
    // The window answered true, but with bHESVerfuegbar false the operation must leave the flag as
    // the caller had it.
    EXPECT_FALSE(p.analyse.bHES);
    EXPECT_FALSE(p.bVorgabe);
    // An empty list means that not one name was written to the key, neither a changed value nor a
    // default.
    EXPECT_TRUE(valueNames(k::kAnalyse).isEmpty());
    EXPECT_TRUE(valueNames(k::kStreifen).isEmpty());

    // Cancel changes nothing.
    script.result = 2;
    TLZEKGEditParameter q = p;
    EXPECT_FALSE(EditLZEKGAnalyseParameter(nullptr, false, q));
    EXPECT_EQ(q.analyse.nTachykardieHF, 130);
    EXPECT_EQ(q.streifen.nStrMax, 33);

    // Offered and ticked: stored as the defaults (analysis parameters, then the strips).
    script.result = 1;
    // From here the window shows the default box, and the script's tick, set all along, takes
    // effect for the first time.
    p.bVorgabeAnbieten = true;
    p.bHESVerfuegbar = true;
    ASSERT_TRUE(EditLZEKGAnalyseParameter(nullptr, false, p));
    EXPECT_TRUE(p.bVorgabe);
    EXPECT_TRUE(p.analyse.bHES);
    EXPECT_EQ(stored(k::kAnalyse, "nTachykardieHF"), 130);
    EXPECT_EQ(stored(k::kAnalyse, "nAnalyseKanal"), 2);
    EXPECT_EQ(stored(k::kAnalyse, "bHES"), 1);
    EXPECT_EQ(stored(k::kStreifen, "nStrMax"), 33);

    // An error in the window: the box, false, nothing changed.
    script.throwOnShow = true;
    TLZEKGEditParameter r;
    EXPECT_FALSE(EditLZEKGAnalyseParameter(nullptr, false, r));
    // One box in total, so neither the successful calls nor the cancelled one before this raised a
    // message.
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Fenster kaputt"));
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    // Still the initial value of a fresh structure: the error came before any answer was taken
    // over.
    EXPECT_EQ(r.analyse.nAnalyseKanal, 0);
    setLZEKGAnParDialogFactory(before);
}

} // namespace
} // namespace orv::test::lzekgeinstellungentest
