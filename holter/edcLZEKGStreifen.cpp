// Strip choice: which events of the record get an ECG strip in the report, and in which order.

#include "holter/edcLZEKG.h"

#include "platform/DebugOutput.h"
#include "platform/MessageService.h"

#include <unordered_set>

namespace orv {

namespace {

// Contained in the text; an empty part is contained nowhere.
bool enthaelt(const QString& text, const QString& teil) {
    // QString::contains returns true for an empty part, so without the first test an empty group
    // text would match every description.
    return !teil.isEmpty() && text.contains(teil, Qt::CaseSensitive);
}

} // namespace

// Only sets the bDrucken marks; the strip list itself is filled later by the two methods below,
// which read those marks. Returns false if a required list is absent or a standard exception
// occurs, and marks set before the exception remain.
bool TLangzeitEKG::StreifenListeErzeugen() {
    try {
        if (EreignisListe(ekgeAlle) == nullptr || EreignisListe(ekgeStreifen) == nullptr)
            return false;
        // The last kind to be preselected depends on GetbHES. The loop walks the enumerators as
        // integers, so the order of _TEKGEreignisArt decides which kinds are covered.
        const int letzteArt = GetbHES() ? ekgeVorhofFlimmernFlattern : ekgeQuadrigeminus;
        for (int art = ekgeMinRR; art <= letzteArt; ++art) {
            TEKGEreignisList* l = EreignisListe(_TEKGEreignisArt(art));
            if (l == nullptr)
                continue;
            // The first entry of each kind is marked and the others are unmarked, so earlier
            // choices in these lists are overwritten. Of five events, number 0 is printed and 1 to
            // 4 are not.
            for (int i = 0; i < l->Count(); ++i)
                if (TEKGEreignis* e = l->GetEKGEreignisse(i))
                    e->bDrucken = i == 0;
        }
        // Runs after the loop so that its marks have the last word. It only sets marks; with the
        // option off, patient events are left as they are.
        if (bPreselectPatEventsForPrinting)
            if (TEKGEreignisList* l = EreignisListe(ekgePatEvent))
                for (int i = 0; i < l->Count(); ++i)
                    if (TEKGEreignis* e = l->GetEKGEreignisse(i))
                        e->bDrucken = true;
        return true;
    } catch (const std::exception& e) {
        debugOutput(messageOf(e));
        return false;
    }
}

// Rebuilds the strip list in the order of ekgeAlle. The list takes the same event objects, not
// copies.
void TLangzeitEKG::ErzeugeStreifenToPrint(TLZEKGStreifenArten arten) {
    TEKGEreignisList* streifen = EreignisListe(ekgeStreifen);
    TEKGEreignisList* alle = EreignisListe(ekgeAlle);
    if (streifen == nullptr || alle == nullptr)
        return;
    streifen->Clear();
    for (int i = 0; i < alle->Count(); ++i) {
        TEKGEreignis* e = alle->GetEKGEreignisse(i);
        if (e == nullptr)
            continue;
        // The flag is renewed for unmarked events too, but only those that also carry bDrucken
        // enter the list.
        e->bStreifen = e->bAuto ? arten.Contains(lzsaAuto) : arten.Contains(lzsaManuell);
        if (e->bStreifen && e->bDrucken)
            streifen->AddEKGEreignis(e);
    }
}

// The first argument is ignored. If the strip list or the list of all events is absent, both
// counts stay unchanged, so the caller should set them beforehand. The order of the steps is the
// order of the strips in the report.
void TLangzeitEKG::ErzeugeTCStreifenToPrint(TLZEKGStreifenArten, int& nPatEventStreifen, int& nRestStreifen,
                                            const QString& asGR, const QString& asNS, bool bDebug,
                                            const QString& asKopiePrefix) {
    TEKGEreignisList* streifen = EreignisListe(ekgeStreifen);
    TEKGEreignisList* alle = EreignisListe(ekgeAlle);
    if (streifen == nullptr || alle == nullptr)
        return;
    TEKGEreignisList* kopien = EreignisListe(ekgeTCStreifen);
    TEKGEreignisList* manuell = EreignisListe(ekgeManuell);
    auto trace = [bDebug](const QString& text) {
        if (bDebug)
            debugOutput(text);
    };
    // Tests bDebug itself instead of using trace, so that the text is not built when tracing is
    // off.
    auto traceEreignis = [&](const TEKGEreignis* e) {
        if (bDebug)
            debugOutput(QString::asprintf("%d, %s", e->bDrucken ? 1 : 0, qPrintable(e->GetasBeschreibung())));
    };
    // Identifies events by address, so that step 5 can pass over those already placed.
    std::unordered_set<const TEKGEreignis*> imStreifen;
    // Keeps flag, list and set in step; the steps below add their events through it. It does not
    // check for an event that is already in the list.
    auto anhaengen = [&](TEKGEreignis* e) {
        e->bStreifen = true;
        streifen->Add(e);
        imStreifen.insert(e);
        trace(QStringLiteral("->S"));
    };

    // 1. Start empty.
    for (int i = 0; i < alle->Count(); ++i)
        if (TEKGEreignis* e = alle->GetEKGEreignisse(i))
            e->bStreifen = false;
    streifen->Clear();
    // The strips are to stay in the order in which they are appended, so no comparison function is
    // left on the list.
    streifen->fnVergleich = nullptr;
    if (kopien != nullptr) {
        // The copies of an earlier run belong to this list and are freed while it still holds
        // their pointers. The strip list, which may refer to them, has been cleared just before.
        kopien->FreeItems();
        kopien->Clear();
        kopien->fnVergleich = nullptr;
    }

    // Marked manual events whose description passes the test, in list order.
    auto manuelle = [&](auto test) {
        if (manuell == nullptr)
            return;
        for (int i = 0; i < manuell->Count(); ++i) {
            TEKGEreignis* e = manuell->GetEKGEreignisse(i);
            if (e == nullptr)
                continue;
            traceEreignis(e);
            if (e->bDrucken && test(e->GetasBeschreibung()))
                anhaengen(e);
        }
    };
    // 2. Manual events of the first group.
    trace(QStringLiteral("ekgeManuell-GR:"));
    // The tests of steps 2, 4 and 6 do not overlap: a description with both texts counts for the
    // first group, and each description passes exactly one of them.
    manuelle([&](const QString& b) { return enthaelt(b, asGR); });
    // 3. The lowest and the highest heart rate.
    auto erstesMarkiertes = [&](_TEKGEreignisArt art) {
        if (TEKGEreignisList* l = EreignisListe(art))
            for (int i = 0; i < l->Count(); ++i) {
                TEKGEreignis* e = l->GetEKGEreignisse(i);
                if (e == nullptr)
                    continue;
                traceEreignis(e);
                // Stops at the first marked event, so each of the two kinds contributes at most
                // one strip.
                if (e->bDrucken) {
                    anhaengen(e);
                    return;
                }
            }
    };
    trace(QStringLiteral("ekgeMinHF:"));
    erstesMarkiertes(ekgeMinHF);
    trace(QStringLiteral("ekgeMaxHF:"));
    erstesMarkiertes(ekgeMaxHF);
    // 4. Manual events of neither group.
    trace(QStringLiteral("ekgeManuell-~GR~NS:"));
    // With both texts empty, all marked manual events are taken here.
    manuelle([&](const QString& b) { return !enthaelt(b, asGR) && !enthaelt(b, asNS); });

    // 5. Every other marked event: patient events apart, the rest in order.
    trace(QStringLiteral("PE und Rest (nur aktive)"));
    // Step 5 leaves out manual events altogether; otherwise those of the second group would land
    // among the rest, ahead of their place in step 6.
    std::unordered_set<const TEKGEreignis*> inManuell;
    if (manuell != nullptr)
        for (int i = 0; i < manuell->Count(); ++i)
            inManuell.insert(manuell->GetEKGEreignisse(i));
    TEKGEreignisList patienten, rest; // neither owns its events
    for (int i = 0; i < alle->Count(); ++i) {
        TEKGEreignis* e = alle->GetEKGEreignisse(i);
        if (e == nullptr || !e->bDrucken || imStreifen.count(e) || inManuell.count(e))
            continue;
        traceEreignis(e);
        // Set already here, although the event joins the strip list only after sorting.
        e->bStreifen = true;
        if (e->eaTyp == ekgePatEvent) {
            patienten.Add(e);
            trace(QStringLiteral("->P"));
        } else {
            rest.Add(e);
            trace(QStringLiteral("->R"));
        }
    }
    // Sorted before appending, because the strips placed earlier must keep their positions.
    rest.Sort(VergleicheEreignisManuellZuerst);
    trace(QStringLiteral("R->S:"));
    for (int i = 0; i < rest.Count(); ++i) {
        traceEreignis(rest.GetEKGEreignisse(i));
        anhaengen(rest.GetEKGEreignisse(i));
    }
    // 6. Manual events of the second group only.
    trace(QStringLiteral("ekgeManuell-NS~GR:"));
    manuelle([&](const QString& b) { return !enthaelt(b, asGR) && enthaelt(b, asNS); });
    // 7. Patient events.
    trace(QStringLiteral("ekgePatEvent:"));
    patienten.Sort(VergleicheEreignisManuellZuerst);
    for (int i = 0; i < patienten.Count(); ++i) {
        traceEreignis(patienten.GetEKGEreignisse(i));
        anhaengen(patienten.GetEKGEreignisse(i));
    }

    // 8. Strips printed twice: a copy directly after its event.
    int patientenKopien = 0;
    // Every text starts with an empty prefix, so without this test each strip would be doubled.
    if (!asKopiePrefix.isEmpty() && kopien != nullptr) {
        // Runs backwards so that an insertion shifts only entries already handled. With A, B, C
        // and a match on B and C, the list becomes A, B, C, C and then A, B, B, C, C. Going
        // forwards, the loop would meet each new copy, which has the same description, and copy it
        // again.
        for (int i = streifen->Count() - 1; i >= 0; --i) {
            const TEKGEreignis* e = streifen->GetEKGEreignisse(i);
            if (e == nullptr || !e->GetasBeschreibung().startsWith(asKopiePrefix))
                continue;
            auto* kopie = new TEKGEreignis(*e);
            kopie->bKopie = true;
            // The strip list holds the same pointer without owning it, so the copy stays valid
            // there until the next run frees it.
            kopien->Add(kopie); // owns it
            streifen->Insert(i + 1, kopie);
            if (e->eaTyp == ekgePatEvent)
                ++patientenKopien;
        }
    }
    // 9. The counts.
    nPatEventStreifen = patienten.Count() + patientenKopien;
    // The rest is whatever remains, copies included: ten strips with three patient events and one
    // copy of a patient event give 4 and 6.
    nRestStreifen = streifen->Count() - nPatEventStreifen;
}

} // namespace orv
