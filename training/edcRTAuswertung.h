#pragma once

#include "records/edcUntersuchung.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QObject;

namespace orv {

class TBlobDaten;
class TRTAuswBef;
class TRTAuswPar;
class TfrRTAuswPar;
struct _TWendmoorHL7Result;

// A training evaluation: the rehabilitation sessions of one patient over a period summarised in one
// content blob. An examination of kind "URTRAINAUSW" with three sub-records: the parameters (period and
// training kinds), the findings and the content. Stored as four rows under one key batch of seven in one
// transaction (each sub-record gets its own key and its index key); a sub-record that is not stored
// fails the whole insert. No progress reports; the window is kept alive between the steps.
class TRTAuswertung : public TUntersuchung {
public:
    TRTAuswertung(const QString& asPatName, const QString& asPatSur, TdmPat* dmPat);
    ~TRTAuswertung() override;

    QString ClassName() const override { return QStringLiteral("TRTAuswertung"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // The evaluation row, then the parameters, content and findings.
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // Needs the evaluation key; false when a sub-record could not be read.
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // The evaluation key, empty when anything failed (an own transaction is rolled back).
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    // The evaluation row, then parameters, content and findings; stops at the first failure.
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    // Builds the content from the stored sessions of the period and kinds of the parameters: the header,
    // then one record per session in order of start, the header written again with the count at the end.
    // False without a database (the content is then an empty header) or when the query failed (error
    // box; the header then counts 0). Clears the new-flag on success.
    virtual bool DatenZusammenstellen(fb::Attachment* db, fb::Transaction* tr);
    // The evaluation as staff know it in a box: its kind, its patient and its period.
    QString shownEvaluation() const;

    // The HL7 summary of the current content into rec (allocated when null; the caller owns it). True
    // also for content without sessions or of another version (the record then keeps its initial
    // values); false when the content could not be read.
    bool FillWendmoorHL7Result(_TWendmoorHL7Result*& rec);

    // The findings window; 0 without a findings sub-record.
    int Edit() override;

    // Creation without a dialog: the kinds as given (the quoted list the dialog writes, or the plain
    // settings form), the period from midnight of the first day to 23:59:59 of the last, the content
    // built and the evaluation updated; with bAuto the archive field is marked "<Modus>AUTO</Modus>"
    // (written by a statement of its own, whose failure is ignored). False when the content or the
    // update failed, so that the caller deletes the evaluation.
    virtual bool ErzeugeAuswertung(fb::Attachment* db, fb::Transaction* tr, const QDateTime& ABeginn,
                                   const QDateTime& AEnde, const QString& RTArten, bool bAuto);
    // Creation through the modal parameter dialog: false when the user cancelled or the content or the
    // update failed.
    virtual bool ErzeugeAuswertung(fb::Attachment* db, fb::Transaction* tr);

    // The completion of a frame-based creation: the sender, the evaluation, whether it was created.
    using RTAErzeugtCallback = std::function<void(QObject* sender, TRTAuswertung* rta, bool bErzeugt)>;
    // Creation through the parameter frame embedded in parent: returns once the frame is shown and
    // armed; the completion comes through the callback (the evaluation deletes itself when cancelled or
    // when it is temporary). Database, transaction and this object must live until then.
    bool ErzeugeAuswertungFrame(fb::Attachment* db, fb::Transaction* tr, TfrRTAuswPar*& frame,
                                QObject* parent, int left, int top, RTAErzeugtCallback callback);
    // The frame edit ended: 1 saved (content built, evaluation updated, deleted again when temporary),
    // 2 cancelled (deleted). A failed build or update counts as cancelled. Only the first ending counts:
    // a Cancel on the frame after a saved OK neither deletes the stored evaluation nor reports again.
    void FrRTAEditFinished(TDBObject* sender, int nResult);
    void RTAErzeugt(bool bErzeugt);

    // The session list of the content in the window TfmRTAusw; its modal result, 2 when the content is
    // not of the version this system writes.
    virtual int Auswahl();

    RTAErzeugtCallback OnRTAErzeugt;
    fb::Attachment* ibdbFrame = nullptr;
    fb::Transaction* ibtaFrame = nullptr;

    TRTAuswPar* RTAPar = nullptr;
    TBlobDaten* RTADat = nullptr;
    TRTAuswBef* RTABef = nullptr;
    bool bTemporaer = false;
    // The frame-based creation has reported its result.
    bool bFrameGemeldet = false;

    static const UntersuchungsArt& Art();
};

} // namespace orv
