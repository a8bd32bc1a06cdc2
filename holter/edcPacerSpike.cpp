/*
 * Ties pacemaker spikes to the beats that follow them and turns spikes into events. Spike
 * positions come from a stream, and each spike takes over the list's plausibility window in
 * samples when it is read, so the sampling rate has to be set before that. A search then links a
 * spike to a beat and its predecessor through plain pointers that own nothing. Whoever frees a
 * beat must therefore make the spikes forget it first.
 */
#include "holter/edcPacerSpike.h"

#include "holter/edcEreignis.h"
#include "holter/edcKomplex.h"
#include "holter/StreamSupport.h"
#include "platform/Registry.h"

#include <QIODevice>

#include <algorithm>
#include <exception>
#include <memory>

namespace orv {

namespace {
const QString kBasisKey = QStringLiteral("\\SOFTWARE\\Orvelle\\Ravenn24\\Einstellungen\\Basis");
const QString kPlausIntValue = QStringLiteral("nPlausIntPSRMS");
constexpr int kDefaultPlausIntMS = 200;
} // namespace

// ---------------------------------------------------------------------------------------------
// TPacerSpike

TPacerSpike::TPacerSpike(int nPlausInt_) : nPlausInt(nPlausInt_) {}

// Both arguments are ints, so swapping them would compile unnoticed: the window comes first, then
// the position.
TPacerSpike::TPacerSpike(int nPlausInt_, int nSpikePos_) : nSpikePos(nSpikePos_), nPlausInt(nPlausInt_) {}

// Four bytes per spike: the position alone is stored. Beat links have to be searched again after
// reading.
bool TPacerSpike::Write(QIODevice* stream) const {
    if (!stream)
        return false;
    try {
        BinaryWriter(stream).writeInt32(nSpikePos);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TPacerSpike::Read(QIODevice* stream) {
    if (!stream)
        return false;
    try {
        nSpikePos = BinaryReader(stream).readInt32();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The three members are cleared together, so a spike has either a complete link or none.
void TPacerSpike::forgetBeat() {
    ekgkKomplex = nullptr;
    ekgkVorgaenger = nullptr;
    nKomplexIndex = -1;
}

// Returns the index of the linked beat or -1. The old link is dropped first, even when there is no
// list or nVon lies past its end.
int TPacerSpike::FindKomplex(const TEKGKomplexList* list, int nVon) {
    forgetBeat();
    if (!list || nVon > list->Count() - 1)
        return -1;
    // Index 0 never qualifies (it has no predecessor), so the search starts at 1 at the earliest.
    for (int i = std::max(nVon, 1); i < list->Count(); ++i) {
        TEKGKomplex* beat = list->GetEKGKomplexe(i);
        TEKGKomplex* before = list->GetEKGKomplexe(i - 1);
        if (!beat || !before || beat->nPos < nSpikePos)
            continue;
        // The first usable beat at or after the spike decides, as later ones in a position-ordered
        // list are no nearer. With a spike at 1000 and a window of 25, a beat at 1020 is linked;
        // if it lies at 1030, the search ends without a link. The 64-bit difference cannot
        // overflow.
        if (qint64(beat->nPos) - nSpikePos <= nPlausInt) {
            ekgkKomplex = beat;
            ekgkVorgaenger = before;
            nKomplexIndex = i;
        }
        break;
    }
    return nKomplexIndex;
}

// ---------------------------------------------------------------------------------------------
// TPacerSpikeList

TPacerSpikeList::TPacerSpikeList(int nAbtastRate_) : nAbtastRate(nAbtastRate_) {
    // A store that cannot be opened or read leaves the window 0, as the key that cannot be opened does.
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(kBasisKey, true)) {
            if (reg.valueExists(kPlausIntValue)) {
                nPlausIntPSRMS = reg.readInteger(kPlausIntValue);
            } else {
                nPlausIntPSRMS = kDefaultPlausIntMS;
                reg.writeInteger(kPlausIntValue, kDefaultPlausIntMS);
            }
        }
    } catch (const std::exception&) {
    }
    // Outside the try block, so the window in samples is computed even when reading the settings
    // raised.
    recomputeWindow();
}

TPacerSpikeList::~TPacerSpikeList() {
    if (bFreeItems)
        FreeItems();
}

void TPacerSpikeList::recomputeWindow() {
    // Rounds down: 200 ms at a rate of 128 gives 25 samples. The product is formed in 64 bits so
    // that it cannot overflow.
    nPlausIntSamples = qint32(qint64(nAbtastRate) * nPlausIntPSRMS / 1000);
}

// Spikes already in the list keep the window they were created with; the new one reaches those
// read afterwards.
void TPacerSpikeList::SetnAbtastRate(int rate) {
    nAbtastRate = rate;
    recomputeWindow();
}

void TPacerSpikeList::SetnPlausIntPSRMS(int ms) {
    nPlausIntPSRMS = ms;
    recomputeWindow();
}

void TPacerSpikeList::SetPacerSpikes(int i, TPacerSpike* spike) {
    if (i >= 0 && i < Count())
        Put(i, spike);
}

// The slots stay in the list as null, so Count() does not change, a second call does no harm, and
// the loops over the entries have to test for null.
void TPacerSpikeList::FreeItems() {
    auto& items = entries();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        delete *it;
        *it = nullptr;
    }
}

bool TPacerSpikeList::Write(QIODevice* stream) const {
    if (!stream)
        return false;
    try {
        BinaryWriter out(stream);
        out.writeInt32(Count());
        // A null entry makes the whole write fail, because the count is already in the stream and
        // skipping the entry would leave it too high.
        for (const TPacerSpike* spike : entries())
            if (!spike || !spike->Write(stream))
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Appends to whatever the list holds. After a failure partway, the spikes read so far remain in
// it.
bool TPacerSpikeList::Read(QIODevice* stream) {
    if (!stream)
        return false;
    try {
        BinaryReader in(stream);
        const qint32 n = in.readInt32();
        // The 4 is the stored size of one spike and must follow TPacerSpike::Write.
        if (!holterstream::countFits(in, n, 4))
            return false;
        SetCapacity(Count() + holterstream::reservationFor(in, n, 4));
        for (qint32 i = 0; i < n; ++i) {
            auto spike = std::make_unique<TPacerSpike>(nPlausIntSamples);
            if (!spike->Read(stream))
                return false;
            Add(spike.release());
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TPacerSpikeList::FindKomplexe(const TEKGKomplexList* list) {
    if (!list)
        return false;
    int s = 0;
    for (TPacerSpike* spike : entries()) {
        if (!spike)
            continue;
        const int r = spike->FindKomplex(list, s);
        // The next search starts at the beat just found, not behind it, since two spikes may share
        // a beat: spikes at 1000 and 1015 both link to one at 1020. This needs the spikes in
        // position order. A miss returns -1 and leaves the start where it was.
        if (r >= s)
            s = r;
    }
    return true;
}

void TPacerSpikeList::forgetBeat(const TEKGKomplex* beat) {
    if (!beat)
        return;
    // The predecessor counts too, as either pointer would dangle once the beat is freed.
    for (TPacerSpike* spike : entries())
        if (spike && (spike->ekgkKomplex == beat || spike->ekgkVorgaenger == beat))
            spike->forgetBeat();
}

void TPacerSpikeList::forgetBeats(const std::unordered_set<const TEKGKomplex*>& beats) {
    if (beats.empty())
        return;
    // The pointers are looked up and not followed, and one pass over the spikes serves any number
    // of beats.
    for (TPacerSpike* spike : entries())
        if (spike && (beats.count(spike->ekgkKomplex) > 0 || beats.count(spike->ekgkVorgaenger) > 0))
            spike->forgetBeat();
}

void TPacerSpikeList::forgetAllBeats() {
    for (TPacerSpike* spike : entries())
        if (spike)
            spike->forgetBeat();
}

bool TPacerSpikeList::PSL2Event(TEKGEreignisList* a, TEKGEreignisList* b) const {
    if (!a || !b)
        return false;
    for (const TPacerSpike* spike : entries()) {
        if (!spike)
            continue;
        // Negative start and end are sample positions: the event covers the 5 samples from the spike on.
        auto* event =
            new TEKGEreignis(ekgeSchrittmacher, QString(), holterstream::negated(spike->nSpikePos),
                             holterstream::negated(qint64(spike->nSpikePos) + 5), 5, -1, -1, true, false, 0);
        // Both lists receive the same event object, so no more than one of them may free it.
        a->Add(event);
        b->Add(event);
    }
    return true;
}

} // namespace orv
