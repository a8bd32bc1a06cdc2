/*
 * Implements one kind of resting ECG record on top of TRuheEKG, together with two conversions for
 * ECG samples. A single descriptor built in Art() names the row's code, its display text and its
 * six sub-records; the constructor stamps the same codes onto the sub-record objects, and insert,
 * update and read hand the descriptor to the shared Pattern functions. Row read, update and delete
 * come back to the TRuheEKG versions, so this class mainly supplies codes, texts and progress
 * values. The two EKG_ functions use no database and work only on the sample buffers they are
 * given.
 */
#include "records/edcRuheEKG.h"

#include "db/eddmPatient.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <cmath>
#include <limits>
#include <vector>

namespace orv {

namespace {

constexpr int kStrRuheEKGNK = 15398;
constexpr int kRuheEKGNKStrLoesche = 15135;

// A value truncated toward zero to 32 bits, of which the low 16 are stored. False when it is not
// finite or does not fit into 32 bits.
bool toStoredSample(double x, qint16& out) {
    // Must come before the range test: NaN compares false with both limits and would slip through
    // to the integer conversion, which is undefined for it.
    if (!std::isfinite(x))
        return false;
    // Truncating first means the limits are tested on the value that is converted: -2.7 becomes
    // -2, and 2147483647.9 still fits.
    const double t = std::trunc(x);
    if (t < static_cast<double>(std::numeric_limits<qint32>::min()) ||
        t > static_cast<double>(std::numeric_limits<qint32>::max()))
        return false;
    // Values outside 16 bits wrap instead of being clamped: 40000 is stored as 40000 - 65536 =
    // -25536, and 70000 as 4464. Going through unsigned types makes the masking independent of the
    // sign.
    out = static_cast<qint16>(static_cast<quint16>(static_cast<quint32>(static_cast<qint32>(t)) & 0xFFFFu));
    return true;
}

} // namespace

// Built once on the first call and shared by all objects of the class, so nothing belonging to a
// single examination or connection may be put into it.
const UntersuchungsArt& TRuheEKGNK::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("UREKGNK");
        a.nArtText = kStrRuheEKGNK;
        // Picks the procedure out of the data module it is handed at call time, so the shared
        // descriptor holds no reference to one particular module.
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetUREKGNKSur; };
        // The order is fixed: the constructor addresses these entries by index 0 to 5, and the
        // read order below starts each of its entries with such an index. A new sub-record
        // therefore belongs at the end, or both places must be renumbered.
        a.teile = {
            {QStringLiteral("UREKGNKPARAUFN"), QStringLiteral("VCUPARAUFNSUR_"), false, 35},
            {QStringLiteral("UREKGNKPARAUSW"), QStringLiteral("VCUPARAUSWSUR_"), false, 45},
            {QStringLiteral("UREKGNKSIGN"), QStringLiteral("VCSIGNALSUR_"), true, 55},
            {QStringLiteral("UREKGNKXML"), QStringLiteral("VCNKXMLSUR_"), true, 75},
            {QStringLiteral("UREKGNKVERM"), QStringLiteral("VCNKVERMSUR_"), true, 85},
            {QStringLiteral("UREKGNKBEF"), QStringLiteral("VCNKBEFUNDSUR_"), true, 95},
        };
        // The row is read by the whole resting-ECG read, under its own texts; its key procedure finds
        // none of its codes here, so its sub-record reads change nothing.
        a.zeileLesen = [](UntersuchungsSchritt& s) {
            // The cast is unchecked, so this descriptor may only be used for steps whose
            // examination is a TRuheEKGNK.
            auto& nk = static_cast<TRuheEKGNK&>(s.u);
            // The qualified name bypasses virtual dispatch. A plain ReadFromDB would reach this
            // class's override, which starts PatternRead with this same descriptor, and could lead
            // back here without end.
            if (!nk.TRuheEKG::ReadFromDB(s.db, s.tr))
                return false;
            s.report(15);
            return true;
        };
        // Measurement data and device findings are read also by a parameters-only read.
        a.leseReihenfolge = {{0, 25, 55}, {2, 45}, {3, 65}, {1, 75}, {4, 85, -1, true}, {5, 95, -1, true}};
        // The resting ECG's update (row, parameters, findings) under its own texts; no blob is written.
        a.updateSchreiben = [](UntersuchungsSchritt& s) {
            auto& nk = static_cast<TRuheEKGNK&>(s.u);
            // Qualified for the same reason as in the row read: the override would start
            // PatternUpdate with this descriptor again.
            if (!nk.TRuheEKG::UpdateInDB(s.db, s.datasets, s.tr))
                return false;
            // Both values are reported only once the whole base update has succeeded; a failed one
            // returns before either.
            s.report(70);
            s.report(95);
            return true;
        };
        return a;
    }();
    return art;
}

// The base constructor has to run first, because it supplies the two parameter records and the
// signal blob whose codes are replaced here. The three further blobs exist only in this class and
// are added with their codes from the descriptor.
TRuheEKGNK::TRuheEKGNK(const QString& asPatSur, TdmPat* dmPat) : TRuheEKG(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    uparAufn->EsName(QStringLiteral("Ereignis"))->vWert = art.teile[0].asEreignis;
    uparAusw->EsName(QStringLiteral("Ereignis"))->vWert = art.teile[1].asEreignis;
    blobSignal->EsName(QStringLiteral("Ereignis"))->vWert = art.teile[2].asEreignis;
    // Ownership goes to AddTeil with the temporary pointer; the member only keeps access to the
    // new blob. Each added blob is then pointed back at this examination.
    blobXML = AddTeil(std::make_unique<TBlobDaten>(), art.teile[3].asEreignis);
    blobXML->untAkt = this;
    blobVermessung = AddTeil(std::make_unique<TBlobDaten>(), art.teile[4].asEreignis);
    blobVermessung->untAkt = this;
    blobBefund = AddTeil(std::make_unique<TBlobDaten>(), art.teile[5].asEreignis);
    blobBefund->untAkt = this;
}

TRuheEKGNK::~TRuheEKGNK() = default;

// Success is read off the text that InsertIntoDBSur returns: an empty one means the insert failed.
bool TRuheEKGNK::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TRuheEKGNK::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TRuheEKGNK::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TRuheEKGNK::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}

// Each delete reports around the resting ECG's delete of the same variant.
bool TRuheEKGNK::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    // The step serves only to carry the delete text and the kind text for the progress reports;
    // the deleting itself is done by the base class.
    const UntersuchungsSchritt s{
        *this, db, tr, datasets, LoadStr(kRuheEKGNKStrLoesche), LoadStr(Art().nArtText), {}};
    s.report(30);
    const bool ok = TRuheEKG::DeleteFromDB(db, datasets, tr);
    s.report(100);
    return ok;
}
bool TRuheEKGNK::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    // The step takes a list where this variant has a single dataset, so an empty list fills the
    // place and the dataset goes straight to the base delete.
    const TDataSetList none;
    const UntersuchungsSchritt s{*this, db, tr, none, LoadStr(kRuheEKGNKStrLoesche), LoadStr(Art().nArtText),
                                 {}};
    s.report(30);
    const bool ok = TRuheEKG::DeleteFromDB(db, dataset, tr);
    s.report(100);
    return ok;
}
bool TRuheEKGNK::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

// Converts interleaved frames from one sampling rate to another by linear interpolation between
// neighbouring source frames. Every check stands before the first write, so a call that returns
// false leaves dest and destFrames as they were. Zero source frames are valid and give zero output
// frames.
bool TRuheEKGNK::EKG_Resample(std::span<qint16> dest, int& destFrames, int destRate,
                              std::span<const qint16> src, int srcFrames, int channels, int srcRate) {
    try {
        // Both rates are divisors further down, in the time calculation and in the frame count.
        if (destRate < 1 || srcRate < 1)
            throw Error(QStringLiteral("Das EKG kann nicht umgerechnet werden: Abtastrate %1 -> %2 ungültig")
                            .arg(srcRate)
                            .arg(destRate));
        // Checked before the conversions to size_t, where a negative number would turn into a huge
        // one.
        if (channels < 1 || srcFrames < 0)
            throw Error(QStringLiteral("Das EKG kann nicht umgerechnet werden: %1 Kanäle, %2 Frames ungültig")
                            .arg(channels)
                            .arg(srcFrames));
        const auto ch = static_cast<size_t>(channels);
        if (static_cast<size_t>(srcFrames) * ch > src.size())
            throw Error(
                QStringLiteral("Das EKG kann nicht umgerechnet werden: die Quelle enthält keine %1 Frames")
                    .arg(srcFrames));

        // The times in milliseconds, as the interpolation below steps through them.
        auto time = [](qint64 index, int rate) { return static_cast<double>(index) * 1000.0 / rate; };
        // Output frames: every n with n / destRate not after (srcFrames - 1) / srcRate, counted in 64-bit
        // integers (at most 2^31 * 2^31), so that no destination rate makes it a long loop.
        const qint64 count =
            srcFrames > 0 ? (qint64(srcFrames) - 1) * qint64(destRate) / qint64(srcRate) + 1 : 0;
        // Three source frames at 500 Hz converted to 1000 Hz give 2 * 1000 / 500 + 1 = 5 frames,
        // at 0, 1, 2, 3 and 4 ms; with two channels dest must hold 10 values. The int limit is
        // there because destFrames is an int.
        if (count > std::numeric_limits<int>::max() || static_cast<size_t>(count) * ch > dest.size())
            throw Error(
                QStringLiteral("Das EKG kann nicht umgerechnet werden: das Ziel fasst %1 statt %2 Frames")
                    .arg(dest.size() / ch)
                    .arg(count));

        std::vector<qint32> previous(ch, 0);
        std::vector<qint32> current(ch, 0);
        qint64 n = 0;
        double outTime = 0;
        for (qint64 j = 0; j < srcFrames; ++j) {
            const double tCur = time(j, srcRate);
            const double tPrev = j == 0 ? 0.0 : time(j - 1, srcRate);
            // The swap turns the last frame into the previous one without copying; the old values
            // now in current are all overwritten by the loop below.
            previous.swap(current);
            for (size_t c = 0; c < ch; ++c)
                current[c] = src[static_cast<size_t>(j) * ch + c];
            // One source frame may release several output frames when the rate rises, or none when
            // it falls. The bound on n keeps the writes within the size checked above.
            while (n < count && outTime <= tCur) {
                for (size_t c = 0; c < ch; ++c) {
                    double v = current[c];
                    // Zero only at the first source frame, which has no predecessor; its value is
                    // then taken unchanged.
                    if (tCur - tPrev != 0) {
                        // With 100 at 2 ms and 200 at 4 ms the slope is 50 and the intercept 0, so
                        // an output time of 3 ms gives 150.
                        const double slope = (current[c] - previous[c]) / (tCur - tPrev);
                        const double intercept = previous[c] - slope * tPrev;
                        v = slope * outTime + intercept;
                    }
                    qint16 s = 0;
                    toStoredSample(v, s); // between two 16-bit values: always representable
                    dest[static_cast<size_t>(n) * ch + c] = s;
                }
                ++n;
                // Computed afresh from the index instead of adding a step each time, so rounding
                // errors do not build up over a long recording.
                outTime = time(n, destRate);
            }
        }
        destFrames = static_cast<int>(n);
        return true;
    } catch (const Error& e) {
        debugOutput(QStringLiteral("EKG_Resample: ") + e.message());
        showError(e.message());
        return false;
    }
}

// Computes ((sample / c - e) * a / b + f) * d for each sample. With c = 2, e = 10, a = 3, b = 2, f
// = 5 and d = 4, a sample of 200 goes through 100, 90, 135 and 140 to 560.
bool TRuheEKGNK::EKG_Rescale(std::span<qint16> samples, double a, double b, int c, int d, int e, int f) {
    // c and b are divisors, while a zero in a or d would flatten every sample to one constant
    // value. This refusal shows no message, unlike the one in the loop.
    if (c == 0 || d == 0 || a == 0 || b == 0)
        return false;
    // Every value first: a failing one leaves all samples as they were.
    std::vector<qint16> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // The cast keeps the fraction: 5 / 2 gives 2.5 here, not 2.
        double x = static_cast<double>(samples[i]) / c;
        x = x - e;
        x = x * a / b;
        x = x + f;
        x = x * d;
        if (!toStoredSample(x, out[i])) {
            // The debug text gives the index counted from 0, the message shown to the user counts
            // from 1.
            debugOutput(
                QStringLiteral("EKG_Rescale: Wert %1 von Abtastwert %2 passt in keine 32 Bit").arg(x).arg(i));
            showError(
                QStringLiteral("Das EKG kann nicht umgerechnet werden: Der Abtastwert %1 wird mit diesen "
                               "Faktoren zu groß.")
                    .arg(i + 1));
            return false;
        }
    }
    std::copy(out.begin(), out.end(), samples.begin());
    return true;
}

} // namespace orv
