#pragma once

#include "holter/PointerList.h"

#include <QtGlobal>

#include <unordered_set>

class QIODevice;

namespace orv {

class TEKGKomplex;
class TEKGKomplexList;
class TEKGEreignisList;

// One pacemaker spike the recorder detected, and the beat it triggered once searched.
class TPacerSpike {
public:
    explicit TPacerSpike(int nPlausInt);
    TPacerSpike(int nPlausInt, int nSpikePos);
    virtual ~TPacerSpike() = default;

    // The int32 position only.
    virtual bool Write(QIODevice* stream) const;
    virtual bool Read(QIODevice* stream);

    // From beat nVon on, the first beat (with a predecessor) not before the spike; it is the triggered
    // beat when at most nPlausInt samples after the spike. Returns its index, or -1.
    int FindKomplex(const TEKGKomplexList* list, int nVon);
    // Forgets the beat found (both beats null, index -1), as a search that found none leaves it.
    void forgetBeat();

    qint32 nSpikePos = 0;
    qint32 nPlausInt = 0;
    TEKGKomplex* ekgkKomplex = nullptr;
    TEKGKomplex* ekgkVorgaenger = nullptr;
    qint32 nKomplexIndex = -1;
};

// The spikes of a recording in ascending position; stream: int32 count, then the int32 positions.
// The plausibility window comes from the setting "nPlausIntPSRMS" (default 200 ms).
class TPacerSpikeList : public PointerList<TPacerSpike> {
public:
    explicit TPacerSpikeList(int nAbtastRate);
    ~TPacerSpikeList() override;

    int GetnAbtastRate() const { return nAbtastRate; }
    void SetnAbtastRate(int rate);
    int GetnPlausIntPSRMS() const { return nPlausIntPSRMS; }
    void SetnPlausIntPSRMS(int ms);
    int GetnPlausIntSamples() const { return nPlausIntSamples; }

    TPacerSpike* GetPacerSpikes(int i) const { return Items(i); }
    void SetPacerSpikes(int i, TPacerSpike* spike);

    // Destroys every spike, last first, and puts null into its slot.
    void FreeItems();

    virtual bool Write(QIODevice* stream) const;
    // Appends the stored spikes; false for a count the stream cannot hold or a position cut short.
    virtual bool Read(QIODevice* stream);
    // Searches each spike's beat, each search going on from the last match.
    virtual bool FindKomplexe(const TEKGKomplexList* list);
    // Before beats are freed: every spike whose beat or predecessor is one of them forgets its beat, so
    // no spike is left pointing at freed memory. forgetAllBeats is for a beat list freed as a whole.
    void forgetBeat(const TEKGKomplex* beat);
    void forgetBeats(const std::unordered_set<const TEKGKomplex*>& beats);
    void forgetAllBeats();
    // One pacemaker event (kind 97) per spike, appended unsorted to both lists.
    virtual bool PSL2Event(TEKGEreignisList* a, TEKGEreignisList* b) const;

    bool bFreeItems = false;

private:
    void recomputeWindow();

    qint32 nAbtastRate = 0;
    qint32 nPlausIntPSRMS = 0;
    qint32 nPlausIntSamples = 0;
};

} // namespace orv
