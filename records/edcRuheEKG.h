#pragma once

#include "db/edcBlobDaten.h"
#include "records/edcUntersuchung.h"
#include "records/edcUParAufn.h"
#include "records/edcUParAusw.h"

#include <QtGlobal>

#include <span>

namespace orv {

// The resting ECG: an examination of kind "UREKG" with its recording parameters, its findings and its
// signal (a blob in the host's format).
class TRuheEKG : public TUntersuchung {
public:
    TRuheEKG(const QString& asPatSur, TdmPat* dmPat);
    ~TRuheEKG() override;

    QString ClassName() const override { return QStringLiteral("TRuheEKG"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    // Fills the findings texts (findings, comment, medication, diagnosis) from outside, as
    // Windows-1252 bytes without terminator; an empty text leaves its blob. Nothing changes once the
    // findings are done (Befundet). Saves nothing; never fails.
    virtual void FuelleBefund(const QString& asBefund, const QString& asKommentar,
                              const QString& asMedikation, const QString& asDiagnose);

    TUParAufn* uparAufn = nullptr;
    TUParAusw* uparAusw = nullptr;
    TBlobDaten* blobSignal = nullptr;

    // The kind's declaration.
    static const UntersuchungsArt& Art();
};

// The resting ECG taken over from a Nihon Kohden electrocardiograph: a resting ECG of kind "UREKGNK"
// that also stores the device's XML file, its measurement data and its findings data, and offers the
// two signal operations hosts use when they take the device's samples over.
class TRuheEKGNK : public TRuheEKG {
public:
    TRuheEKGNK(const QString& asPatSur, TdmPat* dmPat);
    ~TRuheEKGNK() override;

    QString ClassName() const override { return QStringLiteral("TRuheEKGNK"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    // Resamples interleaved 16-bit frames (one value per channel) from srcRate to destRate by linear
    // interpolation over time; the first output frame is source frame 0. destFrames receives the
    // number of frames written. False with the error box, nothing written and destFrames unchanged
    // when a rate or the channel count is below 1, a frame count is negative, the source holds fewer
    // than srcFrames frames or the result would not fit into dest.
    virtual bool EKG_Resample(std::span<qint16> dest, int& destFrames, int destRate,
                              std::span<const qint16> src, int srcFrames, int channels, int srcRate);
    // Rescales samples in place: ((v / c - e) * a / b + f) * d, truncated toward zero, its low 16
    // bits stored. False without change when a, b, c or d is 0; false with the error box and no sample
    // changed when a result is not finite or exceeds 32 bits.
    virtual bool EKG_Rescale(std::span<qint16> samples, double a, double b, int c, int d, int e, int f);

    TBlobDaten* blobXML = nullptr;
    TBlobDaten* blobVermessung = nullptr;
    TBlobDaten* blobBefund = nullptr;

    static const UntersuchungsArt& Art();
};

} // namespace orv
