/*
 * Moves analysis settings, strip selections and the log folder between the registry and memory,
 * and runs the dialog that edits analysis parameters and strips. Tables pair a value name with a
 * member pointer and a default; lesen handles one such entry, and both LoadRegistry and the later
 * re-reads by name go through it. Absent values are written back with their defaults, so reading
 * also fills the registry. The parameter and strip functions use their own structs instead of the
 * settings members, and EditLZEKGAnalyseParameter calls their writers after the user has accepted.
 */
#include "holter/LZEKGEinstellungen.h"

#include "platform/MessageService.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

#include <cstring>

#include <algorithm>
#include <span>

namespace orv {

namespace {

using E = TLZEKGEinstellungen;
constexpr int kLZEKGEinstellungenModalOK = 1;

// How a value is stored and held: a flag (DWORD 0/1, bool member), an integer, an integer read as a
// flag (nonzero = true), an integer held in one signed byte.
enum class Art { Flag, Int, IntFlag, Byte };

// Exactly one of the three member pointers is set, the one that fits art. lesen chooses the
// pointer by art without a null test, while leseWerte goes by the non-null pointer, so the two
// must agree; the builders below see to that. Defaults of flags are held in vorgabe as 0 or 1.
struct Wert {
    const char* name;
    Art art;
    bool E::*flag;
    qint32 E::*zahl;
    qint8 E::*byte;
    qint32 vorgabe;
};

constexpr Wert flag(const char* n, bool E::*m, bool v) {
    return {n, Art::Flag, m, nullptr, nullptr, v ? 1 : 0};
}
constexpr Wert zahl(const char* n, qint32 E::*m, qint32 v) {
    return {n, Art::Int, nullptr, m, nullptr, v};
}
constexpr Wert intFlag(const char* n, bool E::*m, bool v) {
    return {n, Art::IntFlag, m, nullptr, nullptr, v ? 1 : 0};
}
constexpr Wert byte(const char* n, qint8 E::*m, qint32 v) {
    return {n, Art::Byte, nullptr, nullptr, m, v};
}

// A value absent from the registry is created there with the default given here. Changing a
// default therefore does not reach an installation that already has the value stored.
const Wert kBasis[] = {
    flag("bLZEKGDebug", &E::bLZEKGDebug, false),
    zahl("nPatEventDauer", &E::nPatEventDauer, 5000),
    zahl("nMinPatEventTimeDiff", &E::nMinPatEventTimeDiff, 2000),
    flag("bTemplateWarnung", &E::bTemplateWarnung, true),
    zahl("nMaxSchlagOhneTemplateWarnung", &E::nMaxSchlagOhneTemplateWarnung, 100),
    flag("bEreignisHFMeanRR", &E::bEreignisHFMeanRR, false),
    zahl("nLZEKGReadBufferSize", &E::nLZEKGReadBufferSize, 100000),
    zahl("nLZEKGAnzahlMittelung", &E::nLZEKGAnzahlMittelung, 4),
    zahl("nDSFaktor", &E::nDSFaktor, 1),
    zahl("nMaxEreignisse", &E::nMaxEreignisse, 20),
    zahl("nBradykardieDauer", &E::nBradykardieDauer, 15),
    zahl("nRauschLevel", &E::nRauschLevel, 50000),
    zahl("nRauschBufferLen", &E::nRauschBufferLen, 200),
    zahl("nRauschGrenzFrequenz", &E::nRauschGrenzFrequenz, 25),
    zahl("nTPGrenzFrequenz100", &E::nTPGrenzFrequenz100, 50),
    zahl("nTPPhasenVerschiebung", &E::nTPPhasenVerschiebung, 100),
    flag("bArtefaktMarkierung", &E::bArtefaktMarkierung, true),
    zahl("nPlsbMaxHF", &E::nPlsbMaxHF, 230),
    zahl("nPlsbMinHF", &E::nPlsbMinHF, 30),
    zahl("nRauschHysterese", &E::nRauschHysterese, 100),
    zahl("nSFidIntv100", &E::nSFidIntv100, 500),
    zahl("nEPHFMaxUmg", &E::nEPHFMaxUmg, 3),
    zahl("nEPHFMaxSDMeanProz100", &E::nEPHFMaxSDMeanProz100, 1000),
    zahl("nSVorzSDMeanProz100", &E::nSVorzSDMeanProz100, 1000),
    flag("bEPPauseRangeCheck", &E::bEPPauseRangeCheck, false),
    flag("bEPPauseQRSCheck", &E::bEPPauseQRSCheck, true),
    flag("bEPPauseQRSCheckValidierung", &E::bEPPauseQRSCheckValidierung, true),
    zahl("nEPPauseQRSVorlauf1000", &E::nEPPauseQRSVorlauf1000, 10000),
    zahl("nEPPauseQrsOffsetBeginn1000", &E::nEPPauseQrsOffsetBeginn1000, 100),
    zahl("nEPPauseQrsOffsetEnde1000", &E::nEPPauseQrsOffsetEnde1000, 100),
    flag("bEPPauseMaxDauerCheck", &E::bEPPauseMaxDauerCheck, true),
    zahl("nEPPauseMaxDauerMS", &E::nEPPauseMaxDauerMS, 5000),
    flag("bEPPauseStreuungCheck", &E::bEPPauseStreuungCheck, false),
    zahl("nEPPauseSattProz100", &E::nEPPauseSattProz100, 1000),
    zahl("nEPPauseSattZeitProz100", &E::nEPPauseSattZeitProz100, 100),
    zahl("nEPPauseAmplDigits", &E::nEPPauseAmplDigits, 100),
    zahl("nDatrixOben", &E::nDatrixOben, 388),
    zahl("nDatrixUnten", &E::nDatrixUnten, -388),
    zahl("nSYS350Unten", &E::nSYS350Unten, -2048),
    zahl("nSVESSalvLimit", &E::nSVESSalvLimit, 100),
    zahl("nSVESClearMode", &E::nSVESClearMode, 0),
};

// Basis values no reader of the constructor reads.
const Wert kBasisNurLaufend[] = {
    zahl("nEPPauseQRSMinLaenge1000", &E::nEPPauseQRSMinLaenge1000, 2000),
};

// The order matters: LoadRegistry forces bEKGEMinMaxHFAusTrend to false as soon as
// bOverwriteEKGMinMaxHFSettings is read as true. If the forced entry stood further down, it would
// be read again afterwards, and a stored true would come back whenever the forced write had
// failed.
const Wert kLZEKGEinstellungenAnalyse[] = {
    flag("bLZEKGEKGEMinMaxHF2StatEditGesamt", &E::bLZEKGEKGEMinMaxHF2StatEditGesamt, true),
    flag("bStatGesamtHFMinMaxAusTrend", &E::bStatGesamtHFMinMaxAusTrend, true),
    flag("bEKGEMinMaxHFAusTrend", &E::bEKGEMinMaxHFAusTrend, false),
    flag("bOverwriteEKGMinMaxHFSettings", &E::bOverwriteEKGMinMaxHFSettings, true),
    flag("bLZEKGRaenderAbschneiden", &E::bLZEKGRaenderAbschneiden, true),
    zahl("nLZEKGStatistikIntervallLaenge", &E::nLZEKGStatistikIntervallLaenge, 3600),
    zahl("nLZEKGStatistikTrendIntervallLaenge", &E::nLZEKGStatistikTrendIntervallLaenge, 60),
    zahl("nTachZwischenSchlaege", &E::nTachZwischenSchlaege, 3),
    zahl("nTachHFInt", &E::nTachHFInt, 3),
    zahl("nBradyZwischenSchlaege", &E::nBradyZwischenSchlaege, 3),
    byte("lsStartAnalyse", &E::lsStartAnalyse, 4),
    zahl("nBradyHFInt", &E::nBradyHFInt, 3),
    intFlag("bDLPNNRR", &E::bDLPNNRR, false),
};

const Wert kBrivel[] = {
    zahl("LZEKGFensterHRV", &E::LZEKGFensterHRV, 0),
};

const Wert kStreifen[] = {
    intFlag("bPreselectPatEventsForPrinting", &E::bPreselectPatEventsForPrinting, true),
};

// Reads one value into its member; a missing one takes its default and is written back. False when
// the value had another type or could not be written back (the member then holds the default).
bool lesen(Registry& reg, E& e, const Wert& w) {
    const QString name = QLatin1String(w.name);
    SettingRead r = SettingRead::Missing;
    if (w.art == Art::Flag || w.art == Art::IntFlag) {
        bool v = false;
        r = reg.readSetting(name, &v);
        e.*w.flag = r == SettingRead::Read ? v : w.vorgabe != 0;
    } else {
        qint32 v = 0;
        r = reg.readSetting(name, &v);
        if (r != SettingRead::Read)
            v = w.vorgabe;
        if (w.art == Art::Byte)
            e.*w.byte = static_cast<qint8>(v);
        else
            e.*w.zahl = v;
    }
    // Returning before the write-back leaves a value of the wrong type in the registry as it is;
    // only a missing one is filled in.
    if (r == SettingRead::WrongType)
        return false;
    if (r == SettingRead::Missing) {
        try {
            if (w.art == Art::Flag)
                reg.writeBool(name, w.vorgabe != 0);
            else
                reg.writeInteger(name, w.vorgabe);
        } catch (const RegistryError&) {
            return false;
        }
    }
    return true;
}

bool schreiben(Registry& reg, const QString& name, qint32 value) {
    try {
        reg.writeInteger(name, value);
        return true;
    } catch (const RegistryError&) {
        return false;
    }
}

// Creates the folder and its missing parents, each private to the user.
void ordnerAnlegen(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || QFileInfo(clean).isDir())
        return;
    // Parents come first, since mkdir creates one level only: for /a/b/c with just /a present,
    // /a/b is made and then /a/b/c. A slash at position 0 means the parent is the root, which
    // needs no call.
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        ordnerAnlegen(clean.left(slash));
    ::mkdir(QFile::encodeName(clean).constData(), 0700);
}

bool endetMitTrenner(const QString& s) {
    return s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'));
}

// Reads "bX" as a flag with default true, writing a missing one back.
bool streifenFlag(Registry& reg, const char* name) {
    bool v = true;
    if (reg.readSetting(QLatin1String(name), &v) == SettingRead::Missing) {
        v = true;
        reg.writeBool(QLatin1String(name), true);
    }
    return v;
}

// Unlike lesen, this does not catch a failed write-back; the RegistryError passes through to the
// caller. A value of the wrong type gives the default but is not replaced in the registry.
qint32 zahlMitVorgabe(Registry& reg, const char* name, qint32 vorgabe) {
    qint32 v = vorgabe;
    const SettingRead r = reg.readSetting(QLatin1String(name), &v);
    if (r == SettingRead::Missing)
        reg.writeInteger(QLatin1String(name), vorgabe);
    if (r != SettingRead::Read)
        v = vorgabe;
    return v;
}

struct StreifenFlag {
    const char* name;
    std::initializer_list<int> arten;
};
// bEPause is the one entry with several kinds. Writing stores true if at least one of 7, 8 and 9
// is selected, and reading true back selects all three, so a selection of 8 alone returns as 7, 8
// and 9.
const StreifenFlag kStreifenFlags[] = {
    {"bEMinRR", {1}},
    {"bEMaxRR", {2}},
    {"bEMinHF", {3}},
    {"bEMaxHF", {4}},
    {"bETachykardie", {5}},
    {"bEBradykardie", {6}},
    {"bEPause", {7, 8, 9}},
    {"bESSingle", {10}},
    {"bESPaar", {11}},
    {"bESRun", {12}},
    {"bESTachHFMax", {13}},
    {"bESTachLMax", {14}},
    {"bEVSingle", {15}},
    {"bEVPaar", {16}},
    {"bEVRun", {17}},
    {"bEVTachHFMax", {18}},
    {"bEVTachLMax", {19}},
    {"bEBigeminus", {20}},
    {"bETrigeminus", {21}},
    {"bEQuadrigeminus", {22}},
    {"bEVerdachtVorhofFlimmernFlattern", {23}},
    {"bEVorhofFlimmernFlattern", {24}},
    {"bEPatEvent", {96}},
    {"bESchrittmacher", {97}},
};
// Positions match the pointer list in grenze: index 3 ties nStrMaxGlBezProInt to its member. A new
// limit has to go into both lists at the same position, and the loops that run to 6 have to be
// raised with it.
const char* const kStreifenGrenzen[] = {
    "nStrMax", "nStrMaxST", "nStrMaxProInt", "nStrMaxGlBezProInt", "nStrMaxGlBez", "nStrMinAbstGlBez"};

// Points into the caller's object; i is not checked and must lie in 0 to 5.
int* grenze(TLZEKGStreifenAuswahl& a, int i) {
    int* g[] = {&a.nStrMax,      &a.nStrMaxST,       &a.nStrMaxProInt, &a.nStrMaxGlBezProInt,
                &a.nStrMaxGlBez, &a.nStrMinAbstGlBez};
    return g[i];
}

LZEKGAnParDialogFactory& dialogFactory() {
    static LZEKGAnParDialogFactory factory;
    return factory;
}

} // namespace

QString TLZEKGEinstellungen::DefaultLogFileDir() {
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!program.isEmpty()) {
        // The program folder is used only if it is writable, so a program installed under a
        // protected path logs to the user's data folder instead. Nothing is created here;
        // LoadRegistry does that once the path is settled.
        const QFileInfo info(program);
        if (info.isDir() && info.isWritable())
            return info.absoluteFilePath() + QStringLiteral("/Log");
    }
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base =
            QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Orvelle/Log");
}

// Returns false if a value had the wrong type or a write-back failed, yet goes on loading, so one
// bad value does not cost the others. A key that cannot be opened is passed over and does not
// lower the result.
bool TLZEKGEinstellungen::LoadRegistry() {
    bool ok = true;
    Registry reg(RegRoot::LocalMachine, RegWrite::Default);
    // Loads the table of one key. nachWert runs right after each value, while the key is still
    // open, which lets a callback write corrections into that same key.
    auto gruppe = [&](const QString& key, const auto& werte, auto&& nachWert) {
        if (!reg.openKey(key, true))
            return; // skipped: its values keep what they hold
        for (const Wert& w : werte) {
            // lesen stands to the left of && so that it still runs after an earlier failure; the
            // other way round, the remaining members would not be loaded.
            ok = lesen(reg, *this, w) && ok;
            nachWert(w);
        }
        reg.closeKey();
    };
    auto nichts = [](const Wert&) {};

    if (reg.openKey(lzekg_keys::kLog, true)) {
        const QString name = QStringLiteral("asLogFileDir");
        QString dir;
        const SettingRead r = reg.readSetting(name, &dir);
        // Records whether the stored path is to be replaced. That holds for a missing value, an
        // empty one and one with a trailing separator, but not for one of the wrong type, although
        // the default folder is then used as well.
        bool zurueck = r == SettingRead::Missing;
        if (r == SettingRead::WrongType)
            ok = false;
        if (r != SettingRead::Read || dir.isEmpty()) {
            zurueck = zurueck || (r == SettingRead::Read && dir.isEmpty());
            dir = DefaultLogFileDir();
        } else if (endetMitTrenner(dir)) {
            // One separator is removed, so /var/log/ becomes /var/log, and the shortened form is
            // stored so that the next load finds nothing to change.
            dir.chop(1);
            zurueck = true;
        }
        asLogFileDir = dir;
        if (zurueck) {
            try {
                reg.writeString(name, asLogFileDir);
            } catch (const RegistryError&) {
                ok = false;
            }
        }
        ordnerAnlegen(asLogFileDir);
        ok = lesen(reg, *this, zahl("nLogLevel", &E::nLogLevel, 1)) && ok;
        reg.closeKey();
    }

    gruppe(lzekg_keys::kBasis, kBasis, nichts);
    gruppe(lzekg_keys::kAnalyse, kLZEKGEinstellungenAnalyse, [&](const Wert& w) {
        if (w.flag != &E::bOverwriteEKGMinMaxHFSettings || !bOverwriteEKGMinMaxHFSettings)
            return;
        // Forced into the key open now, the Analyse key; the Basis values stay as stored there.
        bEKGEMinMaxHFAusTrend = false;
        // These two members were filled from the Basis key just before, so the Analyse key has to
        // be loaded second for the forced values to last.
        nEPHFMaxUmg = 3;
        nEPHFMaxSDMeanProz100 = 1000;
        try {
            reg.writeBool(QStringLiteral("bEKGEMinMaxHFAusTrend"), false);
            reg.writeInteger(QStringLiteral("nEPHFMaxUmg"), 3);
            reg.writeInteger(QStringLiteral("nEPHFMaxSDMeanProz100"), 1000);
        } catch (const RegistryError&) {
            ok = false;
        }
    });
    gruppe(lzekg_keys::kBrivel, kBrivel, [&](const Wert&) {
        // Only 0 to 3 is accepted; a stored 4 becomes 0 in the member and, if the write succeeds,
        // in the registry too.
        if (LZEKGFensterHRV < 0 || LZEKGFensterHRV > 3) {
            LZEKGFensterHRV = 0;
            ok = schreiben(reg, QStringLiteral("LZEKGFensterHRV"), 0) && ok;
        }
    });
    gruppe(lzekg_keys::kStreifen, kStreifen, nichts);

    // Values the analysis cannot work with: a zero step or buffer, a negative shift, an averaging
    // count outside its buffer, an empty heart-rate window.
    if (nDSFaktor < 1)
        nDSFaktor = 1;
    // Like the other corrections in this block, this changes the member only. The registry keeps
    // its value and the result is unaffected, so the same correction is made again at the next
    // load.
    if (nLZEKGReadBufferSize < 1)
        nLZEKGReadBufferSize = 100000;
    if (nRauschBufferLen < 1)
        nRauschBufferLen = 200;
    if (nTPPhasenVerschiebung < 0)
        nTPPhasenVerschiebung = 100;
    if (nLZEKGAnzahlMittelung < 1 || nLZEKGAnzahlMittelung > 20)
        nLZEKGAnzahlMittelung = 4;
    if (nPlsbMinHF <= 0)
        nPlsbMinHF = 30;
    // Tested after the minimum has been repaired, since that can raise it: a stored minimum of 0
    // with a maximum of 20 arrives here as 30 and 20, and the pair falls back to 30 and 230. A
    // minimum of 240 with a maximum of 230 ends the same way.
    if (nPlsbMaxHF <= nPlsbMinHF) {
        nPlsbMinHF = 30;
        nPlsbMaxHF = 230;
    }
    return ok;
}

namespace {

// Reads the named values of one key again, each as LoadRegistry reads it. A name none of the tables
// holds is skipped; a value of the wrong type leaves its member as it was.
void leseWerte(E& e, const QString& key, std::initializer_list<std::span<const Wert>> tabellen,
               std::initializer_list<const char*> namen) {
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(key, true))
            return;
        for (const char* name : namen) {
            const Wert* w = nullptr;
            for (std::span<const Wert> t : tabellen)
                for (const Wert& x : t)
                    if (!w && std::strcmp(x.name, name) == 0)
                        w = &x;
            if (!w)
                continue;
            // lesen puts the default into the member when it fails, so a copy is kept to bring
            // back the value in use. This also covers a missing value whose write-back failed.
            E alt = e;
            if (!lesen(reg, e, *w)) {
                if (w->flag)
                    e.*w->flag = alt.*w->flag;
                else if (w->zahl)
                    e.*w->zahl = alt.*w->zahl;
                else if (w->byte)
                    e.*w->byte = alt.*w->byte;
            }
        }
        reg.closeKey();
    } catch (const std::exception&) {
        // registry trouble: the members keep what they hold
    }
}

} // namespace

// LoadRegistry does not go through kBasisNurLaufend, so the value in that table is loaded by name
// here.
void TLZEKGEinstellungen::LeseBasisWerte(std::initializer_list<const char*> namen) {
    leseWerte(*this, lzekg_keys::kBasis, {kBasis, kBasisNurLaufend}, namen);
}

void TLZEKGEinstellungen::LeseAnalyseWerte(std::initializer_list<const char*> namen) {
    leseWerte(*this, lzekg_keys::kAnalyse, {kLZEKGEinstellungenAnalyse}, namen);
}

// With two channels, a 3 is replaced by whichever of 1 and 2 the other number leaves free.
// Analysis channel 3 with reference 1 gives 2 and 1; analysis 1 with reference 3 gives 1 and 2.
// Other channel counts pass through unchanged, as do pairs without a 3.
void LZEKGKanalKorrektur(int nKanalAnzahl, int& a, int& r) {
    if (nKanalAnzahl != 2)
        return;
    if (a == 3) {
        if (r == 1)
            a = 2;
        else if (r == 2)
            a = 1;
        else {
            // The reference cannot decide, for example when both are 3, so the pair falls back to
            // 1 and 2. r is then no longer 3, and the next block does nothing.
            a = 1;
            r = 2;
        }
    }
    if (r == 3) {
        if (a == 1)
            r = 2;
        else if (a == 2)
            r = 1;
        else {
            a = 1;
            r = 2;
        }
    }
}

// Writes the flags first and then the limits, without undoing anything: a failure midway returns
// false and leaves the values written so far in place.
bool LZEKGStreifenAuswahlInRegistrySchreiben(const TLZEKGStreifenAuswahl& auswahl) {
    try {
        Registry reg(RegRoot::LocalMachine);
        if (!reg.openKey(lzekg_keys::kStreifen, true))
            return false;
        for (const StreifenFlag& f : kStreifenFlags) {
            bool gesetzt = false;
            for (int k : f.arten)
                gesetzt = gesetzt || auswahl.ereignisArten.Contains(_TEKGEreignisArt(k));
            // Kinds that are not selected are written as false rather than left out, because the
            // reader takes a missing flag as selected.
            reg.writeBool(QLatin1String(f.name), gesetzt);
        }
        TLZEKGStreifenAuswahl kopie = auswahl;
        for (int i = 0; i < 6; ++i)
            reg.writeInteger(QLatin1String(kStreifenGrenzen[i]), *grenze(kopie, i));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool LZEKGAnalyseParameterInRegistrySchreiben(const TLZEKGAnalyseParameterSatz& p) {
    try {
        // The channel correction works on local copies, so p stays as given while the registry
        // receives the corrected pair.
        int a = p.nAnalyseKanal;
        int r = p.nReferenzKanal;
        LZEKGKanalKorrektur(p.nKanalAnzahl, a, r);
        Registry reg(RegRoot::LocalMachine);
        if (!reg.openKey(lzekg_keys::kAnalyse, true))
            return false;
        // Pause lengths are stored as whole tenths and cut, not rounded: 2.5 becomes 25, and so
        // does 2.58. LZEKGAnalyseParameterAusRegistryLesen multiplies by 0.1, which gives 2.5 for
        // both.
        auto zehntel = [](double s) { return static_cast<qint32>(std::trunc(s * 10)); };
        reg.writeInteger(QStringLiteral("dVVorzeitProzent"),
                         static_cast<qint32>(std::trunc(p.dVVorzeitProzent)));
        reg.writeInteger(QStringLiteral("dSVorzeitProzent"),
                         static_cast<qint32>(std::trunc(p.dSVorzeitProzent)));
        reg.writeInteger(QStringLiteral("nBradykardieSchlaege"), p.nBradykardieSchlaege);
        reg.writeInteger(QStringLiteral("nTachykardieSchlaege"), p.nTachykardieSchlaege);
        reg.writeInteger(QStringLiteral("nBradykardieHF"), p.nBradykardieHF);
        reg.writeInteger(QStringLiteral("nTachykardieHF"), p.nTachykardieHF);
        reg.writeInteger(QStringLiteral("nSTachHF"), p.nSTachHF);
        reg.writeInteger(QStringLiteral("nVTachHF"), p.nVTachHF);
        reg.writeInteger(QStringLiteral("nPause1Dauer10"), zehntel(p.dPause1Dauer));
        reg.writeInteger(QStringLiteral("nPause2Dauer10"), zehntel(p.dPause2Dauer));
        reg.writeInteger(QStringLiteral("nPause3Dauer10"), zehntel(p.dPause3Dauer));
        reg.writeInteger(QStringLiteral("nAnalyseKanal"), a);
        reg.writeInteger(QStringLiteral("nReferenzKanal"), r);
        reg.writeBool(QStringLiteral("bKeineSAusw"), p.bKeineSAusw);
        reg.writeBool(QStringLiteral("bHES"), p.bHES);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The selection is cleared before the key is opened, so a result of false comes with an empty set
// and untouched limits.
bool LZEKGStreifenAuswahlAusRegistryLesen(TLZEKGStreifenAuswahl& auswahl) {
    auswahl.ereignisArten.Clear();
    Registry reg(RegRoot::LocalMachine, RegWrite::Default);
    if (!reg.openKey(lzekg_keys::kStreifen, true))
        return false;
    // A missing flag counts as set and is created, so an empty key yields every kind in the table.
    for (const StreifenFlag& f : kStreifenFlags)
        if (streifenFlag(reg, f.name))
            for (int k : f.arten)
                auswahl.ereignisArten << _TEKGEreignisArt(k);
    for (int i = 0; i < 6; ++i)
        *grenze(auswahl, i) = zahlMitVorgabe(reg, kStreifenGrenzen[i], 15);
    return true;
}

bool LZEKGAnalyseParameterAusRegistryLesen(TLZEKGAnalyseParameterSatz& p) {
    Registry reg(RegRoot::LocalMachine, RegWrite::Default);
    if (!reg.openKey(lzekg_keys::kAnalyse, true))
        return false;
    // Works on a copy of the caller's set: fields not read below, such as the channel count, keep
    // what the caller put in, and an exception on the way leaves p unchanged.
    TLZEKGAnalyseParameterSatz n = p;
    n.nAnalyseKanal = zahlMitVorgabe(reg, "nAnalyseKanal", 1);
    n.nReferenzKanal = zahlMitVorgabe(reg, "nReferenzKanal", 2);
    n.dVVorzeitProzent = zahlMitVorgabe(reg, "dVVorzeitProzent", 25);
    n.dSVorzeitProzent = zahlMitVorgabe(reg, "dSVorzeitProzent", 25);
    n.nBradykardieSchlaege = zahlMitVorgabe(reg, "nBradykardieSchlaege", 10);
    n.nTachykardieSchlaege = zahlMitVorgabe(reg, "nTachykardieSchlaege", 10);
    n.nBradykardieHF = zahlMitVorgabe(reg, "nBradykardieHF", 50);
    n.nTachykardieHF = zahlMitVorgabe(reg, "nTachykardieHF", 100);
    n.nSTachHF = zahlMitVorgabe(reg, "nSTachHF", 120);
    n.nVTachHF = zahlMitVorgabe(reg, "nVTachHF", 120);
    n.dPause1Dauer = zahlMitVorgabe(reg, "nPause1Dauer10", 20) * 0.1;
    n.dPause2Dauer = zahlMitVorgabe(reg, "nPause2Dauer10", 25) * 0.1;
    n.dPause3Dauer = zahlMitVorgabe(reg, "nPause3Dauer10", 30) * 0.1;
    bool hes = false;
    if (reg.readSetting(QStringLiteral("bHES"), &hes) == SettingRead::Missing) {
        hes = false;
        reg.writeBool(QStringLiteral("bHES"), false);
    }
    n.bHES = hes;
    reg.closeKey();
    // Relies on the channel count in the caller's set, which therefore has to be filled in before
    // the call. The corrected pair goes to the caller only; the registry keeps the numbers it had.
    LZEKGKanalKorrektur(n.nKanalAnzahl, n.nAnalyseKanal, n.nReferenzKanal);
    p = n;
    return true;
}

// Hands back the previous factory, so a caller can install another one for a while and then put
// the old one back.
LZEKGAnParDialogFactory setLZEKGAnParDialogFactory(LZEKGAnParDialogFactory factory) {
    LZEKGAnParDialogFactory before = std::move(dialogFactory());
    dialogFactory() = std::move(factory);
    return before;
}

// p changes only if the user accepts; a missing factory, a null dialog, a cancel or an exception
// from the dialog returns false with p as it was. A null dialog and a cancel show no message.
bool EditLZEKGAnalyseParameter(TExtDB* owner, bool bAIVR, TLZEKGEditParameter& p) {
    if (!dialogFactory()) {
        showError(
            QStringLiteral("Das Fenster \"Analyse-Einstellungen\" ist in diesem Programm nicht verfügbar."));
        return false;
    }
    bool result = false;
    TLZEKGEditParameter n = p;
    try {
        std::unique_ptr<LZEKGAnParDialog> dlg = dialogFactory()(owner);
        if (!dlg)
            return false;
        dlg->SetbAIVR(bAIVR);
        // a and, further down, s refer into n, so what the dialog hands back lands in the copy and
        // reaches p only with the final assignment.
        TLZEKGAnalyseParameterSatz& a = n.analyse;
        dlg->SetzeAnalyseParameter(a.nKanalAnzahl, a.nAnalyseKanal, a.nReferenzKanal, a.nTachykardieSchlaege,
                                   a.nBradykardieSchlaege, a.nTachykardieHF, a.nBradykardieHF, a.nVTachHF,
                                   a.nSTachHF, a.dPause1Dauer, a.dPause2Dauer, a.dPause3Dauer, a.bKeineSAusw,
                                   a.dVVorzeitProzent, a.dSVorzeitProzent, n.bAufnahmeBeginnZeigen,
                                   n.dtAufnahmeBeginn, a.bHES, n.bHESVerfuegbar);
        dlg->SetzeStreifenAuswahl(n.streifen.ereignisArten);
        TLZEKGStreifenAuswahl& s = n.streifen;
        dlg->SetzeStreifenGrenzen(s.nStrMax, s.nStrMaxST, s.nStrMaxProInt, s.nStrMaxGlBezProInt,
                                  s.nStrMaxGlBez, s.nStrMinAbstGlBez);
        dlg->SetzeVorgabe(n.bVorgabe, n.bVorgabeAnbieten);
        if (dlg->ShowModal() == kLZEKGEinstellungenModalOK) {
            // Start time and bHES are read into locals because they are taken over conditionally:
            // the time only if gezeigt comes back true, the flag only if bHESVerfuegbar is set.
            bool gezeigt = false;
            TDateTime beginn = n.dtAufnahmeBeginn;
            bool hes = a.bHES;
            dlg->LeseAnalyseParameter(a.nKanalAnzahl, a.nAnalyseKanal, a.nReferenzKanal,
                                      a.nTachykardieSchlaege, a.nBradykardieSchlaege, a.nTachykardieHF,
                                      a.nBradykardieHF, a.nVTachHF, a.nSTachHF, a.dPause1Dauer,
                                      a.dPause2Dauer, a.dPause3Dauer, a.bKeineSAusw, a.dVVorzeitProzent,
                                      a.dSVorzeitProzent, gezeigt, beginn, hes);
            if (gezeigt)
                n.dtAufnahmeBeginn = beginn;
            if (n.bHESVerfuegbar)
                a.bHES = hes;
            dlg->LeseStreifenAuswahl(s.ereignisArten);
            dlg->LeseStreifenGrenzen(s.nStrMax, s.nStrMaxST, s.nStrMaxProInt, s.nStrMaxGlBezProInt,
                                     s.nStrMaxGlBez, s.nStrMinAbstGlBez);
            // If saving as default was not offered, && skips LeseVorgabe and the result is false,
            // whatever bVorgabe held before.
            n.bVorgabe = n.bVorgabeAnbieten && dlg->LeseVorgabe();
            result = true;
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
    if (!result)
        return false;
    p = n;
    // Reached only after acceptance, once p has taken over the input, so a cancelled dialog cannot
    // alter the stored defaults.
    if (p.bVorgabeAnbieten && p.bVorgabe) {
        LZEKGAnalyseParameterInRegistrySchreiben(p.analyse);
        LZEKGStreifenAuswahlInRegistrySchreiben(p.streifen);
    }
    return true;
}

} // namespace orv
