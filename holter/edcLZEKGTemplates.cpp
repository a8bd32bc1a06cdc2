// Template editing: the corrections a host makes after an analysis. A beat moves to another template or
// into a template of its own, a whole template takes another class, two templates merge, a beat the
// detection missed is added, beats and whole templates are deleted. Every operation keeps three
// structures in step: the main beat list (which owns the beats), the special-complex list of each class
// and the template table (rows N, S, V, U; 55 columns).

#include "holter/edcLZEKG.h"

#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_set>
#include <vector>

namespace orv {

namespace {

constexpr int kStrHinweis = 15102;
constexpr int kStrTemplateWarnung = 15307;
constexpr int kStrFuehreTemplatesZusammen = 15309;
constexpr int kStrBenenneTemplateUm = 15310;
constexpr int kStrKlasseVoll = 15329;

constexpr int kTemplateZeilen = 4;                                // categories N, S, V, U
constexpr int kNeuesTemplate = TEKGKomplexListList::kSpalten - 1; // single beats split off by hand

// Defaults of a beat added by hand when neither the caller nor a neighbour gives a boundary.
constexpr qint16 kBeginAbstand = 24;
constexpr qint16 kEndAbstand = 50;
constexpr qint16 kOnOffsetAbstand = 8;
constexpr quint8 kQuelleManuell = 4;

// The beat type of a beat added by hand: 128 + the detector code of its class; 0 for a class the detector
// has no code for ("P" included).
quint8 typManuell(char klasse) {
    switch (klasse) {
    case 'A':
        return 128;
    case 'N':
        return 129;
    case 'S':
        return 130;
    case 'V':
        return 133;
    case 'U':
        return 141;
    default:
        return 0;
    }
}

// The low 16 bits of a distance, as the 16-bit members of a beat hold it.
qint16 low16(qint64 value) {
    return qint16(quint16(quint64(value) & 0xFFFFu));
}

// Index of the beat (by identity) in the list, -1 when it is not there or there is no list. The lists are
// kept in position order, so the beat is looked for among the entries of its position first; a list out
// of order is scanned.
int beatIndex(const TEKGKomplexList* list, const TEKGKomplex* beat) {
    if (list == nullptr || beat == nullptr)
        return -1;
    int lo = 0;
    int hi = list->Count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const TEKGKomplex* k = list->Items(mid);
        if (k == nullptr || k->nPos < beat->nPos)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < list->Count(); ++i) {
        const TEKGKomplex* k = list->Items(i);
        if (k == beat)
            return i;
        if (k == nullptr || k->nPos != beat->nPos)
            break;
    }
    return list->IndexOf(beat);
}

// Takes the beat out of the list; whether it was there.
bool removeBeat(TEKGKomplexList* list, const TEKGKomplex* beat) {
    const int i = beatIndex(list, beat);
    if (i < 0)
        return false;
    list->Delete(i);
    return true;
}

// The lowest column of the category whose template holds no beat; -1 when every one is taken.
int freeColumn(const TLangzeitEKG& u, _TKategorie kategorie) {
    for (int spalte = 0; spalte < TEKGKomplexListList::kSpalten; ++spalte) {
        const TEKGKomplexList* l = u.templateList(kategorie, spalte);
        if (l != nullptr && l->Count() == 0)
            return spalte;
    }
    return -1;
}

// Before many beats change template: asks when the settings want it and the template holds more beats
// than they allow without asking. Anything but Yes declines.
bool templateWechselBestaetigt(const TLangzeitEKG& u, int nSchlaege) {
    if (!u.bTemplateWarnung || nSchlaege <= u.nMaxSchlagOhneTemplateWarnung)
        return true;
    QString text = LoadStr(kStrTemplateWarnung);
    text.replace(QStringLiteral("%s"), QString::number(nSchlaege));
    return showMessage(text, QStringLiteral("Bestätigen"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void klasseVollMelden(char klasse) {
    QString text = LoadStr(kStrKlasseVoll);
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("%s"), QString(QLatin1Char(klasse)));
    showMessage(text, LoadStr(kStrHinweis), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// Moves beats between the special lists of two classes: out of alt (one pass), appended to neu in the
// order given, then neu sorted by position. One pass instead of a search per beat: a template of the
// dominant class holds most beats of a day.
void sonderListenWechsel(TEKGKomplexList* alt, TEKGKomplexList* neu, const std::vector<TEKGKomplex*>& beats) {
    if (alt != nullptr) {
        const std::unordered_set<const TEKGKomplex*> weg(beats.begin(), beats.end());
        alt->RemoveIf([&weg](const TEKGKomplex* k) { return weg.count(k) > 0; });
    }
    if (neu != nullptr) {
        neu->SetCapacity(neu->Count() + int(beats.size()));
        for (TEKGKomplex* k : beats)
            neu->Add(k);
        neu->Sort(VergleicheKomplexPos);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Categories, classes and lists

char TLangzeitEKG::Kat2Class(_TKategorie kategorie) {
    return orv::Kat2Class(kategorie);
}

_TKategorie TLangzeitEKG::Class2Kat(char klasse) {
    return orv::Class2Kat(klasse);
}

TEKGKomplexList* TLangzeitEKG::Kat2SKList(_TKategorie kategorie) const {
    return Class2SKList(Kat2Class(kategorie));
}

TEKGKomplexList* TLangzeitEKG::Class2SKList(char klasse) const {
    switch (klasse) {
    case 'N':
        return ekgklSonderN.get();
    case 'S':
        return ekgklSonderS.get();
    case 'V':
        return ekgklSonderV.get();
    case 'A':
        return ekgklSonderA.get();
    case 'P':
        return ekgklSonderP.get();
    default:
        return ekgklSonderU.get();
    }
}

TEKGKomplexList* TLangzeitEKG::templateList(_TKategorie kategorie, int nTemplate) const {
    if (!ekgkllTemplates || int(kategorie) < 0 || int(kategorie) >= kTemplateZeilen || nTemplate < 0 ||
        nTemplate >= TEKGKomplexListList::kSpalten)
        return nullptr;
    return ekgkllTemplates->GetEKGKomplexListen(int(kategorie), nTemplate);
}

// ---------------------------------------------------------------------------------------------------
// One beat

bool TLangzeitEKG::ChangeKomplexTemplate(TEKGKomplex* beat, _TKategorie kategorie, int nTemplate) {
    return ChangeKomplexTemplate(beat, Kat2Class(kategorie), nTemplate);
}

bool TLangzeitEKG::ChangeKomplexTemplate(TEKGKomplex* beat, char klasse, int nTemplate) {
    if (beat == nullptr)
        return false;
    const char alt = beat->cKlasse;
    TEKGKomplexList* quelle = templateList(Class2Kat(alt), beat->nTemplate);
    TEKGKomplexList* ziel = templateList(Class2Kat(klasse), nTemplate);
    beat->nTemplate = quint16(nTemplate);
    if (removeBeat(quelle, beat) && ziel != nullptr)
        ziel->AddEKGKomplex(beat);
    if (klasse != alt && removeBeat(Class2SKList(alt), beat))
        if (TEKGKomplexList* neu = Class2SKList(klasse))
            neu->AddEKGKomplex(beat);
    beat->cKlasse = klasse;
    return true;
}

bool TLangzeitEKG::ChangeKomplexNewTemplate(TEKGKomplex* beat, _TKategorie kategorie, int& nTemplate) {
    return ChangeKomplexNewTemplate(beat, Kat2Class(kategorie), nTemplate);
}

bool TLangzeitEKG::ChangeKomplexNewTemplate(TEKGKomplex* beat, char klasse, int& nTemplate) {
    if (beat == nullptr)
        return false;
    nTemplate = -1;
    const char alt = beat->cKlasse;
    TEKGKomplexList* quelle = templateList(Class2Kat(alt), beat->nTemplate);
    nTemplate = kNeuesTemplate;
    TEKGKomplexList* ziel = templateList(Class2Kat(klasse), kNeuesTemplate);
    // A class without templates ("A", "P") has no column to go to; the beat still leaves its template and
    // takes the class, since it goes to that class's special list below: a beat listed under one class
    // while its letter names another would be missed when it is deleted and left behind freed.
    beat->nTemplate = quint16(kNeuesTemplate);
    beat->cKlasse = klasse;
    const int j = beatIndex(quelle, beat);
    if (j >= 0) {
        quelle->Delete(j);
        if (j == quelle->GetnRepraesentant())
            quelle->SetnRepraesentant(0);
        if (ziel != nullptr) {
            ziel->AddEKGKomplex(beat);
            ziel->SetnRepraesentant(beatIndex(ziel, beat));
        } else {
            beat->bRepraesentant = false;
        }
    }
    if (klasse != alt && removeBeat(Class2SKList(alt), beat))
        if (TEKGKomplexList* neu = Class2SKList(klasse))
            neu->AddEKGKomplex(beat);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Whole templates

bool TLangzeitEKG::ChangeTemplateClass(TEKGKomplexList* liste, _TKategorie kategorie, int& nTemplate) {
    return ChangeTemplateClass(liste, Kat2Class(kategorie), nTemplate);
}

bool TLangzeitEKG::ChangeTemplateClass(TEKGKomplexList* liste, char klasse, int& nTemplate) {
    if (liste == nullptr || !templateWechselBestaetigt(*this, liste->Count()))
        return false;
    const TEKGKomplex* erster = liste->First();
    if (erster == nullptr)
        return false;
    const int altesTemplate = erster->nTemplate;
    const char alt = erster->cKlasse;
    const _TKategorie neueKat = Class2Kat(klasse);
    if (Class2Kat(alt) == neueKat)
        return false;

    int spalte = -1;
    if (const TEKGKomplexList* l = templateList(neueKat, altesTemplate); l != nullptr && l->Count() == 0)
        spalte = altesTemplate;
    else
        spalte = freeColumn(*this, neueKat);
    if (spalte < 0) {
        nTemplate = -1;
        klasseVollMelden(klasse);
        return false;
    }
    // The list changes places with the free one, so it has to be the table's own: a list from elsewhere
    // would end up freed twice.
    const int platz = ekgkllTemplates->IndexOf(liste);
    if (platz < 0)
        return false;

    const int n = liste->Count();
    const int schritt = std::max(n / 10, 1);
    const QString text = LoadStr(kStrBenenneTemplateUm);
    std::vector<TEKGKomplex*> umbenannt;
    umbenannt.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (i % schritt == 0)
            DBProgress(text, QString(), QString(), int(qint64(i + 1) * 100 / n));
        TEKGKomplex* k = liste->GetEKGKomplexe(i);
        if (k == nullptr)
            continue;
        k->cKlasse = klasse;
        k->nTemplate = quint16(spalte);
        umbenannt.push_back(k);
    }
    sonderListenWechsel(Class2SKList(alt), Class2SKList(klasse), umbenannt);

    TEKGKomplexList* frei = templateList(neueKat, spalte);
    ekgkllTemplates->SetEKGKomplexListen(neueKat, spalte, liste);
    ekgkllTemplates->Put(platz, frei);
    nTemplate = spalte;
    return true;
}

bool TLangzeitEKG::MergeTemplates(TEKGKomplexList* quelle, TEKGKomplexList* ziel) {
    if (quelle == nullptr || ziel == nullptr || !templateWechselBestaetigt(*this, quelle->Count()))
        return false;
    const TEKGKomplex* ersterQuelle = quelle->First();
    const TEKGKomplex* ersterZiel = ziel->First();
    if (ersterQuelle == nullptr || ersterZiel == nullptr)
        return false;
    const quint16 zielTemplate = ersterZiel->nTemplate;
    const char klasse = ersterZiel->cKlasse;
    const char alt = ersterQuelle->cKlasse;

    const QString text = LoadStr(kStrFuehreTemplatesZusammen);
    std::vector<TEKGKomplex*> klasseGewechselt;
    for (int i = quelle->Count() - 1; i >= 0; --i) {
        const int anzahl = quelle->Count();
        if (i % std::max((anzahl - 1) / 10, 1) == 0)
            DBProgress(text, QString(), QString(), int(qint64(anzahl - i) * 100 / anzahl));
        TEKGKomplex* k = quelle->GetEKGKomplexe(i);
        quelle->Delete(i);
        if (k == nullptr)
            continue;
        k->cKlasse = klasse;
        k->nTemplate = zielTemplate;
        ziel->Add(k);
        if (klasse != alt)
            klasseGewechselt.push_back(k);
    }
    ziel->Sort(VergleicheKomplexPos);
    if (klasse != alt)
        sonderListenWechsel(Class2SKList(alt), Class2SKList(klasse), klasseGewechselt);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Adding and deleting beats

bool TLangzeitEKG::AddKomplex(int nPos, int& nBegin, int& nEnd, int& nOnset, int& nOffset, int& nRR,
                              int& nBeginAbstand, int& nEndAbstand, bool& bVorzeitig, char& cKlasse,
                              int& nTemplate, TEKGKomplex*& ekgk) {
    if (ekgk != nullptr || !ekgklHauptKomplexe)
        return false;
    auto neu = std::make_unique<TEKGKomplex>();
    neu->nPos = nPos;
    neu->byTyp = typManuell(cKlasse);
    neu->cKlasse = cKlasse;
    neu->nTemplate = 0;
    neu->byQuelle = kQuelleManuell;
    neu->nRR = low16(nRR);
    neu->nBegin = low16(nBeginAbstand);
    neu->nEnd = low16(nEndAbstand);
    neu->bVorzeitig = cKlasse == 'S' || (cKlasse == 'V' && bVorzeitig);
    TEKGKomplex* k = neu.get();
    try {
        ekgklHauptKomplexe->AddEKGKomplex(k);
        neu.release(); // the main list owns it now
        ekgk = k;

        const int i = beatIndex(ekgklHauptKomplexe.get(), k);
        TEKGKomplex* vor = ekgklHauptKomplexe->Items(i - 1);
        TEKGKomplex* nach = ekgklHauptKomplexe->Items(i + 1);
        if (vor != nullptr)
            vor->nRR = qint32(qint64(nPos) - vor->nPos);
        if (nach != nullptr)
            k->nRR = qint32(qint64(nach->nPos) - nPos);

        if (nBegin >= 0 && nBegin < nPos) {
            k->nBegin = low16(qint64(nPos) - nBegin);
        } else if (nBegin < 0 && vor != nullptr) {
            nBegin = vor->GetnEndAbs() + 1;
            k->nBegin = low16(qint64(nPos) - nBegin);
        } else {
            k->nBegin = kBeginAbstand;
            nBegin = k->GetnBeginAbs();
        }
        if (k->GetnBeginAbs() >= nPos) {
            k->nBegin = kBeginAbstand;
            nBegin = k->GetnBeginAbs();
        }
        if (vor != nullptr)
            vor->nEnd = low16(qint64(k->GetnBeginAbs()) - 1 - vor->nPos);

        if (nEnd >= 0 && nEnd > nPos) {
            k->nEnd = low16(qint64(nEnd) - nPos);
        } else if (nEnd < 0 && nach != nullptr) {
            nEnd = nach->GetnBeginAbs() - 1;
            k->nEnd = low16(qint64(nEnd) - nPos);
        } else {
            k->nEnd = kEndAbstand;
            nEnd = k->GetnEndAbs();
        }
        if (k->GetnEndAbs() <= nPos) {
            k->nEnd = kEndAbstand;
            nEnd = k->GetnEndAbs();
        }
        if (nach != nullptr)
            nach->nBegin = low16(qint64(nach->nPos) - k->GetnEndAbs() + 1);

        if (nOnset >= 0 && nOnset < nPos) {
            k->nOnset = low16(qint64(nPos) - nOnset);
        } else {
            k->nOnset = kOnOffsetAbstand;
            nOnset = k->GetnOnsetAbs();
        }
        if (nOffset >= 0 && nOffset > nPos) {
            k->nOffset = low16(qint64(nOffset) - nPos);
        } else {
            k->nOffset = kOnOffsetAbstand;
            nOffset = k->GetnOffsetAbs();
        }

        const _TKategorie kat = Class2Kat(cKlasse);
        if (nTemplate < 0) {
            const int spalte = freeColumn(*this, kat);
            if (spalte >= 0)
                nTemplate = spalte;
        }
        if (TEKGKomplexList* t = nTemplate >= 0 ? templateList(kat, nTemplate) : nullptr) {
            k->nTemplate = quint16(nTemplate);
            t->AddEKGKomplex(k);
            t->SetnRepraesentant(beatIndex(t, k));
        }
        if (TEKGKomplexList* sonder = Class2SKList(cKlasse))
            sonder->AddEKGKomplex(k);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Takes the beat out of the main list (its predecessor takes over its interval and its end), its template
// and its special list, lets every pacemaker spike forget it unless the caller has done so already, and
// frees it. Raises what the lists raise.
void komplexLoeschen(TLangzeitEKG& u, TEKGKomplex* beat, bool bRepraesentantBehalten, bool bSpikesErledigt) {
    TEKGKomplexList* haupt = u.ekgklHauptKomplexe.get();
    const int i = beatIndex(haupt, beat);
    if (i >= 0) {
        if (TEKGKomplex* vor = haupt->Items(i - 1)) {
            vor->nRR = qint32(quint32(vor->nRR) + quint32(beat->nRR));
            vor->nEnd = low16(qint64(beat->GetnEndAbs()) - vor->nPos);
        }
        haupt->Delete(i);
    }
    TEKGKomplexList* t = u.templateList(TLangzeitEKG::Class2Kat(beat->cKlasse), beat->nTemplate);
    const int j = beatIndex(t, beat);
    if (j >= 0) {
        t->Delete(j);
        if (!bRepraesentantBehalten && j == t->GetnRepraesentant())
            t->SetnRepraesentant(0);
    }
    removeBeat(u.Class2SKList(beat->cKlasse), beat);
    if (!bSpikesErledigt && u.pslPacerSpikes)
        u.pslPacerSpikes->forgetBeat(beat);
    std::unique_ptr<TEKGKomplex> frei(beat);
}

} // namespace

bool TLangzeitEKG::DeleteKomplex(TEKGKomplex* beat, bool bRepraesentantBehalten) {
    if (beat == nullptr)
        return false;
    try {
        komplexLoeschen(*this, beat, bRepraesentantBehalten, false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TLangzeitEKG::DeleteTemplate(TEKGKomplexList* liste) {
    if (liste == nullptr)
        return false;
    try {
        // The spikes forget all the template's beats in one pass rather than one pass per beat.
        if (pslPacerSpikes) {
            std::unordered_set<const TEKGKomplex*> beats;
            beats.reserve(size_t(liste->Count()));
            for (int i = 0; i < liste->Count(); ++i)
                if (const TEKGKomplex* k = liste->GetEKGKomplexe(i))
                    beats.insert(k);
            pslPacerSpikes->forgetBeats(beats);
        }
        for (int i = liste->Count() - 1; i >= 0; --i)
            if (TEKGKomplex* k = liste->GetEKGKomplexe(i))
                komplexLoeschen(*this, k, true, true);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv
