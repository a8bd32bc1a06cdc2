#pragma once

#include "db/edcDBObject.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace orv {

class TExtDB;
class TRTAuswertung;
class TdmPat;
class RTAuswParControls;
class TfmRTAuswPar;
class TfrRTAuswPar;

// The parameters of a training evaluation: the period it covers and the training kinds it collects, a
// row of tbURTAPar_ under the evaluation. A new record starts from the defaults of the training
// settings (period offsets in days before today, the kind codes).
class TRTAuswPar : public TDBObject {
public:
    // The owning record (the evaluation) and the patient's display name.
    TRTAuswPar(TDBObject* owner, const QString& asPatName);
    ~TRTAuswPar() override;

    QString ClassName() const override { return QStringLiteral("TRTAuswPar"); }

    // The modal dialog; returns its last modal result (0 when no dialog can be shown).
    int Edit() override;
    // The controls of the frame while bFrameEdit is set, else those of the dialog. A kind's box is
    // ticked when its whole code stands in RTArten (either stored form).
    void EditFelderFuellen() override;
    // The same for the given controls (a window's undo brings the stored values back this way).
    void FelderFuellen(RTAuswParControls& controls);
    // RTArten from the ticked boxes as a quoted list ("'TRBFKL', 'TRBFRE2'"), ABeginn at midnight of the
    // first day, AEnde at 23:59:59 of the last; false with the hint when no kind is ticked. A date that
    // cannot be read raises.
    bool EditFelderLesen() override;
    virtual bool FrameEdit();

    // The record that ended its frame edit and the result (1 saved, 2 cancelled).
    using EditFinishedCallback = std::function<void(TDBObject* sender, int nResult)>;
    // Shows the frame (the one given, else a new one) inside parent at left/top; false without a parent
    // or when it cannot be shown.
    bool EditFrameAnzeigen(TfrRTAuswPar*& frame, QObject* parent, int left, int top,
                           EditFinishedCallback callback);
    // Frees the frame and clears the reference (and the record's use of it).
    void EditFrameLoeschen(TfrRTAuswPar*& frame);
    // Arms the frame: OK then saves with these, Cancel reads the record again.
    bool FrameEditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                              bool reRead);
    bool FrameEditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr, bool reRead);
    void FrameOKBtnClick(QObject* sender);
    void FrameCancelBtnClick(QObject* sender);
    void FrameUndoBtnClick(QObject* sender);
    void FrameHelpBtnClick(QObject* sender);
    void EditFinished(int nResult);
    // The frame is going away: the record forgets it (called by the frame's destructor).
    void FrameVerloren(TfrRTAuswPar* frame);
    TdmPat* GetdmPatOwner() const;
    TExtDB* GetedbOwner() const;

    TDBObject* tdbOwner = nullptr;
    std::unique_ptr<TfmRTAuswPar> fmEdit;
    TfrRTAuswPar* frEdit = nullptr;
    bool bFrameEdit = false;
    bool bFrameSpeichern = false;
    fb::Attachment* ibdbFrame = nullptr;
    TDataSetList lstFrame;
    fb::Transaction* ibtaFrame = nullptr;
    EditFinishedCallback OnEditFinished;
    QString asPatName;
    // The owning evaluation (not owned).
    TRTAuswertung* rtaAuswertung = nullptr;

    // The defaults read from the training settings; offsets 0 and no kinds when the settings key cannot
    // be opened.
    struct Vorgaben {
        qint32 nBeginnOffset = 0;
        qint32 nEndeOffset = 0;
        QString asArten;
    };
    static Vorgaben LeseVorgaben();
};

} // namespace orv
