// The German findings text of a Holter analysis: recording, beat counts, heart rates, pauses and one
// section per kind of episode, built from the string table's sentence templates; and its storing into
// the evaluation record's findings.

#include "holter/edcLZEKG.h"

#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "records/edcPatient.h"

#include <QBuffer>
#include <QFileDevice>

#include <algorithm>
#include <climits>
#include <cmath>

namespace orv {

namespace {

// Ids into the string table. fuellen matches texts to placeholders by position alone, so the
// number and order of "%s" in each template must fit the list its caller passes. The ids of the
// episode and pair groups stand directly in the calls in ErzeugeBefundText.
enum : int {
    kStrEinleitung = 15304,
    kStrKeinePausen = 15305,
    kStrPausenUeber = 15306,
    kStrMaxHF = 15311,
    kStrMinHF = 15312,
    kStrPausenNichtAusgewertet = 15313,
    kStrPausenEntdeckt = 15314,
    kStrVHFNichtAusgewertet = 15343,
    kStrVVHFMehrere = 15344,
    kStrVHFMehrere = 15345,
    kStrVVHFEine = 15346,
    kStrVHFEine = 15347,
    kStrVHFDetail = 15348,
    kStrVHFKeine = 15349,
};

// A template with each "%s" replaced by the next text, in order, and "%%" by "%". The texts are put in
// as they are: a "%" inside one stays text.
QString fuellen(const QString& vorlage, std::initializer_list<QString> texte) {
    QString out;
    out.reserve(vorlage.size() + 64);
    auto it = texte.begin();
    for (qsizetype i = 0; i < vorlage.size(); ++i) {
        const QChar c = vorlage[i];
        // A "%" at the very end, or before any character other than "%" or "s", is copied
        // unchanged.
        if (c == u'%' && i + 1 < vorlage.size()) {
            const QChar n = vorlage[i + 1];
            // Skipping both characters here keeps "%%s" from being read as a placeholder: it comes
            // out as the text "%s".
            if (n == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (n == u's') {
                // With too few texts the leftover placeholders vanish: "%s von %s" with only "3"
                // gives "3 von ". Surplus texts are ignored.
                if (it != texte.end())
                    out += *it++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Even without texts the template passes through fuellen, so "%%" becomes "%" and "%s" disappears.
// A bare LoadStr leaves both as they are.
QString vorlage(int id, std::initializer_list<QString> texte = {}) {
    return fuellen(LoadStr(id), texte);
}

// "%4.1f" in the German format: one decimal, a decimal comma, at least four characters.
QString zahl41(double v) {
    // The width is a minimum: 2.5 becomes " 2,5" with a leading blank, while 123.4 becomes "123,4"
    // and is not cut.
    return de::formatFloat(v, 1).rightJustified(4, u' ');
}

QString dezimal(qint64 v) {
    return QString::number(v);
}

// Seconds of a duration in ms, rounded to a tenth: 2500 gives " 2,5", 12250 "12,3".
QString sekunden(qint64 ms) {
    return zahl41(TLangzeitEKG::Runde(double(ms) * 0.001, 1));
}

QString datumZeit(TDateTime t) {
    return de::formatDateTime(fromTDateTime(t));
}
QString datum(TDateTime t) {
    return de::formatDate(dateFromTDateTime(t));
}
QString uhrzeit(TDateTime t) {
    return de::formatTime(timeFromTDateTime(t));
}

// The templates of an episode group.
struct EpisodenTexte {
    // The calls fill these by position, so reordering the fields would swap sentences. detail is
    // appended directly to mehrere and describes two episodes.
    int nichtAusgewertet, keine, eine, mehrere, detail;
};

// The templates of a pair or salvo group.
struct PaarTexte {
    // Same order as the first four fields of EpisodenTexte; these groups report a count only, so
    // there is no detail template.
    int nichtAusgewertet, keine, eine, mehrere;
};

} // namespace

// Builds the text and, as a side effect, refills the bBefund, nBefund and dtBefund members with
// the same figures. The opening sentences come first, then the flags and counts, and only then the
// sections, because each section reads its flag and count from the members. bEreignisSchlaege
// chooses which pair of V and S beat counts the opening paragraph uses.
QString TLangzeitEKG::ErzeugeBefundText(bool bEreignisSchlaege) {
    // This set tells which kinds were evaluated, the lists tell what was found. Keeping the two
    // apart lets a section distinguish "not evaluated" from "none found".
    const TEKGEreignisArten arten = TEKGEreignisArten::fromBytes(
        reinterpret_cast<const char*>(AnalyseHeaderV4.ereignisArten), TEKGEreignisArten::kBytes);
    const int rate = GetnAbtastRate();
    const TDateTime beginn = RohHeaderV1.dtBeginn;

    // Counts, milliseconds, rates and the atrial-fibrillation times start at 0; the other times keep
    // their values until an episode sets them.
    nBefundVHFAnzahl = {};
    dtBefundVHF = {};
    nBefundVHFMS = {};
    nBefundTachAnzahl = {};
    nBefundTachWerte = {};
    nBefundBradyAnzahl = 0;
    nBefundBradyWerte = {};
    nBefundPaarSalveAnzahl = {};

    // Null when there is no beat list; callers must test the result before using a beat's
    // position.
    auto schlag = [this](int index) -> const TEKGKomplex* {
        return ekgklHauptKomplexe ? ekgklHauptKomplexe->GetEKGKomplexe(index) : nullptr;
    };
    // Time of a rhythm event: the recording begin plus its beat's position; 0 without the beat.
    auto zeitVon = [&](const TEKGEreignis* e) -> TDateTime {
        // nStart is an index into the beat list here, not a sample position; the beat's nPos
        // supplies the position. Position 1800000 at 500 samples per second is 3600 s, or 1/24
        // day, which is the unit TDateTime counts in.
        const TEKGKomplex* k = e ? schlag(e->nStart) : nullptr;
        if (k == nullptr || rate <= 0)
            return 0;
        return beginn + double(k->nPos) / rate / 86400.0;
    };
    auto dauerMs = [rate](const TEKGEreignis* e) -> qint64 {
        // nDauer is in samples, and fractions of a millisecond are cut off: 1000 samples at 300
        // per second give 3333 ms.
        return rate > 0 ? qint64(std::trunc(double(e->nDauer) * 1000.0 / rate)) : 0;
    };
    auto anzahl = [this](_TEKGEreignisArt art) {
        // A kind without a list counts as 0, the same as an empty list.
        const TEKGEreignisList* l = EreignisListe(art);
        return l ? l->Count() : 0;
    };

    // Opening paragraph.
    qint64 B = 0, V = 0, S = 0, HR = 0;
    // Only the first entry is used. Without statistics all four figures stay 0, and the beat count
    // and mean rate are then printed as "--".
    if (!pStatistikEdit.empty()) {
        const _TLZEKGStatistik& g = pStatistikEdit[0];
        B = g.nSchlaege;
        V = bEreignisSchlaege ? g.nVGesamt : g.nSchlaegeV;
        S = bEreignisSchlaege ? g.nSGesamt : g.nSchlaegeS;
        HR = g.nHFMittel;
    }
    // The test on B prevents a division by zero. 50 of 2000 beats give 2.5, printed as " 2,5".
    const double vProzent = B >= 1 ? double(V) * 100 / double(B) : 0;
    const double sProzent = B >= 1 ? double(S) * 100 / double(B) : 0;
    auto prozent = [](double p) { return p < 0 ? QStringLiteral("--") : zahl41(p); };

    // The sentence for the first event of this kind that is marked for printing; later ones are
    // ignored. Without such an event the result is empty and the sentence is left out of the text.
    auto hfSatz = [&](_TEKGEreignisArt art, int id) -> QString {
        const TEKGEreignisList* l = EreignisListe(art);
        for (int i = 0; l != nullptr && i < l->Count(); ++i) {
            const TEKGEreignis* e = l->GetEKGEreignisse(i);
            if (e == nullptr || !e->bDrucken)
                continue;
            const int h = e->nHF;
            const TDateTime t = zeitVon(e);
            // zeitVon gives 0 when the beat is missing, which lies before the recording begin, so
            // date and time become "--" while the rate is still printed.
            const bool mitZeit = h > 0 && t >= beginn;
            return vorlage(id, {h < 1 ? QStringLiteral("--") : dezimal(h),
                                mitZeit ? datum(t) : QStringLiteral("--"),
                                mitZeit ? uhrzeit(t) : QStringLiteral("--")});
        }
        return QString();
    };
    const QString maxSatz = hfSatz(ekgeMaxHF, kStrMaxHF);
    const QString minSatz = hfSatz(ekgeMinHF, kStrMinHF);

    // For pauses the existence of a list, even an empty one, counts as evaluated; the set of kinds
    // is not consulted.
    const bool pausenAusgewertet = EreignisListe(ekgePause1) != nullptr ||
                                   EreignisListe(ekgePause2) != nullptr ||
                                   EreignisListe(ekgePause3) != nullptr;
    QStringList pausenTeile;
    const double pausenDauer[3] = {AnalyseHeaderV4.dPause1Dauer, AnalyseHeaderV4.dPause2Dauer,
                                   AnalyseHeaderV4.dPause3Dauer};
    for (int i = 0; i < 3; ++i) {
        // Relies on the three pause kinds having consecutive enumerator values, in the same order
        // as pausenDauer.
        const int c = anzahl(_TEKGEreignisArt(ekgePause1 + i));
        // A class appears only if it has pauses and a positive limit. If no class qualifies, the
        // phrase falls back to the "no pauses" text.
        if (c > 0 && pausenDauer[i] > 0)
            pausenTeile << dezimal(c) + u' ' + LoadStr(kStrPausenUeber) + u' ' + zahl41(pausenDauer[i]) +
                               QStringLiteral(" s");
    }
    const QString pausenPhrase =
        pausenTeile.isEmpty() ? LoadStr(kStrKeinePausen) : pausenTeile.join(QStringLiteral(", "));
    const QString pausenSatz =
        pausenAusgewertet ? vorlage(kStrPausenEntdeckt, {pausenPhrase}) : LoadStr(kStrPausenNichtAusgewertet);

    // patAkt takes precedence over patPatient; with neither, the name is left empty.
    TPatient* patient = patAkt != nullptr ? patAkt : patPatient;
    QString T =
        vorlage(kStrEinleitung, {patient ? patient->GetasAnzeigeName() : QString(), GetasAufzeichnungsDauer(),
                                 GetasAufzeichnungsDatum(), GetasAufzeichnungsUhrzeit(),
                                 B < 1 ? QStringLiteral("--") : dezimal(B), dezimal(V), prozent(vProzent),
                                 dezimal(S), prozent(sProzent), HR < 1 ? QStringLiteral("--") : dezimal(HR)});
    if (!maxSatz.isEmpty())
        T += u' ' + maxSatz;
    if (!minSatz.isEmpty())
        T += u' ' + minSatz;
    T += u' ' + pausenSatz;

    // Evaluated flags and counts.
    bBefundTach[0] = arten.Contains(ekgeTachykardie);
    // With bLZEKGAIVR set, ekgeVTachLMax alone does not mark this group as evaluated.
    bBefundTach[1] = bLZEKGAIVR ? arten.Contains(ekgeVTachHFMax)
                                : arten.Contains(ekgeVTachHFMax) || arten.Contains(ekgeVTachLMax);
    bBefundTach[2] = arten.Contains(ekgeSTachHFMax) || arten.Contains(ekgeSTachLMax);
    bBefundBrady = arten.Contains(ekgeBradykardie);
    bBefundPaarSalve = {arten.Contains(ekgeVPaar), arten.Contains(ekgeSPaar), arten.Contains(ekgeVRun),
                        arten.Contains(ekgeSRun)};
    // Each count must come from the same kind that is later passed to episoden, which uses the
    // count to decide how to read that kind's list.
    nBefundTachAnzahl = {anzahl(ekgeTachykardie), anzahl(ekgeVTachHFMax), anzahl(ekgeSTachLMax)};
    nBefundBradyAnzahl = anzahl(ekgeBradykardie);
    nBefundPaarSalveAnzahl = {anzahl(ekgeVPaar), anzahl(ekgeSPaar), anzahl(ekgeVRun), anzahl(ekgeSRun)};

    // An episode group: the figures go to werte (total, longest, second ms; rate of the longest, of the
    // second) and zeiten (longest, second).
    auto episoden = [&](bool F, int n, _TEKGEreignisArt art, bool langsamste, const EpisodenTexte& tx,
                        qint32* werte, TDateTime* zeiten) -> QString {
        // The flag matters only when nothing was found: episodes that exist are reported even if
        // their kind is not in the set.
        if (!F && n <= 0)
            return LoadStr(tx.nichtAusgewertet);
        if (n == 0)
            return LoadStr(tx.keine);
        const TEKGEreignisList* L = EreignisListe(art);
        if (L == nullptr)
            return QString();
        if (n == 1) {
            const TEKGEreignis* e = L->GetEKGEreignisse(0);
            if (e == nullptr || schlag(e->nStart) == nullptr)
                return QString();
            const qint64 d = dauerMs(e);
            const TDateTime t = zeitVon(e);
            // A single episode is total, longest and second at once, so all figures and both times
            // are filled from it.
            werte[0] = werte[1] = werte[2] = qint32(d);
            werte[3] = werte[4] = e->nHF;
            zeiten[0] = zeiten[1] = t;
            return vorlage(tx.eine, {dezimal(e->nHF), sekunden(d), datumZeit(t)});
        }
        qint64 summe = 0; // 64 bits: a day of long episodes overflows 32 bits once taken to ms
        const TEKGEreignis* laengste = nullptr;
        const TEKGEreignis* zweite = nullptr;
        // Starting below any real duration lets even an episode of length 0 become the longest.
        qint64 maxDauer = -1;
        // The second episode is the one with the lowest rate if langsamste is set, otherwise the
        // one with the highest. The comparisons are strict, so the earliest episode wins a tie.
        // With durations 1000 and 3000 and rates 150 and 130, the second is the longest and the
        // first the fastest.
        qint64 extremHF = langsamste ? INT_MAX : -1;
        for (int i = 0; i < L->Count(); ++i) {
            const TEKGEreignis* e = L->GetEKGEreignisse(i);
            if (e == nullptr)
                continue;
            summe += e->nDauer;
            if (e->nDauer > maxDauer) {
                maxDauer = e->nDauer;
                laengste = e;
            }
            if (langsamste ? e->nHF < extremHF : e->nHF > extremHF) {
                extremHF = e->nHF;
                zweite = e;
            }
        }
        // Converting the sum once loses less than one millisecond in total: three episodes of 100
        // samples at 300 per second give 1000 ms, whereas converting each would give 999.
        const qint64 gesamt = rate > 0 ? qint64(std::trunc(double(summe) * 1000.0 / rate)) : 0;
        // Only the stored figure is limited to 32 bits; the sentence below uses the full value.
        werte[0] = qint32(std::clamp<qint64>(gesamt, INT_MIN, INT_MAX));
        // An episode whose beat is missing has no time, so its figures stay unset, though its
        // duration is still part of the total.
        const bool lDa = laengste != nullptr && schlag(laengste->nStart) != nullptr;
        const bool zDa = zweite != nullptr && schlag(zweite->nStart) != nullptr;
        if (lDa) {
            werte[1] = qint32(dauerMs(laengste));
            werte[3] = laengste->nHF;
            zeiten[0] = zeitVon(laengste);
        }
        if (zDa) {
            werte[2] = qint32(dauerMs(zweite));
            werte[4] = zweite->nHF;
            zeiten[1] = zeitVon(zweite);
        }
        // The template ends without a full stop because the detail sentence may continue it;
        // without both episodes the stop is added by hand.
        QString s = vorlage(tx.mehrere, {dezimal(n), sekunden(gesamt)});
        if (lDa && zDa)
            s += vorlage(tx.detail,
                         {dezimal(laengste->nHF), sekunden(dauerMs(laengste)), datumZeit(zeitVon(laengste)),
                          dezimal(zweite->nHF), sekunden(dauerMs(zweite)), datumZeit(zeitVon(zweite))});
        else
            s += u'.';
        return s;
    };
    auto paare = [](bool F, int n, const PaarTexte& tx) -> QString {
        if (!F && n <= 0)
            return LoadStr(tx.nichtAusgewertet);
        if (n == 0)
            return LoadStr(tx.keine);
        if (n == 1)
            return LoadStr(tx.eine);
        return vorlage(tx.mehrere, {QString::number(n)});
    };

    // The groups run through the V kinds first, then the S kinds, which is why the pair indices go
    // 0, 2 and then 1, 3. The three tachycardia groups share the detail template 15360.
    T += u' ' + episoden(bBefundTach[0], nBefundTachAnzahl[0], ekgeTachykardie, false,
                         {15350, 15354, 15358, 15359, 15360}, nBefundTachWerte[0].data(),
                         dtBefundTach[0].data());
    // true makes the second reported episode the slowest; this group therefore has its own detail
    // template.
    T += u' ' + episoden(bBefundBrady, nBefundBradyAnzahl, ekgeBradykardie, true,
                         {15351, 15357, 15365, 15366, 15367}, nBefundBradyWerte.data(), dtBefundBrady.data());
    T += u' ' + paare(bBefundPaarSalve[0], nBefundPaarSalveAnzahl[0], {15372, 15374, 15376, 15378});
    T += u' ' + paare(bBefundPaarSalve[2], nBefundPaarSalveAnzahl[2], {15380, 15382, 15384, 15386});
    T += u' ' + episoden(bBefundTach[1], nBefundTachAnzahl[1], ekgeVTachHFMax, false,
                         {15352, 15355, 15387, 15388, 15360}, nBefundTachWerte[1].data(),
                         dtBefundTach[1].data());
    T += u' ' + paare(bBefundPaarSalve[1], nBefundPaarSalveAnzahl[1], {15371, 15373, 15375, 15377});
    T += u' ' + paare(bBefundPaarSalve[3], nBefundPaarSalveAnzahl[3], {15379, 15381, 15383, 15385});
    T += u' ' + episoden(bBefundTach[2], nBefundTachAnzahl[2], ekgeSTachLMax, false,
                         {15353, 15356, 15389, 15390, 15360}, nBefundTachWerte[2].data(),
                         dtBefundTach[2].data());

    // Atrial fibrillation (outside analysis only).
    const bool hes = GetbHES();
    bBefundVHF = hes && (arten.Contains(ekgeVerdachtVorhofFlimmernFlattern) ||
                         arten.Contains(ekgeVorhofFlimmernFlattern));
    if (hes) {
        QString abschnitt;
        if (!bBefundVHF) {
            abschnitt = LoadStr(kStrVHFNichtAusgewertet);
        } else {
            // These events carry a sample position in nStart, so the time is computed without the
            // beat list, unlike zeitVon. Without a sampling rate it falls back to the recording
            // begin.
            auto positionsZeit = [&](qint64 p) {
                return rate > 0 ? beginn + double(p) / rate / 86400.0 : beginn;
            };
            QString teile[2];
            const _TEKGEreignisArt vhfArten[2] = {ekgeVerdachtVorhofFlimmernFlattern,
                                                  ekgeVorhofFlimmernFlattern};
            const int eine[2] = {kStrVVHFEine, kStrVHFEine};
            const int mehrere[2] = {kStrVVHFMehrere, kStrVHFMehrere};
            for (int k = 0; k < 2; ++k) {
                const TEKGEreignisList* l = EreignisListe(vhfArten[k]);
                const int n = l ? l->Count() : 0;
                // INT_MAX marks "no shortest yet" and is turned back into 0 after the loop, so an
                // empty list does not store it as a duration.
                qint64 gesamt = 0, kuerzeste = INT_MAX, laengste = 0, posK = 0, posL = 0;
                for (int i = 0; i < n; ++i) {
                    const TEKGEreignis* e = l->GetEKGEreignisse(i);
                    if (e == nullptr)
                        continue;
                    // The length is taken from nAnzahl and used as milliseconds without conversion
                    // by the rate; the sign is dropped. Widening before abs keeps the smallest
                    // 32-bit value from overflowing.
                    const qint64 a = std::abs(qint64(e->nAnzahl));
                    gesamt += a;
                    if (a < kuerzeste) {
                        kuerzeste = a;
                        posK = std::abs(qint64(e->nStart));
                    }
                    if (a > laengste) {
                        laengste = a;
                        posL = std::abs(qint64(e->nStart));
                    }
                }
                if (kuerzeste == INT_MAX)
                    kuerzeste = 0;
                const TDateTime tL = positionsZeit(posL);
                const TDateTime tK = positionsZeit(posK);
                nBefundVHFAnzahl[k] = n;
                // Longest first, then shortest, in the same order as the first two figures below.
                // With no episodes both times are the recording begin, not 0.
                dtBefundVHF[k] = {tL, tK};
                nBefundVHFMS[k] = {qint32(laengste), qint32(kuerzeste),
                                   qint32(std::clamp<qint64>(gesamt, INT_MIN, INT_MAX))};
                if (n == 1)
                    teile[k] = vorlage(eine[k], {sekunden(gesamt), datumZeit(tL)});
                else if (n > 1)
                    teile[k] = vorlage(mehrere[k], {dezimal(n), sekunden(gesamt)}) +
                               vorlage(kStrVHFDetail, {sekunden(laengste), datum(tL), uhrzeit(tL),
                                                       sekunden(kuerzeste), datum(tK), uhrzeit(tK)});
            }
            // Index 0 is the suspected kind, index 1 the other. The "none" sentence needs both
            // counts to be 0; otherwise the non-empty parts are joined.
            if (nBefundVHFAnzahl[0] == 0 && nBefundVHFAnzahl[1] == 0)
                abschnitt = LoadStr(kStrVHFKeine);
            else if (teile[0].isEmpty())
                abschnitt = teile[1];
            else if (teile[1].isEmpty())
                abschnitt = teile[0];
            else
                abschnitt = teile[0] + u' ' + teile[1];
        }
        T += u' ' + abschnitt;
    }
    return T;
}

QString TLangzeitEKG::GetasBefundText() {
    return ErzeugeBefundText(true);
}

QString TLangzeitEKG::GetasBefundTextE() {
    return ErzeugeBefundText(true);
}

// The text is built before any check, so the findings members are refreshed even when nothing gets
// stored. Befundet is only read here, so until it is set elsewhere another call replaces the
// stored text again.
void TLangzeitEKG::CreateLZEKGBefund(bool bE) {
    const QString text = bE ? GetasBefundTextE() : GetasBefundText();
    // A missing property, a value that is no flag or a failing stream ends the step silently; what was
    // written stays.
    auto eigenschaft = [this](const char* name) -> TEigenschaft* {
        try {
            return lzekgParAusw->EsName(QString::fromLatin1(name));
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    try {
        TEigenschaft* befundet = eigenschaft("Befundet");
        // The type is checked because toBool would also convert other types, such as strings or
        // numbers, to a flag.
        if (befundet == nullptr || befundet->vWert.typeId() != QMetaType::Bool)
            return;
        if (befundet->vWert.toBool())
            return; // a reported examination keeps its findings
        if (TEigenschaft* befund = eigenschaft("Befund"); befund != nullptr && befund->stAkt != nullptr) {
            QIODevice* st = befund->stAkt;
            if (!st->isWritable())
                return; // the findings stay as they were
            // The old content must go first, or a shorter new text would leave the old ending
            // behind it. Neither clearing the buffer nor resizing a file moves the position, hence
            // the seek to 0. Any other kind of device is left untouched.
            if (auto* buffer = qobject_cast<QBuffer*>(st)) {
                buffer->buffer().clear();
                buffer->seek(0);
            } else if (auto* file = qobject_cast<QFileDevice*>(st); file != nullptr && file->resize(0)) {
                file->seek(0);
            } else {
                return;
            }
            const QByteArray bytes = toWin1252(text);
            // Compares encoded bytes, not characters. After a short write the method ends here, so
            // BefundetAm keeps its old value.
            if (st->write(bytes) != bytes.size())
                return;
            // Rewinds so that the next reader of this shared stream starts at the beginning of the
            // text.
            st->seek(0);
        }
        if (TEigenschaft* am = eigenschaft("BefundetAm"))
            am->vWert = nowWallClock();
    } catch (const std::exception&) {
    }
}

} // namespace orv
