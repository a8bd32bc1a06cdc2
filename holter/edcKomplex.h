#pragma once

#include "holter/PointerList.h"

#include <QString>
#include <QtGlobal>

#include <array>

class QIODevice;

namespace orv {

// Beat category, the address of templates and special-complex lists.
enum _TKategorie : int { katN = 0, katS = 1, katV = 2, katU = 3, katA = 4, katP = 5 };

// Class letter of a category ("U" for a value outside 0 .. 5) and category of a letter (3 for any
// letter other than N, S, V, A, P).
char Kat2Class(_TKategorie kategorie);
_TKategorie Class2Kat(char klasse);

// Class letter of a detector type code: 0 "A", 1 "N", 2 "S", 5 "V", 12 "P", 13 "U"; 0 for the codes
// without a letter and outside the table of 14.
char classLetterOfType(int byTyp);

// One heart beat of a long-term ECG. The stored block is 52 bytes, packed, little-endian; a beat of
// the outside analysis (bErweitert) is written behind the marker int32 -1 and followed by 20 bytes of
// its own values.
class TEKGKomplex {
public:
    static constexpr int kBlockBytes = 52;
    static constexpr int kExtensionBytes = 20;
    static constexpr qint32 kExtendedMarker = -1;

    TEKGKomplex();
    // The int16 values in this order: nBegin, nEnd (the other way round than in the block), nOnset,
    // nOffset, nIsoLevel, five always-0 values, nSTLevel, eight always-0 values.
    TEKGKomplex(qint32 nPos, quint8 byTyp, char cKlasse, quint16 nTemplate, quint8 byQuelle, qint32 nRR,
                qint16 nBegin, qint16 nEnd, qint16 nOnset, qint16 nOffset, qint16 nIsoLevel, qint16 n0a,
                qint16 n0b, qint16 n0c, qint16 n0d, qint16 n0e, qint16 nSTLevel, qint16 n1a, qint16 n1b,
                qint16 n1c, qint16 n1d, qint16 n1e, qint16 n1f, qint16 n1g, qint16 n1h, bool bRepraesentant);
    // A beat of the outside analysis: placed at nOffsetSamples + nZeitMS / 5 (5 ms per sample), class
    // fields from the HES beat code. The text and the two trailing values do not affect the beat.
    TEKGKomplex(const QString& asText, quint32 nZeitMS, qint16 nHESTyp,
                const std::array<qint16, 7>& nHESWerte, bool bErweitert, int nOffsetSamples, int nFrei1,
                int nFrei2);
    virtual ~TEKGKomplex() = default;

    virtual bool Write(QIODevice* stream) const;
    virtual bool Read(QIODevice* stream);

    int GetnBeginAbs() const;
    int GetnOnsetAbs() const;
    int GetnOffsetAbs() const;
    int GetnEndAbs() const;

    // Whether the beat goes out in the extended form. A plain beat at position -1 would read back as the
    // marker of an extended one and throw every later record of its list out of line; it is written
    // extended (its stored fields unchanged, the outside part zero).
    bool writtenExtended() const { return bErweitert || nPos == kExtendedMarker; }
    // Bytes of this beat's record: 52, or 76 in the extended form.
    int streamBytes() const { return writtenExtended() ? 4 + kBlockBytes + kExtensionBytes : kBlockBytes; }
    // The record into out (streamBytes() long); used by the list writer.
    void encode(char* out) const;

    // The stored block, in block order.
    qint32 nPos = -1;
    quint8 byTyp = 0;
    char cKlasse = 'U';
    quint16 nTemplate = 0;
    quint8 byQuelle = 0;
    qint32 nRR = 0;
    qint16 nEnd = 0;
    qint16 nBegin = 0;
    qint16 nOnset = 0;
    qint16 nOffset = 0;
    qint16 nIsoLevel = 0;
    std::array<qint16, 5> nUnused1{}; // always 0; kept as read so a beat is rewritten byte for byte
    qint16 nSTLevel = 0;
    std::array<qint16, 8> nUnused2{}; // always 0, as above
    bool bRepraesentant = false;

    // Outside the block.
    bool bErweitert = false;
    quint32 nZeitMS = 0;
    qint16 nHESTyp = 0;
    std::array<qint16, 7> nHESWerte{};
    bool bVorzeitig = false;
    bool bMarkiert = false;

private:
    void encodeBlock(char* out) const;
    void decodeBlock(const char* in);
};

// Sort callbacks for beat lists: null before every beat.
// By nPos ascending.
int VergleicheKomplexPos(const TEKGKomplex* a, const TEKGKomplex* b);
// By nZeitMS (unsigned) ascending, equal times by nPos ascending.
int VergleicheKomplexZeitPos(const TEKGKomplex* a, const TEKGKomplex* b);

// A list of beats in ascending position. It frees its beats only in its destructor and only with
// bFreeItems set (the main beat list owns them; special, template and pause lists refer to them).
class TEKGKomplexList : public PointerList<TEKGKomplex> {
public:
    TEKGKomplexList() = default;
    explicit TEKGKomplexList(const QString& name) : asName(name) {}
    ~TEKGKomplexList() override;

    // Beat i, null outside the list.
    TEKGKomplex* GetEKGKomplexe(int i) const { return Items(i); }

    // Frees every beat, last first, and puts null into its slot; Count stays.
    virtual void FreeItems();
    // Inserts the beat at its place in position order (after beats of equal position); a representative
    // beat becomes the list's representative at its new index. Null is ignored.
    virtual void AddEKGKomplex(TEKGKomplex* beat);
    // int32 count, then every beat in index order.
    virtual bool Write(QIODevice* stream) const;
    // Appends the stored beats in stored order, unsorted; nRepraesentant is not touched. False for a
    // count the stream cannot hold or a record cut short; the beats read before stay.
    virtual bool Read(QIODevice* stream);
    // Index of the last beat i in nVon .. nBis - 1 with nPos(i) <= nPos <= nPos(i + 1), or -1.
    virtual int FindeNaechstenKomplex(int nPos, int nVon, int nBis) const;
    // First index whose key (0: nPos, 1: begin, 2: end) is not below nPos, but never beyond Count - 2;
    // 0 on an empty list.
    virtual int FindeKomplexAnPos(int nPos, int nModus, int nUnbenutzt = 0) const;

    int GetnRepraesentant() const { return nRepraesentant; }
    void SetnRepraesentant(int n);
    TEKGKomplex* GetekgkRepraesentant() const { return Items(nRepraesentant); }

    int GetnAktKomplex() const { return nAktKomplex; }
    void SetnAktKomplex(int n);
    int GetnStartKomplex() const { return nStartKomplex; }
    void SetnStartKomplex(int n);
    int GetnEndeKomplex() const { return nEndeKomplex; }
    void SetnEndeKomplex(int n);
    int GetnStatus() const { return nStatus; }
    void SetnStatus(int n) { nStatus = n; }

    bool bFreeItems = false;
    QString asName;

private:
    qint32 nRepraesentant = 0;
    qint32 nStatus = 0;
    qint32 nAktKomplex = 0;
    qint32 nStartKomplex = 0;
    qint32 nEndeKomplex = 0;
};

// The template table: beat lists addressed by row and column as row * 55 + column.
class TEKGKomplexListList : public PointerList<TEKGKomplexList> {
public:
    static constexpr int kSpalten = 55;

    TEKGKomplexListList() = default;
    ~TEKGKomplexListList() override;

    TEKGKomplexList* GetEKGKomplexListen(int row, int column) const;
    void SetEKGKomplexListen(int row, int column, TEKGKomplexList* list);
    TEKGKomplex* GetEKGKomplexe(int row, int column, int index) const;

    // Destroys every list, last first, and puts null into its slot.
    virtual void FreeItems();

    bool bFreeItems = false;

private:
    static qint64 slot(int row, int column) { return qint64(row) * kSpalten + column; }
};

} // namespace orv
