#pragma once

#include "holter/PointerList.h"
#include "holter/SuperSet.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class QIODevice;

namespace orv {

// Kinds of Holter events, stored as int16. The display name of kind k is string 15200 + k.
enum _TEKGEreignisArt : qint16 {
    ekgeAlle = 0,
    ekgeMinRR = 1,
    ekgeMaxRR = 2,
    ekgeMinHF = 3,
    ekgeMaxHF = 4,
    ekgeTachykardie = 5,
    ekgeBradykardie = 6,
    ekgePause1 = 7,
    ekgePause2 = 8,
    ekgePause3 = 9,
    ekgeSSingle = 10,
    ekgeSPaar = 11,
    ekgeSRun = 12,
    ekgeSTachHFMax = 13,
    ekgeSTachLMax = 14,
    ekgeVSingle = 15,
    ekgeVPaar = 16,
    ekgeVRun = 17,
    ekgeVTachHFMax = 18,
    ekgeVTachLMax = 19,
    ekgeBigeminus = 20,
    ekgeTrigeminus = 21,
    ekgeQuadrigeminus = 22,
    ekgeVerdachtVorhofFlimmernFlattern = 23,
    ekgeVorhofFlimmernFlattern = 24,
    ekgePatEvent = 96,
    ekgeSchrittmacher = 97,
    ekgeManuell = 98,
    ekgeStreifen = 99,
    ekgeTCStreifen = 254,
};

template <> struct SuperSetElementName<_TEKGEreignisArt> {
    static constexpr const char* value = "_TEKGEreignisArt";
};

// The set of event kinds chosen for analysis, strips and settings; its 32 bytes are file format.
using TEKGEreignisArten = SuperSet<_TEKGEreignisArt, 1, 255>;

// String number of the first kind's display name.
inline constexpr int kEreignisArtStringBase = 15200;
// Display name of an event kind.
QString ereignisArtName(int kind);

// One finding of the analysis: a run, a pause, the slowest or fastest rate, a patient or pacemaker
// event, a strip. Stream: kind int32, four flag bytes, int32 n and n text bytes ending in a 0 byte
// (n = length + 1, 1 .. 256), nAnzahl, nHF, nStart, nEnde, nDauer.
class TEKGEreignis {
public:
    static constexpr int kMaxTextBytes = 256; // the terminating 0 byte included

    TEKGEreignis() = default;
    TEKGEreignis(_TEKGEreignisArt eaTyp, const QString& asText, qint32 nStart, qint32 nEnde, qint32 nAnzahl,
                 qint32 nHF, qint32 nDauer, bool bAuto, bool bDrucken, quint8 byReserve);
    // Default values, then Assign (the copy is no strip copy: bKopie stays false).
    TEKGEreignis(const TEKGEreignis& other);
    explicit TEKGEreignis(const TEKGEreignis* source);
    TEKGEreignis& operator=(const TEKGEreignis&) = delete;
    virtual ~TEKGEreignis() = default;

    virtual bool Write(QIODevice* stream) const;
    // False for a record cut short or a stored text length outside 1 .. 256; the event is then unchanged.
    virtual bool Read(QIODevice* stream);
    // Copies kind, text, the five numbers and the four flag bytes; null changes nothing.
    virtual void Assign(const TEKGEreignis* source);

    // The own text, or the kind's display name when it is empty.
    QString GetasBeschreibung() const;
    // Event code of the outside HES analysis: 23 -> 50, 24 -> 51, every other kind -1.
    static int GetHESEreignisCode(_TEKGEreignisArt kind);

    _TEKGEreignisArt eaTyp = _TEKGEreignisArt(-1);
    QString asText;
    qint32 nStart = -1;
    qint32 nEnde = -1;
    qint32 nAnzahl = -1;
    qint32 nHF = -1;
    qint32 nDauer = 0;
    bool bAuto = false;
    bool bDrucken = false;
    quint8 byReserve = 0;
    bool bStreifen = false;
    bool bKopie = false; // not stored
};

// Sort callbacks of event lists (result -1, 0 or 1).
using TEKGEreignisVergleich = int (*)(const TEKGEreignis*, const TEKGEreignis*);
int VergleicheEreignisBetragStart(const TEKGEreignis* a, const TEKGEreignis* b);
int VergleicheEreignisManuellZuerst(const TEKGEreignis* a, const TEKGEreignis* b);
int VergleicheEreignisStart(const TEKGEreignis* a, const TEKGEreignis* b);
int VergleicheEreignisHFAb(const TEKGEreignis* a, const TEKGEreignis* b);
int VergleicheEreignisDauerAuf(const TEKGEreignis* a, const TEKGEreignis* b);
int VergleicheEreignisDauerAb(const TEKGEreignis* a, const TEKGEreignis* b);
int VergleicheEreignisHFAufStart(const TEKGEreignis* a, const TEKGEreignis* b);
int VergleicheEreignisHFAbStart(const TEKGEreignis* a, const TEKGEreignis* b);

// Events of one kind, sorted by fnVergleich when set and capped at nMaxEreignisse when above 0.
// The list frees its events only in its destructor and only with bFreeItems set; a capped list
// releases the events it drops (see setReleaseHook).
class TEKGEreignisList : public PointerList<TEKGEreignis> {
public:
    // Receives an event a capped list dropped; the list no longer holds it.
    using ReleaseHook = std::function<void(TEKGEreignis*)>;

    TEKGEreignisList() = default;
    TEKGEreignisList(_TEKGEreignisArt eaTyp, const QString& asText);
    ~TEKGEreignisList() override;

    QString GetasBeschreibung() const;

    TEKGEreignis* GetEKGEreignisse(int i) const { return Items(i); }
    void SetEKGEreignisse(int i, TEKGEreignis* event);

    // Destroys every event, last first, and empties the list.
    virtual void FreeItems();
    // int32 kind, n and text as in the event record, nMaxEreignisse, count, then every event.
    virtual bool Write(QIODevice* stream) const;
    // Appends the stored events unsorted, takes kind, text and maximum (without Shrink). False for a
    // damaged header or count, or an event cut short; the events read before stay.
    virtual bool Read(QIODevice* stream);
    // With fnVergleich: inserted where a stable sort of the whole list would put it (after events of equal
    // key); without: appended. Then Shrink. Null is ignored.
    virtual void AddEKGEreignis(TEKGEreignis* event);

    int GetnMaxEreignisse() const { return nMaxEreignisse; }
    void SetnMaxEreignisse(int n);
    // Drops every event beyond nMaxEreignisse (when above 0), last first.
    void Shrink();

    int GetAutoEreignisseCount() const;
    int GetManEreignisseCount() const;

    // A dropped event goes to the hook; without one the list destroys it. The owner of the events sets it
    // when other lists may still hold them.
    void setReleaseHook(ReleaseHook hook) { releaseHook_ = std::move(hook); }

    bool bFreeItems = false;
    _TEKGEreignisArt eaTyp = _TEKGEreignisArt(-1);
    QString asText;
    TEKGEreignisVergleich fnVergleich = nullptr; // not stored

private:
    qint32 nMaxEreignisse = 0;
    ReleaseHook releaseHook_;
};

// One event list per kind, each under its description (the three pause kinds share "Pause"); a string
// list with case-insensitive look-up.
class TEKGEreignisListList {
public:
    TEKGEreignisListList() = default;
    virtual ~TEKGEreignisListList();
    TEKGEreignisListList(const TEKGEreignisListList&) = delete;
    TEKGEreignisListList& operator=(const TEKGEreignisListList&) = delete;

    int Count() const { return int(entries_.size()); }
    QString Strings(int i) const;

    // Appends the list under its GetasBeschreibung; null is ignored.
    void AddEKGEreignisList(TEKGEreignisList* list);
    // First entry whose text equals text without regard to case.
    int IndexOf(const QString& text) const;
    TEKGEreignisList* GetEKGEreignisListen(const QString& text) const;
    TEKGEreignis* GetEKGEreignisse(const QString& text, int index) const;
    void SetEKGEreignisListen(const QString& text, TEKGEreignisList* list);
    TEKGEreignisList* GetEKGEreignisListenByIndex(int i) const;
    void SetEKGEreignisListenByIndex(int i, TEKGEreignisList* list);
    TEKGEreignisList* GetEKGEreignisListenByType(_TEKGEreignisArt kind) const;
    // Removes entry i (the list is not destroyed).
    void Delete(int i);

    // Destroys every list, last first, and removes its entry.
    virtual void FreeItems();
    virtual bool Write(QIODevice* stream) const;
    // Appends the stored lists; false for a damaged count or list, the lists read before stay.
    virtual bool Read(QIODevice* stream);

    bool bFreeItems = false;

private:
    struct Entry {
        QString text;
        TEKGEreignisList* list = nullptr;
    };
    std::vector<Entry> entries_;
};

} // namespace orv
