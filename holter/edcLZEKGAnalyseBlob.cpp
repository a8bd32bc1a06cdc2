// The analysis blob of the Holter record: the header images of versions 4 to 8, the writer that lays the
// sections out behind the header, and the readers that bring them back or rebuild what is missing.
#include "holter/edcLZEKG.h"

#include "platform/BinaryStream.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QBuffer>
#include <QFileDevice>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace orv {

// The statistics records and header images are stored as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr int kStrEreignisse = 15319;
constexpr int kStrStatistik = 15320;
constexpr int kStrHRV = 15321;
constexpr int kStrStatistikAlt = 15402;
constexpr int kStrHRVAlt = 15406;

constexpr char kKennung[4] = {'R', 'V', '2', '4'};
constexpr qint32 kStatistikVersion = 6;
constexpr qint32 kEreignisVersion = 1;
constexpr qint32 kTCEStatistikVersion = 1;
// Tag, version, count and interval in front of the statistics records.
constexpr qint64 kStatistikKopf = 16;
// The offset of a section that is not stored.
constexpr qint32 kAbwesend = -1;

int headerGroesse(int version) {
    return version >= 7 ? 208 : version >= 5 ? 200 : 192;
}

bool kennungRV24(const char* at) {
    return std::memcmp(at, kKennung, 4) == 0;
}

// Header sizes and versions this reader knows.
bool kopfGroesseBekannt(qint32 groesse, qint32 version) {
    return (groesse == 192 && version == 4) || (groesse == 200 && (version == 5 || version == 6)) ||
           (groesse == 208 && (version == 7 || version == 8));
}

// Goes to a stored section only when the section's first `mindestens` bytes lie inside the blob: a
// seek behind the end of a memory-held blob would pad it with zeros up to there, so a damaged offset
// could make the read allocate gigabytes.
bool zumAbschnitt(QIODevice* s, qint64 offset, qint64 mindestens) {
    return s != nullptr && !s->isSequential() && offset >= 0 && offset <= s->size() - mindestens &&
           s->seek(offset);
}

// Whether the section at the offset starts with the tag and, when given, the version this reader
// knows: then a section that cannot be read is damaged, not of another structure. The position is
// left where it was.
bool kopfBekannt(QIODevice* s, qint64 offset, const QByteArray& folgt = {}) {
    const qint64 vorher = s->pos();
    const qint64 n = 4 + folgt.size();
    bool ja = false;
    if (zumAbschnitt(s, offset, n)) {
        const QByteArray kopf = s->read(n);
        ja = kopf.size() == n && kennungRV24(kopf.constData()) && kopf.mid(4) == folgt;
    }
    s->seek(vorher);
    return ja;
}

QByteArray int32Bytes(qint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}

// Tag and version of a section at the stream's position; false when the stream ends first.
bool leseKennungVersion(QIODevice* s, char (&tag)[4], qint32& version) {
    char kopf[8];
    if (s->read(kopf, 8) != 8)
        return false;
    std::memcpy(tag, kopf, 4);
    version = qFromLittleEndian<qint32>(kopf + 4);
    return true;
}

void schreibeLZEKGAnalyseBlob(QIODevice* s, const void* data, qint64 n) {
    if (s->write(static_cast<const char*>(data), n) != n)
        throw StreamError(QStringLiteral("Die Analysedaten können nicht geschrieben werden."));
}

void schreibeKopf(QIODevice* s, qint32 version) {
    char kopf[8];
    std::memcpy(kopf, kKennung, 4);
    qToLittleEndian<qint32>(version, kopf + 4);
    schreibeLZEKGAnalyseBlob(s, kopf, 8);
}

// The value an analysis is written into, passing on only what makes it differ from what it holds: an
// analysis rebuilt byte for byte as the value holds it leaves the value unwritten (a value file keeps its
// write stamp, so the save takes the analysis for unchanged here without reading it again). A write that
// differs waits in memory, in its order, since a later one may put back what was there (the header is
// written again behind each section): a write as the value holds it drops the waiting ones it covers
// whole, and waits itself only where a waiting one still reaches into it. Once more than
// kHoechstensWartend bytes or kHoechstensSchreibvorgaenge writes wait (each write looks through those
// that wait), they are passed on and so is every write after them. Passing on what
// waits, in its order, leaves the value as all the writes would: the others are its own bytes already.
class WertNurWoVerschieden : public QIODevice {
public:
    explicit WertNurWoVerschieden(QIODevice& wert) : wert_(wert), wertGroesse_(wert.size()) {
        // Nothing to compare with in an empty value.
        durch_ = wertGroesse_ == 0;
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return durch_ ? wert_.size() : std::max(wertGroesse_, ende_); }
    // Cuts the value at n bytes (only a value longer than that is changed).
    bool kuerzen(qint64 n);
    // Passes on what still waits; false when the value could not be written.
    bool abschliessen() { return durch_ || wartend_.empty() || weitergeben(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    static constexpr qint64 kHoechstensWartend = 1 << 20;
    static constexpr size_t kHoechstensSchreibvorgaenge = 64;
    static constexpr qint64 kLeseStueck = 1 << 16;
    struct Wartend {
        qint64 pos;
        QByteArray bytes;
    };
    bool wieGehalten(qint64 pos, const char* data, qint64 len);
    bool weitergeben();

    QIODevice& wert_;
    qint64 wertGroesse_;
    qint64 ende_ = 0;
    bool durch_ = false;
    std::vector<Wartend> wartend_;
    qint64 wartendBytes_ = 0;
    QByteArray gelesen_;
    qint64 gelesenAb_ = -1;
};

qint64 WertNurWoVerschieden::writeData(const char* data, qint64 len) {
    const qint64 pos = this->pos();
    ende_ = std::max(ende_, pos + len);
    if (durch_)
        return wert_.seek(pos) ? wert_.write(data, len) : -1;
    if (wieGehalten(pos, data, len)) {
        // What waits inside this write is overwritten by it: the value's own bytes there stay.
        wartend_.erase(std::remove_if(wartend_.begin(), wartend_.end(),
                                      [&](const Wartend& w) {
                                          const bool darin =
                                              pos <= w.pos && w.pos + w.bytes.size() <= pos + len;
                                          if (darin)
                                              wartendBytes_ -= w.bytes.size();
                                          return darin;
                                      }),
                       wartend_.end());
        // Bytes of a waiting write that reach into this one would come back over it when passed on.
        if (std::none_of(wartend_.begin(), wartend_.end(),
                         [&](const Wartend& w) { return w.pos < pos + len && pos < w.pos + w.bytes.size(); }))
            return len;
    }
    wartend_.push_back({pos, QByteArray(data, len)});
    wartendBytes_ += len;
    if ((wartendBytes_ > kHoechstensWartend || wartend_.size() > kHoechstensSchreibvorgaenge) &&
        !weitergeben())
        return -1;
    return len;
}

bool WertNurWoVerschieden::wieGehalten(qint64 pos, const char* data, qint64 len) {
    if (pos + len > wertGroesse_)
        return false;
    for (qint64 bei = pos; bei < pos + len;) {
        if (gelesenAb_ < 0 || bei < gelesenAb_ || bei >= gelesenAb_ + gelesen_.size()) {
            if (!wert_.seek(bei))
                return false;
            gelesen_ = wert_.read(kLeseStueck);
            gelesenAb_ = bei;
            if (gelesen_.isEmpty())
                return false;
        }
        const qint64 n = std::min(pos + len, gelesenAb_ + gelesen_.size()) - bei;
        if (std::memcmp(gelesen_.constData() + (bei - gelesenAb_), data + (bei - pos), size_t(n)) != 0)
            return false;
        bei += n;
    }
    return true;
}

bool WertNurWoVerschieden::weitergeben() {
    durch_ = true;
    for (const Wartend& w : wartend_)
        if (!wert_.seek(w.pos) || wert_.write(w.bytes) != w.bytes.size())
            return false;
    wartend_.clear();
    wartendBytes_ = 0;
    return true;
}

// Cuts the content at n bytes, so nothing of a longer earlier analysis stays behind the new one.
bool kuerzen(QIODevice* s, qint64 n) {
    if (s->size() <= n)
        return true;
    if (auto* nurWoVerschieden = dynamic_cast<WertNurWoVerschieden*>(s))
        return nurWoVerschieden->kuerzen(n);
    if (auto* buffer = qobject_cast<QBuffer*>(s)) {
        buffer->buffer().resize(n);
        return true;
    }
    if (auto* file = qobject_cast<QFileDevice*>(s))
        return file->resize(n);
    return false;
}

// Called for a content that reaches past n: the value is cut there once what waits is in it.
bool WertNurWoVerschieden::kuerzen(qint64 n) {
    return (durch_ || weitergeben()) && orv::kuerzen(&wert_, n);
}

// A fixed-size statistics section: tag, version, count, interval, records. The count must be one the
// bytes behind it can hold, so a damaged count never sizes a buffer.
template <class Rec>
bool statistikSchreiben(const std::vector<Rec>& p, int n, int offset, QIODevice* s, int intervall,
                        qint32 version) {
    if (p.empty() || n <= 0 || intervall <= 0 || s == nullptr || offset < 0 || size_t(n) > p.size())
        return false;
    try {
        if (!s->seek(offset))
            return false;
        schreibeKopf(s, version);
        char zahlen[8];
        qToLittleEndian<qint32>(n, zahlen);
        qToLittleEndian<qint32>(intervall, zahlen + 4);
        schreibeLZEKGAnalyseBlob(s, zahlen, 8);
        schreibeLZEKGAnalyseBlob(s, p.data(), qint64(n) * qint64(sizeof(Rec)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

enum class Gelesen { Ok, AndereVersion, Beschaedigt };

template <class Rec>
Gelesen statistikLesen(std::vector<Rec>& p, qint32& n, int offset, QIODevice* s, qint32& intervall,
                       qint32 version) {
    p.clear();
    p.shrink_to_fit();
    n = 0;
    if (!zumAbschnitt(s, offset, 8))
        return Gelesen::Beschaedigt;
    char tag[4];
    qint32 v = 0;
    if (!leseKennungVersion(s, tag, v))
        return Gelesen::Beschaedigt;
    if (!kennungRV24(tag) || v != version)
        return Gelesen::AndereVersion;
    char zahlen[8];
    if (s->read(zahlen, 8) != 8)
        return Gelesen::Beschaedigt;
    const qint32 anzahl = qFromLittleEndian<qint32>(zahlen);
    const qint32 iv = qFromLittleEndian<qint32>(zahlen + 4);
    const qint64 rest = s->size() - s->pos();
    if (anzahl < 0 || qint64(anzahl) > rest / qint64(sizeof(Rec)))
        return Gelesen::Beschaedigt;
    std::vector<Rec> neu(size_t(anzahl) + 2);
    std::memset(static_cast<void*>(neu.data()), 0, neu.size() * sizeof(Rec));
    const qint64 bytes = qint64(anzahl) * qint64(sizeof(Rec));
    if (s->read(reinterpret_cast<char*>(neu.data()), bytes) != bytes)
        return Gelesen::Beschaedigt;
    p = std::move(neu);
    n = anzahl;
    intervall = iv;
    return Gelesen::Ok;
}

// The HRV intervals the check list must match: those of the calculator's Poincaré list.
int hrvIntervalle(const THRVCalculator* c) {
    return c != nullptr && c->pclIntervalle() != nullptr ? c->pclIntervalle()->GetnCount() : 0;
}

QString meldungVon(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Sections

bool TLangzeitEKG::StatistikSchreiben(const std::vector<_TLZEKGStatistik>& pStat, int nAnzahl, int nOffset,
                                      QIODevice* stream, int nIntervall) {
    return statistikSchreiben(pStat, nAnzahl, nOffset, stream, nIntervall, kStatistikVersion);
}

bool TLangzeitEKG::StatistikLesen(std::vector<_TLZEKGStatistik>& pStat, qint32& nAnzahl, int nProgressEnde,
                                  int nProgressStart, int nOffset, QIODevice* stream, qint32& nIntervall) {
    const QString text = LoadStr(kStrStatistik);
    DBProgress(text, QString(), QString(), nProgressStart);
    const Gelesen g = statistikLesen(pStat, nAnzahl, nOffset, stream, nIntervall, kStatistikVersion);
    if (g == Gelesen::AndereVersion)
        showHint(LoadStr(kStrStatistikAlt));
    DBProgress(text, QString(), QString(), nProgressEnde);
    return g != Gelesen::Beschaedigt;
}

bool TLangzeitEKG::TCEStatistikSchreiben(const std::vector<_TTCEStatistik>& pStat, int nAnzahl, int nOffset,
                                         QIODevice* stream, int nIntervall) {
    return statistikSchreiben(pStat, nAnzahl, nOffset, stream, nIntervall, kTCEStatistikVersion);
}

bool TLangzeitEKG::TCEStatistikLesen(std::vector<_TTCEStatistik>& pStat, qint32& nAnzahl, int nOffset,
                                     QIODevice* stream, qint32& nIntervall) {
    qint32 n = 0;
    qint32 intervall = 0;
    const Gelesen g = statistikLesen(pStat, n, nOffset, stream, intervall, kTCEStatistikVersion);
    nAnzahl = n;
    if (g == Gelesen::AndereVersion)
        showHint(LoadStr(kStrStatistikAlt));
    else if (g == Gelesen::Ok) {
        nEStatistikOrg = n;
        nEStatistikIntervall = intervall;
        nIntervall = intervall;
    }
    return g != Gelesen::Beschaedigt;
}

bool TLangzeitEKG::EreignisseSchreiben(const TEKGEreignisList* liste, QIODevice* stream, int nOffset) {
    if (liste == nullptr || liste->Count() == 0 || stream == nullptr || nOffset < 0)
        return false;
    try {
        if (!stream->seek(nOffset))
            return false;
        schreibeKopf(stream, kEreignisVersion);
        return liste->Write(stream);
    } catch (const std::exception&) {
        return false;
    }
}

bool TLangzeitEKG::EreignisseLesen(TEKGEreignisList*& liste, QIODevice* stream, int nOffset) {
    const QString text = LoadStr(kStrEreignisse);
    DBProgress(text, QString(), QString(), 10);
    bool ok = false;
    if (nOffset >= 1 && zumAbschnitt(stream, nOffset, 8)) {
        char tag[4];
        qint32 version = 0;
        // Another tag or version leaves the given list in place: the record is never without its
        // all-events list.
        if (leseKennungVersion(stream, tag, version) && kennungRV24(tag) && version == kEreignisVersion) {
            const bool besitzt = liste != nullptr && liste->bFreeItems;
            delete liste;
            liste = nullptr;
            auto neu = std::make_unique<TEKGEreignisList>();
            neu->bFreeItems = besitzt;
            if (neu->Read(stream)) {
                liste = neu.release();
                ok = true;
            }
        }
    }
    DBProgress(text, QString(), QString(), 100);
    return ok;
}

bool TLangzeitEKG::HRVSchreiben(QIODevice* stream, int nOffset) {
    if (stream == nullptr || nOffset < 0 || !hrvcHRV)
        return false;
    try {
        if (!stream->seek(nOffset))
            return false;
        schreibeLZEKGAnalyseBlob(stream, kKennung, 4);
        return hrvcHRV->Write(stream);
    } catch (const std::exception&) {
        return false;
    }
}

bool TLangzeitEKG::HRVLesen(QIODevice* stream, int nOffset) {
    const QString text = LoadStr(kStrHRV);
    DBProgress(text, QString(), QString(), 10);
    bool ok = false;
    try {
        char tag[4];
        if (zumAbschnitt(stream, nOffset, 4) && stream->read(tag, 4) == 4 && kennungRV24(tag)) {
            if (!hrvcHRV)
                hrvcHRV = std::make_unique<THRVCalculator>(nullptr);
            ok = hrvcHRV->Read(stream);
            if (ok) {
                nHRVVersion = hrvcHRV->nVersion;
                nHRVFenster = hrvcHRV->nFensterTyp();
                nHRVIntervallSek = hrvcHRV->nSegmentDauer() / 1000;
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    DBProgress(text, QString(), QString(), 100);
    return ok;
}

bool TLangzeitEKG::CKLLesen(QIODevice* stream, int nOffset) {
    if (stream == nullptr)
        return false;
    try {
        if (!zumAbschnitt(stream, nOffset, 8))
            return false;
        if (!ckdlRhythmusCheck)
            ckdlRhythmusCheck = std::make_unique<TCKDatenList>(this);
        return ckdlRhythmusCheck->Read(stream);
    } catch (const std::exception& e) {
        showError(meldungVon(e));
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Header

int TLangzeitEKG::AnalyseVersion() const {
    if (!bLZEKGStatOrgSave)
        return 4;
    if (!bLZEKGEStatOrgSave)
        return 5;
    if (!bLZEKGCKSave)
        return 6;
    return bLZEKGKanInvSave ? 8 : 7;
}

bool TLangzeitEKG::AnalyseHeaderLesen() {
    AnalyseHeaderV4 = _TLZEKGAnalyseHeaderV4{};
    QIODevice* s = bdAnalyse != nullptr ? bdAnalyse->Inhalt->stAkt : nullptr;
    if (s == nullptr)
        return false;
    bool ok = false;
    try {
        char kopf[12];
        if (s->seek(0) && s->read(kopf, 12) == 12 && kennungRV24(kopf)) {
            const qint32 groesse = qFromLittleEndian<qint32>(kopf + 4);
            const qint32 version = qFromLittleEndian<qint32>(kopf + 8);
            const bool bekannt = kopfGroesseBekannt(groesse, version);
            char bild[208];
            if (bekannt && s->seek(0) && s->read(bild, groesse) == groesse) {
                // Every image gets the bytes read as far as it reaches; the fields a version does not
                // have are absent (-1) and the inversion flags off, unless version 8 brought them.
                _TLZEKGAnalyseHeaderV7 voll{};
                std::memcpy(&voll, bild, size_t(groesse));
                if (version < 5)
                    voll.nStatistikOrgOffset = -1;
                if (version < 6)
                    voll.nEStatistikOrgOffset = -1;
                if (version < 7)
                    voll.nCKListeOffset = -1;
                if (version < 8)
                    std::memset(voll.bKanalInvertiert, 0, sizeof voll.bKanalInvertiert + 1);
                AnalyseHeaderV4 = voll.v4;
                for (_TLZEKGAnalyseHeaderV5* h : {&AnalyseHeaderV5, &AnalyseHeaderV6}) {
                    h->v4 = voll.v4;
                    h->nStatistikOrgOffset = voll.nStatistikOrgOffset;
                    h->nEStatistikOrgOffset = voll.nEStatistikOrgOffset;
                }
                AnalyseHeaderV7 = voll;
                AnalyseHeaderV8 = voll;
                if (version >= 5)
                    bLZEKGStatOrgSave = true;
                if (version >= 6)
                    bLZEKGEStatOrgSave = true;
                if (version >= 7)
                    bLZEKGCKSave = bLZEKGKanInvSave = true;
                ok = true;
            }
        }
        s->seek(0);
    } catch (const std::exception&) {
        ok = false;
    }
    return ok;
}

bool TLangzeitEKG::AnalyseOhneErgebnis(const QByteArray& anfang) const {
    if (anfang.isEmpty())
        return true;
    if (anfang.size() < 12 || !kennungRV24(anfang.constData()))
        return false;
    const qint32 groesse = qFromLittleEndian<qint32>(anfang.constData() + 4);
    const qint32 version = qFromLittleEndian<qint32>(anfang.constData() + 8);
    if (!kopfGroesseBekannt(groesse, version) || anfang.size() < groesse)
        return false;
    _TLZEKGAnalyseHeaderV7 kopf{};
    std::memcpy(&kopf, anfang.constData(), size_t(groesse));
    if (version == 8 && std::any_of(std::begin(kopf.bKanalInvertiert), std::end(kopf.bKanalInvertiert),
                                    [](auto b) { return b != 0; }))
        return false;
    // No analysis range set (cut, or cut and switched off): none ever set (0 to 0), or the whole
    // recording, as the analysis parameters set it. How many samples the recording has this record's
    // recording header tells; not known, only 0 to 0 counts as none.
    const _TLZEKGAnalyseHeaderV4& v4 = kopf.v4;
    if (v4.nLimitStart != 0)
        return false;
    if (v4.nLimitEnde != 0) {
        const int proPunkt = RohHeaderV1.nBytesProPunkt;
        if (v4.nKanaele <= 0 || proPunkt <= 0 || v4.nLimitEnde < v4.nDatenBytes / v4.nKanaele / proPunkt - 1)
            return false;
    }
    // Nor any other setting of the header (channels, thresholds, pauses, event kinds, strips, the
    // recording's size): as the analysis this record built at its read without the row has them, the
    // header a read without a row builds for this recording. Without such a read here, only an empty
    // value counts as nothing.
    if (!analyseWieGelesen_ || analyseWieGelesen_->size() < qsizetype(sizeof(_TLZEKGAnalyseHeaderV4)) ||
        !kennungRV24(analyseWieGelesen_->constData()))
        return false;
    const char* gelesen = analyseWieGelesen_->constData();
    const auto gleich = [&](size_t von, size_t bis) {
        return std::memcmp(anfang.constData() + von, gelesen + von, bis - von) == 0;
    };
    if (!gleich(offsetof(_TLZEKGAnalyseHeaderV4, nDatenBytes),
                offsetof(_TLZEKGAnalyseHeaderV4, nAnalyseBytes)) ||
        !gleich(offsetof(_TLZEKGAnalyseHeaderV4, nTachykardieSchlaege),
                offsetof(_TLZEKGAnalyseHeaderV4, abReserve)) ||
        !gleich(offsetof(_TLZEKGAnalyseHeaderV4, nKanaele), sizeof(_TLZEKGAnalyseHeaderV4)))
        return false;
    // No beats: the count in front of them is 0.
    const qint32 schlaege = kopf.v4.nKomplexeOffset;
    if (schlaege < groesse || schlaege > anfang.size() - 4 ||
        qFromLittleEndian<qint32>(anfang.constData() + schlaege) != 0)
        return false;
    // No events: the section is absent (an empty list is never written), or holds none.
    const qint32 ereignisse = kopf.v4.nEreignisseOffset;
    if (ereignisse == kAbwesend)
        return true;
    if (ereignisse < groesse || ereignisse > anfang.size() - 8)
        return false;
    QByteArray bytes = anfang;
    QBuffer s(&bytes);
    s.open(QIODevice::ReadOnly);
    char tag[4];
    qint32 ereignisVersion = 0;
    if (!s.seek(ereignisse) || !leseKennungVersion(&s, tag, ereignisVersion) || !kennungRV24(tag) ||
        ereignisVersion != kEreignisVersion)
        return false;
    TEKGEreignisList liste;
    liste.bFreeItems = true;
    return liste.Read(&s) && liste.Count() == 0;
}

// ---------------------------------------------------------------------------------------------------
// Writer

bool TLangzeitEKG::AnalyseDatenVonListeInBlob() {
    const bool ok = analyseSchreiben();
    if (!ok)
        showError(QStringLiteral("Die Analysedaten des Langzeit-EKGs können nicht gespeichert werden."));
    return ok;
}

bool TLangzeitEKG::analyseSchreiben() {
    QIODevice* wert = bdAnalyse != nullptr ? bdAnalyse->Inhalt->stAkt : nullptr;
    if (wert == nullptr || !ekgklHauptKomplexe)
        return false;
    try {
        WertNurWoVerschieden nurWoVerschieden(*wert);
        QIODevice* s = &nurWoVerschieden;
        _TLZEKGAnalyseHeaderV4& h4 = AnalyseHeaderV4;
        std::memcpy(h4.acKennung, kKennung, 4);
        h4.nHeaderLaenge = 192;
        h4.nVersion = 4;
        h4.nEreignisseOffset = h4.nStatistikOffset = h4.nStatistikEditOffset = h4.nStatistikTrendOffset =
            h4.nHRVOffset = -1;
        const int version = AnalyseVersion();
        const int groesse = headerGroesse(version);
        if (version == 4)
            h4.nKomplexeOffset = 192;

        // The image of the chosen version: its own fields behind the first 192 bytes.
        _TLZEKGAnalyseHeaderV7 bild{};
        bild.nStatistikOrgOffset = bild.nEStatistikOrgOffset = bild.nCKListeOffset = -1;
        if (version == 8) {
            bild.bKanalInvertiert[0] = bKanal1Invertiert ? 1 : 0;
            bild.bKanalInvertiert[1] = bKanal2Invertiert ? 1 : 0;
            bild.bKanalInvertiert[2] = bKanal3Invertiert ? 1 : 0;
        }
        // Copies the version-4 header into the image and writes it at the start of the blob.
        auto kopfSchreiben = [&] {
            bild.v4 = h4;
            if (version >= 5) {
                bild.v4.nHeaderLaenge = groesse;
                bild.v4.nVersion = version;
                bild.v4.nKomplexeOffset = groesse;
            }
            if (!s->seek(0))
                throw StreamError(QStringLiteral("Die Analysedaten können nicht geschrieben werden."));
            schreibeLZEKGAnalyseBlob(s, &bild, groesse);
        };
        kopfSchreiben();
        if (!ekgklHauptKomplexe->Write(s))
            return false;
        qint64 ende = s->pos();

        // Each section starts where the last one written ended; a section that fails is left out and
        // its bytes, if any, are overwritten by the next one or cut off at the end.
        auto abschnitt = [&](qint32& offset, auto&& schreiber) {
            const qint64 p = ende;
            const bool ok = p <= INT32_MAX && schreiber(int(p));
            offset = ok ? qint32(p) : -1;
            if (ok)
                ende = s->pos();
            kopfSchreiben();
            if (!s->seek(ende))
                throw StreamError(QStringLiteral("Die Analysedaten können nicht geschrieben werden."));
        };

        abschnitt(h4.nEreignisseOffset,
                  [&](int p) { return EreignisseSchreiben(EreignisListe(ekgeAlle), s, p); });
        abschnitt(h4.nStatistikOffset, [&](int p) {
            return StatistikSchreiben(pStatistik, nStatistik, p, s, nStatistikIntervall);
        });
        abschnitt(h4.nStatistikEditOffset, [&](int p) {
            return StatistikSchreiben(pStatistikEdit, nStatistikEdit, p, s, nStatistikEditIntervall);
        });
        abschnitt(h4.nStatistikTrendOffset, [&](int p) {
            return StatistikSchreiben(pStatistikTrend, nStatistikTrend, p, s, nStatistikTrendIntervall);
        });
        abschnitt(h4.nHRVOffset, [&](int p) { return HRVSchreiben(s, p); });
        if (version >= 5)
            abschnitt(bild.nStatistikOrgOffset, [&](int p) {
                return StatistikSchreiben(pStatistikOrg, nStatistikOrg, p, s, nStatistikOrgIntervall);
            });
        if (version >= 6)
            abschnitt(bild.nEStatistikOrgOffset, [&](int p) {
                return TCEStatistikSchreiben(pEStatistikOrg, nEStatistikOrg, p, s, nEStatistikIntervall);
            });
        if (version >= 7) {
            // A check list made for another interval division would mark the wrong hours: it is
            // rebuilt (its marks are lost) before it is stored.
            const int intervalle = hrvIntervalle(hrvcHRV.get());
            if (ckdlRhythmusCheck && ckdlRhythmusCheck->Count() != intervalle)
                CKLNeu();
            abschnitt(bild.nCKListeOffset, [&](int p) {
                return ckdlRhythmusCheck && ckdlRhythmusCheck->Count() == intervalle && s->seek(p) &&
                       ckdlRhythmusCheck->Write(s);
            });
        }

        if (!kuerzen(s, ende) || !nurWoVerschieden.abschliessen())
            return false;
        wert->seek(0);
        if (version == 5 || version == 6) {
            _TLZEKGAnalyseHeaderV5& h = version == 5 ? AnalyseHeaderV5 : AnalyseHeaderV6;
            std::memcpy(&h, &bild, sizeof h);
        } else if (version >= 7) {
            (version == 7 ? AnalyseHeaderV7 : AnalyseHeaderV8) = bild;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Reader

bool TLangzeitEKG::AnalyseDatenVonBlobInListe() {
    bAnalyseUnlesbar = false;
    ResetAlleKomplexEreignisListen();
    const bool kopfGelesen = AnalyseHeaderLesen();
    bKanal1Invertiert = AnalyseHeaderV8.bKanalInvertiert[0] != 0;
    bKanal2Invertiert = AnalyseHeaderV8.bKanalInvertiert[1] != 0;
    bKanal3Invertiert = AnalyseHeaderV8.bKanalInvertiert[2] != 0;

    const int rate = GetnAbtastRate();
    const TDateTime beginn = GetdtUntersuchungsBeginn();
    if (rate > 0) {
        dtAnalyseBeginn = beginn + std::abs(double(AnalyseHeaderV4.nLimitStart)) / rate / 86400.0;
        dtAnalyseEnde = beginn + std::abs(double(AnalyseHeaderV4.nLimitEnde)) / rate / 86400.0;
    }

    const _TLZEKGAnalyseHeaderV4& h4 = AnalyseHeaderV4;
    const _TLZEKGAnalyseHeaderV7& h8 = AnalyseHeaderV8;
    QIODevice* s = bdAnalyse != nullptr ? bdAnalyse->Inhalt->stAkt : nullptr;
    if (s == nullptr)
        return false;

    // A damaged analysis is said and not loaded: read as far as it goes it would show a recording without
    // beats or events. What is stored may still be read by hand (all but one section whole, as a rule):
    // the record keeps the stored bytes through its saves and copies until it is analysed anew.
    auto beschaedigt = [&](const QString& abschnitt) {
        if (!ekgellEreignisse || ekgellEreignisse->GetEKGEreignisListenByIndex(0) == nullptr)
            ErzeugeEreignisListe();
        ResetAlleKomplexEreignisListen();
        bAnalyseUnlesbar = true;
        s->seek(0);
        showError(
            QStringLiteral("Die Analysedaten des Langzeit-EKGs sind beschädigt (%1) und können nicht "
                           "gelesen werden. Sie bleiben gespeichert, wie sie sind, bis das Langzeit-EKG "
                           "neu analysiert wird.")
                .arg(abschnitt));
        return false;
    };
    // An empty blob holds no analysis yet.
    if (!kopfGelesen || h4.nKomplexeOffset <= 0)
        return s->size() > 0 ? beschaedigt(QStringLiteral("Kopf")) : false;

    // Every stored offset is checked against the blob before anything is read there: behind the header
    // and with room for the section's tag, or absent (-1). Any other negative offset is damage: taken for
    // absent, the section would be rebuilt, and a check list so with the user's marks lost.
    const qint64 groesse = s->size();
    auto liegtImBlob = [&](qint32 offset, qint64 mindestens) {
        return offset >= h4.nHeaderLaenge && offset <= groesse - mindestens;
    };
    // The sections in the order they are written, each where the one before ended.
    enum {
        Schlaege,
        Ereignisse,
        Statistik,
        StatistikEdit,
        StatistikTrend,
        HRV,
        StatistikOrg,
        EStatistik,
        CKListe
    };
    const struct {
        const char* name;
        qint32 offset;
        qint64 mindestens;
    } abschnitte[] = {
        {"Schläge", h4.nKomplexeOffset, 4},          {"Ereignisse", h4.nEreignisseOffset, 8},
        {"Statistik", h4.nStatistikOffset, 16},      {"Statistik", h4.nStatistikEditOffset, 16},
        {"Statistik", h4.nStatistikTrendOffset, 16}, {"HRV", h4.nHRVOffset, 4},
        {"Statistik", h8.nStatistikOrgOffset, 16},   {"Ereignisstatistik", h8.nEStatistikOrgOffset, 16},
        {"Rhythmus-Check", h8.nCKListeOffset, 8},
    };
    auto name = [&](int i) { return QString::fromUtf8(abschnitte[i].name); };
    for (const auto& a : abschnitte)
        if ((a.offset != kAbwesend || &a == &abschnitte[Schlaege]) && !liegtImBlob(a.offset, a.mindestens))
            return beschaedigt(QString::fromUtf8(a.name));
    // A section read whole ends where the next stored one begins: a damaged count that still fits the
    // blob shows here instead of giving fewer beats or events.
    auto endetAmNaechsten = [&](int i) {
        for (int j = i + 1; j <= CKListe; ++j)
            if (abschnitte[j].offset >= 0)
                return s->pos() == abschnitte[j].offset;
        return true;
    };
    bool befundErneuern = false;

    if (!zumAbschnitt(s, h4.nKomplexeOffset, 4) || !ekgklHauptKomplexe->Read(s) ||
        !endetAmNaechsten(Schlaege))
        return beschaedigt(name(Schlaege));
    if (ekgklHauptKomplexe->Count() > 0) {
        auto ereignisseNeu = [&] {
            SonderKomplexEreignisListenErzeugen(true);
            StreifenListeErzeugen();
            ErzeugeStreifenToPrint(TLZEKGStreifenArten{lzsaAuto, lzsaManuell});
            befundErneuern = true;
        };
        if (h4.nEreignisseOffset < 0) {
            ereignisseNeu();
        } else {
            DBProgress(QStringLiteral("Bereite Langzeit-EKG auf"), QString(), QString(), 0);
            SonderKomplexListenAuffuellen();
            TEKGEreignisList* alle = ekgellEreignisse->GetEKGEreignisListenByIndex(0);
            ekgellEreignisse->SetEKGEreignisListenByIndex(0, nullptr);
            const bool gelesen = EreignisseLesen(alle, s, h4.nEreignisseOffset);
            if (gelesen) {
                ekgellEreignisse->SetEKGEreignisListenByIndex(0, alle);
                if (!endetAmNaechsten(Ereignisse))
                    return beschaedigt(name(Ereignisse));
                EreignisseAufListenVerteilen();
            } else if (kopfBekannt(s, h4.nEreignisseOffset, int32Bytes(kEreignisVersion))) {
                delete alle;
                return beschaedigt(name(Ereignisse));
            } else {
                // Stored events that cannot be read are built anew from the beats, on fresh lists.
                delete alle;
                ErzeugeEreignisListe();
                ResetSonderKomplexListen();
                ereignisseNeu();
            }
        }
    }

    // A statistics section of this structure read whole ends at the next one.
    auto statistikGanz = [&](int i) {
        return !kopfBekannt(s, abschnitte[i].offset, int32Bytes(kStatistikVersion)) || endetAmNaechsten(i);
    };
    struct StatistikAbschnitt {
        int abschnitt;
        qint32 offset;
        std::vector<_TLZEKGStatistik>* p;
        qint32* n;
        qint32* intervall;
        int von, bis;
        std::function<void()> neu;
    };
    const StatistikAbschnitt statistiken[] = {
        {Statistik, h4.nStatistikOffset, &pStatistik, &nStatistik, &nStatistikIntervall, 10, 30,
         [this] { StatistikNeu(3600, true, 30, 10); }},
        {StatistikEdit, h4.nStatistikEditOffset, &pStatistikEdit, &nStatistikEdit, &nStatistikEditIntervall,
         40, 60, [this] { StatistikEditNeu(); }},
        {StatistikTrend, h4.nStatistikTrendOffset, &pStatistikTrend, &nStatistikTrend,
         &nStatistikTrendIntervall, 70, 100, [this] { StatistikTrendNeu(60, true, 100, 70); }},
    };
    // A statistics section of another structure is left empty after its warning; one that cannot be read
    // is damaged.
    for (const StatistikAbschnitt& a : statistiken) {
        if (a.offset < 0) {
            a.neu();
            befundErneuern = true;
        } else if (!StatistikLesen(*a.p, *a.n, a.bis, a.von, a.offset, s, *a.intervall) ||
                   !statistikGanz(a.abschnitt)) {
            return beschaedigt(name(a.abschnitt));
        }
    }

    const bool hrvGelesen = h4.nHRVOffset >= 0 && HRVLesen(s, h4.nHRVOffset);
    if (hrvGelesen && !endetAmNaechsten(HRV))
        return beschaedigt(name(HRV));
    if (!hrvGelesen) {
        // The calculator's own tag behind ours: the section has this structure and is damaged.
        if (h4.nHRVOffset >= 0 && hrvcHRV &&
            kopfBekannt(s, h4.nHRVOffset,
                        QStringLiteral("HRV%1").arg(hrvcHRV->nVersion, 3, 10, QLatin1Char('0')).toLatin1()))
            return beschaedigt(name(HRV));
        if (h4.nHRVOffset >= 0)
            showHint(LoadStr(kStrHRVAlt));
        if (!hrvcHRV)
            hrvcHRV = std::make_unique<THRVCalculator>(nullptr);
        nHRVVersion = hrvcHRV->nVersion;
        nHRVFenster = LZEKGFensterHRV;
        nHRVIntervallSek = 300;
        HRVAnalyse(nHRVFenster, nHRVIntervallSek);
    }

    if (bLZEKGStatOrgSave) {
        if (h8.nStatistikOrgOffset < 0)
            StatistikOrgSaveNeu();
        else if (!StatistikLesen(pStatistikOrg, nStatistikOrg, 60, 40, h8.nStatistikOrgOffset, s,
                                 nStatistikOrgIntervall) ||
                 !statistikGanz(StatistikOrg))
            return beschaedigt(name(StatistikOrg));
    }
    if (bLZEKGEStatOrgSave) {
        qint32 intervall = 0;
        if (h8.nEStatistikOrgOffset < 0)
            EStatistikOrgSaveNeu();
        else if (!TCEStatistikLesen(pEStatistikOrg, nEStatistikOrg, h8.nEStatistikOrgOffset, s, intervall) ||
                 (kopfBekannt(s, h8.nEStatistikOrgOffset, int32Bytes(kTCEStatistikVersion)) &&
                  !endetAmNaechsten(EStatistik)))
            return beschaedigt(name(EStatistik));
    }
    if (bLZEKGCKSave) {
        // The check list holds the user's marks: one that cannot be read is damaged. A readable one made
        // for other HRV intervals is rebuilt.
        if (h8.nCKListeOffset >= 0 && !CKLLesen(s, h8.nCKListeOffset) &&
            (kopfBekannt(s, h8.nCKListeOffset, int32Bytes(1)) ||
             kopfBekannt(s, h8.nCKListeOffset, int32Bytes(TCKDatenList::kVersion))))
            return beschaedigt(name(CKListe));
        if (h8.nCKListeOffset < 0 || !ckdlRhythmusCheck ||
            ckdlRhythmusCheck->Count() != hrvIntervalle(hrvcHRV.get()))
            CKLNeu();
    }
    s->seek(0);

    if (befundErneuern)
        CreateLZEKGBefund(false);
    return true;
}

} // namespace orv
