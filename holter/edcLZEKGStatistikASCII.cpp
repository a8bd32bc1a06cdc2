// The statistics export: the edited interval statistics with the per-hour event figures as
// comma-separated lines, in the standard layout of 28 columns or the extended one of 30.

#include "holter/edcLZEKG.h"

#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <cmath>
#include <memory>

namespace orv {

namespace {

// The key holds a single value of interest here, bErwStatExp, which picks the layout of the
// export.
const QString kBatchKey = QStringLiteral("\\SOFTWARE\\Orvelle\\Ravenn24\\Batch");

// Gives the clock time alone and drops the date, which is why episodenText adds a day number of
// its own.
QString uhrzeitLZEKGStatistikASCII(TDateTime t) {
    return de::formatTime(timeFromTDateTime(t));
}

// The longest-episode field: "time-day; seconds", empty without an episode. The day counts from 1 for
// the first 24 hours of the recording.
QString episodenText(qint32 anzahl, TDateTime zeit, double dauer, TDateTime aufzeichnungsBeginn) {
    // Returns before zeit and dauer are touched, so they need no meaningful value when the count
    // is 0.
    if (anzahl <= 0)
        return QString();
    // TDateTime counts in days, so the difference times 86400000 is milliseconds. Rounding to
    // whole milliseconds removes floating-point noise that could otherwise push an episode over a
    // day boundary.
    const qint64 abstandMs = qint64(std::llround((zeit - aufzeichnungsBeginn) * 86400000.0));
    // Division rounded up: 25 hours are 90000000 ms, and (90000000 + 86399999) / 86400000 gives
    // day 2, while exactly 24 hours still give day 1. A time at or before the start gives 0.
    const qint64 tag = abstandMs <= 0 ? 0 : (abstandMs + 86400000 - 1) / 86400000;
    // Rounds half up to whole seconds: 12.5 becomes 13, 12.4 becomes 12.
    const qint64 sekunden = qint64(std::floor(dauer + 0.5));
    // The semicolon keeps both parts inside one field, since the comma separates columns.
    return QStringLiteral("%1-%2; %3").arg(uhrzeitLZEKGStatistikASCII(zeit)).arg(tag).arg(sekunden);
}

} // namespace

// Fills and returns the caller's list after clearing it. With a null argument it builds a new
// list, and the caller then owns the returned pointer and must delete it. Until the return, eigene
// holds that list, so an exception does not leak it.
QStringList* TLangzeitEKG::GetStatistikASCII(QStringList* liste) {
    std::unique_ptr<QStringList> eigene;
    if (liste == nullptr) {
        eigene = std::make_unique<QStringList>();
        liste = eigene.get();
    }
    liste->clear();

    // Must stay ahead of the code below, which takes its counts and records from
    // pEStatistikAktuell.
    EStatistikAktuellNeu();

    // The standard layout applies unless the key opens and the value exists.
    bool erweitert = false;
    {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(kBatchKey, true) && reg.valueExists(QStringLiteral("bErwStatExp")))
            erweitert = reg.readBool(QStringLiteral("bErwStatExp"));
    }

    // A number inside a field is written with a point: a decimal comma would split the field.
    const double pausen[3] = {AnalyseHeaderV4.dPause1Dauer, AnalyseHeaderV4.dPause2Dauer,
                              AnalyseHeaderV4.dPause3Dauer};
    // Both headers insert these three labels where the rows write nPausen[0] to nPausen[2]. The
    // width of 4 pads short values, so 2.5 becomes " 2.5" after the separating blank.
    QStringList pausenLabel;
    for (int i = 0; i < 3; ++i)
        pausenLabel << LoadStr(15207 + i) + u' ' + QString::asprintf("%4.1f", pausen[i]);

    QStringList kopf;
    // Each header must match, column for column, the order in which the row loop fills f for the
    // same layout. A column added here needs its value there too, and the other way round.
    if (!erweitert) {
        kopf << LoadStr(15405) << LoadStr(15424) << LoadStr(15203) << LoadStr(15404) << LoadStr(15204)
             << LoadStr(15215) << LoadStr(15216) << LoadStr(15217) << LoadStr(15210) << LoadStr(15211)
             << LoadStr(15212) << pausenLabel << LoadStr(15220) << LoadStr(15434) << LoadStr(15435)
             << LoadStr(15436) << LoadStr(15437) << LoadStr(15428) << LoadStr(15442) << LoadStr(15443)
             << LoadStr(15427) << LoadStr(15444) << LoadStr(15445) << LoadStr(15433) << LoadStr(15446)
             << LoadStr(15447);
    } else {
        kopf << LoadStr(15405) << LoadStr(15424) << LoadStr(15203) << LoadStr(15404) << LoadStr(15204)
             << LoadStr(15425) << LoadStr(15215) << LoadStr(15216) << LoadStr(15426) << LoadStr(15217)
             << LoadStr(15427) << LoadStr(15431) << LoadStr(15210) << LoadStr(15211) << LoadStr(15432)
             << LoadStr(15212) << LoadStr(15433) << pausenLabel << LoadStr(15220) << LoadStr(15428)
             << LoadStr(15221) << LoadStr(15429) << LoadStr(15222) << LoadStr(15430) << LoadStr(15434)
             << LoadStr(15435) << LoadStr(15436) << LoadStr(15437);
    }
    // Fields are joined without quoting, so no label or value may contain a comma.
    liste->append(kopf.join(u','));

    // Without edited statistics there is nothing to export but the header.
    const int zeilen = std::min<int>(nStatistikEdit, int(pStatistikEdit.size()));
    if (zeilen < 1)
        return eigene ? eigene.release() : liste;

    // Records of the other buffers exist only as far as their counts go; beyond (another interval
    // than an hour) the event columns stay 0 or empty.
    auto org = [&](int i) -> const _TLZEKGStatistik* {
        // The smaller of counter and vector size is the limit, so a counter ahead of its buffer
        // cannot lead to a read past the end. The caller has to test for null.
        return i < std::min<int>(nStatistikOrg, int(pStatistikOrg.size())) ? &pStatistikOrg[size_t(i)]
                                                                           : nullptr;
    };
    auto eOrg = [&](int i) -> const _TTCEStatistik* {
        return i < std::min<int>(nEStatistikOrg, int(pEStatistikOrg.size())) ? &pEStatistikOrg[size_t(i)]
                                                                             : nullptr;
    };
    const int eAnzahl = std::min<int>(nEStatistikAktuell, int(pEStatistikAktuell.size()));
    auto eAkt = [&](int i) -> const _TTCEStatistik* {
        return i < eAnzahl ? &pEStatistikAktuell[size_t(i)] : nullptr;
    };
    auto sv = [&](int i) -> const _TTCSVStatistikExt* {
        // The extension records run parallel to pEStatistikAktuell and are therefore bounded by
        // its count as well.
        return i < std::min<int>(eAnzahl, int(pSVStatistikExt.size())) ? &pSVStatistikExt[size_t(i)]
                                                                       : nullptr;
    };
    const TDateTime beginn = RohHeaderV1.dtBeginn;
    auto zahl = [](qint64 v) { return QString::number(v); };

    for (int i = 1; i <= zeilen; ++i) {
        // Record 0 holds the totals. With 25 records, i = 1 to 24 write records 1 to 24 and i = 25
        // writes record 0; with a single record only the total line appears.
        const int r = i == zeilen ? 0 : i; // the total line last
        _TLZEKGStatistik& s = pStatistikEdit[size_t(r)];
        // In the standard layout an interval without a mean heart rate shows 0 as minimum and
        // maximum too. s is a reference, so this changes the stored record, not just the output.
        // The total line is exempt.
        if (!erweitert && r != 0 && s.nHFMittel == 0)
            s.nHFMin = s.nHFMax = 0;
        const _TLZEKGStatistik* o = org(r);
        const _TTCEStatistik* eo = eOrg(r);
        const _TTCEStatistik* ea = eAkt(r);
        // Original minus edited: 5000 beats against 4980 give 20 deleted ones. The result is
        // negative if the edited record holds more beats than the original.
        const qint64 geloeschtSchlaege = o ? qint64(o->nSchlaege) - s.nSchlaege : 0;
        // Both records are needed; if either is absent the figure is 0 and not the whole count of
        // the other.
        const qint64 geloeschtEreignisse = eo && ea ? qint64(eo->nEreignisse) - ea->nEreignisse : 0;
        const qint64 geloeschtEreignisSchlaege =
            eo && ea ? qint64(eo->nEreignisSchlaege) - ea->nEreignisSchlaege : 0;

        QStringList f;
        f << (r == 0 ? LoadStr(15403) : uhrzeitLZEKGStatistikASCII(s.dtBeginn));
        if (!erweitert) {
            const _TTCSVStatistikExt* x = sv(r);
            f << zahl(s.nSchlaege) << zahl(s.nHFMin) << zahl(s.nHFMittel) << zahl(s.nHFMax)
              << zahl(s.nVGesamt) << zahl(s.nVPaare) << zahl(s.nVSalven) << zahl(s.nSGesamt)
              << zahl(s.nSPaare) << zahl(s.nSSalven) << zahl(s.nPausen[0]) << zahl(s.nPausen[1])
              << zahl(s.nPausen[2]) << zahl(s.nBigeminus) << zahl(s.nSchlaegeU) << zahl(geloeschtSchlaege)
              << zahl(geloeschtEreignisse) << zahl(geloeschtEreignisSchlaege);
            // The standard layout takes its run and episode figures from the extension record, not
            // from s. This branch and the next must both add nine fields, three for each kind of
            // episode.
            if (x) {
                f << zahl(x->nVInBigeminus) << zahl(x->nVInBigeminusMax)
                  << episodenText(x->nVInBigeminusMax, x->dtBigeminusMax, x->dBigeminusMaxDauer, beginn)
                  << zahl(x->nVInSalve) << zahl(x->nVInSalveMax)
                  << episodenText(x->nVInSalveMax, x->dtVSalveMax, x->dVSalveMaxDauer, beginn)
                  << zahl(x->nSInSalve) << zahl(x->nSInSalveMax)
                  << episodenText(x->nSInSalveMax, x->dtSSalveMax, x->dSSalveMaxDauer, beginn);
            } else {
                // Two zeros and an empty text per kind keep the line at 28 columns.
                for (int k = 0; k < 3; ++k)
                    f << QStringLiteral("0") << QStringLiteral("0") << QString();
            }
        } else {
            // These 29 values and the leading time or label make the 30 columns. The figures
            // inside pairs, runs and bigeminus come from s here, so the extension record is not
            // needed.
            f << zahl(s.nSchlaege) << zahl(s.nHFMin) << zahl(s.nHFMittel) << zahl(s.nHFMax)
              << zahl(s.nVGesamt) << zahl(s.nVEreignisse) << zahl(s.nVPaare) << zahl(s.nVInPaar)
              << zahl(s.nVSalven) << zahl(s.nVInSalve) << zahl(s.nSGesamt) << zahl(s.nSEreignisse)
              << zahl(s.nSPaare) << zahl(s.nSInPaar) << zahl(s.nSSalven) << zahl(s.nSInSalve)
              << zahl(s.nPausen[0]) << zahl(s.nPausen[1]) << zahl(s.nPausen[2]) << zahl(s.nBigeminus)
              << zahl(s.nVInBigeminus) << zahl(s.nTrigeminus) << zahl(s.nVInTrigeminus)
              << zahl(s.nQuadrigeminus) << zahl(s.nVInQuadrigeminus) << zahl(s.nSchlaegeU)
              << zahl(geloeschtSchlaege) << zahl(geloeschtEreignisse) << zahl(geloeschtEreignisSchlaege);
        }
        liste->append(f.join(u','));
    }
    return eigene ? eigene.release() : liste;
}

} // namespace orv
