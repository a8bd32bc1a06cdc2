// The Holter record's event lists: one list per event kind plus the list of all events (kind 0), which
// owns the events.
#include "holter/edcLZEKG.h"

#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <cmath>

namespace orv {

namespace {

constexpr int kStrAIVR = 15448;

// The lists in the order they are built: kind, capacity (-1: that of the main beat list, -2: the
// recording's days × 500), comparator, whether capped at nMaxEreignisse, whether owning its events.
struct ListenArt {
    int kind;
    int kapazitaet;
    TEKGEreignisVergleich vergleich;
    bool begrenzt;
    bool besitzt;
};
constexpr int kHaupt = -1;
constexpr int kTage = -2;
// Only ekgeAlle and ekgeTCStreifen own their events; setting besitzt on a further row would make
// two lists free the same event. Only the four extreme-value lists are capped, and the capped ones
// need the release hook set in ErzeugeEreignisListe.
const ListenArt kListen[] = {
    {ekgeAlle, kHaupt, nullptr, false, true},
    {ekgeMinRR, 30, VergleicheEreignisDauerAuf, true, false},
    {ekgeMaxRR, 30, VergleicheEreignisDauerAb, true, false},
    {ekgeMinHF, 30, VergleicheEreignisHFAufStart, true, false},
    {ekgeMaxHF, 30, VergleicheEreignisHFAbStart, true, false},
    {ekgeTachykardie, kTage, VergleicheEreignisStart, false, false},
    {ekgeBradykardie, kTage, VergleicheEreignisStart, false, false},
    {ekgePause1, kTage, nullptr, false, false},
    {ekgePause2, kTage, nullptr, false, false},
    {ekgePause3, kTage, nullptr, false, false},
    {ekgeSSingle, kTage, nullptr, false, false},
    {ekgeSPaar, kTage, nullptr, false, false},
    {ekgeSRun, kTage, nullptr, false, false},
    {ekgeSTachHFMax, kTage, VergleicheEreignisHFAb, false, false},
    {ekgeSTachLMax, kTage, VergleicheEreignisDauerAb, false, false},
    {ekgeVSingle, kTage, nullptr, false, false},
    {ekgeVPaar, kTage, nullptr, false, false},
    {ekgeVRun, kTage, nullptr, false, false},
    {ekgeVTachHFMax, kTage, VergleicheEreignisHFAb, false, false},
    {ekgeVTachLMax, kTage, VergleicheEreignisDauerAb, false, false},
    {ekgeBigeminus, kTage, nullptr, false, false},
    {ekgeTrigeminus, kTage, nullptr, false, false},
    {ekgeQuadrigeminus, kTage, nullptr, false, false},
    {ekgeVerdachtVorhofFlimmernFlattern, kTage, nullptr, false, false},
    {ekgeVorhofFlimmernFlattern, kTage, nullptr, false, false},
    {ekgePatEvent, kTage, nullptr, false, false},
    {ekgeSchrittmacher, kTage, nullptr, false, false},
    {ekgeManuell, kTage, nullptr, false, false},
    {ekgeStreifen, kTage, nullptr, false, false},
    {ekgeTCStreifen, kTage, nullptr, false, true},
};
// A row added to or taken from the table has to be matched by this number.
static_assert(std::size(kListen) == 30);

} // namespace

// The result is null until ErzeugeEreignisListe has installed a set of lists, so callers check it
// before use.
TEKGEreignisList* TLangzeitEKG::EreignisListe(_TEKGEreignisArt kind) const {
    return ekgellEreignisse ? ekgellEreignisse->GetEKGEreignisListenByType(kind) : nullptr;
}

// Release hook of the capped lists, called with the event they drop. The delete at its end relies
// on Remove merely detaching the event.
void TLangzeitEKG::ereignisFreigeben(TEKGEreignis* event) {
    // A capped list dropped it: no other list may keep it.
    if (TEKGEreignisList* alle = EreignisListe(ekgeAlle))
        alle->Remove(event);
    // EreignisseAufListenVerteilen may have put the same pointer into the strip list, which would
    // otherwise keep a dangling entry.
    if (TEKGEreignisList* streifen = EreignisListe(ekgeStreifen))
        streifen->Remove(event);
    delete event;
}

// Builds the set in a local and installs it only when complete. The old set goes first, so if
// building throws, the record has no lists at all and EreignisListe returns null.
void TLangzeitEKG::ErzeugeEreignisListe() {
    ekgellEreignisse.reset();
    auto lists = std::make_unique<TEKGEreignisListList>();
    lists->bFreeItems = true;
    const int proTage = KapazitaetProTag(500);
    for (const ListenArt& a : kListen) {
        QString text;
        if (a.kind == ekgeVTachLMax && bLZEKGAIVR)
            text = LoadStr(kStrAIVR);
        auto list = std::make_unique<TEKGEreignisList>(_TEKGEreignisArt(a.kind), text);
        // Resolves the two negative codes: kHaupt becomes the beat list's capacity, or 0 when
        // there is no beat list, and kTage the per-day figure computed once above. Other values,
        // such as 30, are taken as they stand.
        list->SetCapacity(a.kapazitaet == kHaupt  ? (ekgklHauptKomplexe ? ekgklHauptKomplexe->Capacity() : 0)
                          : a.kapazitaet == kTage ? proTage
                                                  : a.kapazitaet);
        list->fnVergleich = a.vergleich;
        list->bFreeItems = a.besitzt;
        if (a.begrenzt) {
            // The hook captures this, so the lists must not outlive the record or be handed to
            // another one. It is in place before the cap is set, so no event can be dropped
            // without it.
            list->setReleaseHook([this](TEKGEreignis* e) { ereignisFreigeben(e); });
            list->SetnMaxEreignisse(nMaxEreignisse);
        }
        // The container takes over the raw pointer; its bFreeItems was set above for that.
        lists->AddEKGEreignisList(list.release());
    }
    ekgellEreignisse = std::move(lists);
}

// Replaces the lists by empty ones but first saves the manual events as copies. They do not come
// back by themselves: AddSavedManualEvents puts them into the new lists.
void TLangzeitEKG::ResetEreignisListen() {
    try {
        if (ekgellEreignisse) {
            if (TEKGEreignisList* manuell = EreignisListe(ekgeManuell)) {
                // Real copies are needed because the originals are destroyed together with the old
                // lists.
                auto kopien = std::make_unique<TEKGEreignisList>();
                kopien->bFreeItems = true;
                kopien->SetCapacity(manuell->Capacity());
                for (int i = 0; i < manuell->Count(); ++i)
                    kopien->Add(new TEKGEreignis(*manuell->GetEKGEreignisse(i)));
                // The backup is replaced whenever a manual list exists, so AddSavedManualEvents
                // has to run before the next reset for the events to carry over.
                ekgelManuellGesichert = std::move(kopien);
            }
            ekgellEreignisse.reset();
        }
        ErzeugeEreignisListe();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

// Puts the saved events into the manual and the all-events list. The backup stays filled, so a
// second call on the same lists would add the events again.
void TLangzeitEKG::AddSavedManualEvents() {
    if (!ekgellEreignisse)
        return;
    if (!ekgelManuellGesichert) {
        ekgelManuellGesichert = std::make_unique<TEKGEreignisList>();
        ekgelManuellGesichert->bFreeItems = true;
    }
    TEKGEreignisList* manuell = EreignisListe(ekgeManuell);
    TEKGEreignisList* alle = EreignisListe(ekgeAlle);
    if (!manuell || !alle)
        return;
    for (int i = 0; i < ekgelManuellGesichert->Count(); ++i) {
        // The backup list frees its own objects, so the record's lists get a fresh copy instead of
        // sharing the pointer.
        auto* kopie = new TEKGEreignis(*ekgelManuellGesichert->GetEKGEreignisse(i));
        manuell->Add(kopie);
        alle->Add(kopie); // the all-events list owns it
    }
}

// Rebuilds the lists by kind from the all-events list, using eaTyp of the event, then sorts them
// with the comparators used for display and reports.
void TLangzeitEKG::EreignisseAufListenVerteilen() {
    TEKGEreignisList* alle = EreignisListe(ekgeAlle);
    if (!alle)
        return;
    TEKGEreignisList* streifen = EreignisListe(ekgeStreifen);
    // A capped list may drop (and destroy) an event distributed before, or the one just added: work
    // on a copy of the entries and hand the strip list only what is still there.
    std::vector<TEKGEreignis*> events;
    events.reserve(size_t(alle->Count()));
    for (int i = 0; i < alle->Count(); ++i)
        events.push_back(alle->GetEKGEreignisse(i));
    TEKGEreignis* dropped = nullptr;
    for (TEKGEreignis* e : events) {
        // An event of kind ekgeAlle has no list of its own; null keeps it from being added once
        // more to the list it came from.
        TEKGEreignisList* art = e->eaTyp == ekgeAlle ? nullptr : EreignisListe(e->eaTyp);
        // Strip events are held back here because the flags further down decide whether they enter
        // the strip list.
        if (art != nullptr && art != streifen) {
            art->AddEKGEreignis(e);
            if (art->IndexOf(e) < 0)
                dropped = e; // destroyed by the list's release
        }
        // The address is only compared, not followed: the object is gone, and reading bDrucken
        // below would touch freed memory.
        if (dropped == e)
            continue;
        if (e->bDrucken && e->bStreifen && streifen != nullptr)
            streifen->AddEKGEreignis(e);
    }
    // Storing the comparator as well as sorting by it replaces the one from kListen; tachycardia,
    // for example, changes from VergleicheEreignisStart to VergleicheEreignisHFAbStart.
    auto sortiere = [this](_TEKGEreignisArt kind, TEKGEreignisVergleich v) {
        if (TEKGEreignisList* l = EreignisListe(kind)) {
            l->fnVergleich = v;
            l->Sort(v);
        }
    };
    sortiere(ekgeStreifen, VergleicheEreignisBetragStart);
    for (auto k : {ekgePause1, ekgePause2, ekgePause3})
        sortiere(k, VergleicheEreignisDauerAb);
    for (auto k : {ekgeVerdachtVorhofFlimmernFlattern, ekgeVorhofFlimmernFlattern})
        sortiere(k, VergleicheEreignisBetragStart);
    sortiere(ekgeSTachHFMax, VergleicheEreignisHFAbStart);
    sortiere(ekgeSTachLMax, VergleicheEreignisDauerAb);
    sortiere(ekgeVTachHFMax, VergleicheEreignisHFAbStart);
    sortiere(ekgeVTachLMax, VergleicheEreignisDauerAb);
    sortiere(ekgeTachykardie, VergleicheEreignisHFAbStart);
    sortiere(ekgeBradykardie, VergleicheEreignisHFAufStart);
}

namespace {

// Takes the event out of every list of the record; the caller destroys it.
void ausAllenListen(TEKGEreignisListList* lists, TEKGEreignis* e) {
    if (!lists)
        return;
    // One list may hold the pointer more than once, so Remove is repeated until it returns a
    // negative index.
    for (int i = 0; i < lists->Count(); ++i)
        if (TEKGEreignisList* l = lists->GetEKGEreignisListenByIndex(i))
            while (l->Remove(e) >= 0) {
            }
}

// Destroys the events of the given kinds whose span contains beat k, both ends included: an event
// from 100 to 105 goes for k = 105 but stays for k = 106.
void gruppeLoeschen(TLangzeitEKG& r, std::initializer_list<_TEKGEreignisArt> kinds, int k) {
    for (_TEKGEreignisArt kind : kinds) {
        TEKGEreignisList* l = r.EreignisListe(kind);
        if (!l)
            continue;
        for (int i = l->Count() - 1; i >= 0; --i) {
            // Removing an event can take out several entries at once, which may leave i beyond the
            // new end.
            if (i >= l->Count())
                continue;
            TEKGEreignis* e = l->GetEKGEreignisse(i);
            if (e == nullptr || e->nStart > k || k > e->nEnde)
                continue;
            ausAllenListen(r.ekgellEreignisse.get(), e);
            delete e; // in no list any more
        }
    }
}

} // namespace

// Empties the list and destroys its events; a null list counts as done. If an exception ends the
// loop, the events handled so far stay deleted and the result is false.
bool TLangzeitEKG::EreignisListeLoeschen(TEKGEreignisList* list) {
    if (list == nullptr)
        return true;
    try {
        for (int i = list->Count() - 1; i >= 0; --i) {
            if (i >= list->Count())
                continue;
            TEKGEreignis* e = list->GetEKGEreignisse(i);
            // The pointer was read before this, since the entry is gone afterwards and the event
            // still has to be found in the other lists.
            list->Delete(i);
            // Out of the all-events and strip lists, and out of any other list that still refers to it.
            ausAllenListen(ekgellEreignisse.get(), e);
            delete e;
        }
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

// A fast run is stored as separate events in the run, rate and length lists, so each of these
// kinds is searched. Single beats (ekgeVSingle) are left alone.
void TLangzeitEKG::VEreignisLoeschen(int k) {
    gruppeLoeschen(*this,
                   {ekgeVPaar, ekgeVRun, ekgeVTachHFMax, ekgeVTachLMax, ekgeBigeminus, ekgeTrigeminus,
                    ekgeQuadrigeminus},
                   k);
}

// The bigeminy, trigeminy and quadrigeminy kinds are missing here because their patterns are built
// from V beats.
void TLangzeitEKG::SEreignisLoeschen(int k) {
    gruppeLoeschen(*this, {ekgeSPaar, ekgeSRun, ekgeSTachHFMax, ekgeSTachLMax}, k);
}

} // namespace orv
