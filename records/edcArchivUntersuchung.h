#pragma once

#include "db/edcBlobDaten.h"
#include "records/edcUntersuchung.h"
#include "records/ParAuswWindow.h"

#include <memory>

namespace orv {

// The recording record of an archived document: the period it covers and the key of the examination
// an archive copy was made from. One row of tbArchivParAufn_.
class TArchivParAufn : public TDBObject {
public:
    TArchivParAufn();
    QString ClassName() const override { return QStringLiteral("TArchivParAufn"); }
    // The archive copy's delete looks it up to free the examination it was made from.
    bool deletableBeforeItsWhole() const override { return false; }

    // The examination that created it (not owned).
    TUntersuchung* untAkt = nullptr;
};

// The findings of an archived document: the findings texts and flags as they were archived. One row of
// tbArchivParAusw_. Its window shows the texts, who wrote them and the findings flag locked; only the
// pathological flag (and the date field) can be changed, and only they are read back.
class TArchivParAusw : public TDBObject {
public:
    TArchivParAusw();
    ~TArchivParAusw() override;
    QString ClassName() const override { return QStringLiteral("TArchivParAusw"); }

    // The modal result of the window's last showing (1 OK); 0 without a window layer.
    int Edit() override;
    void EditFelderFuellen() override;
    bool EditFelderLesen() override;

    // The window of a running Edit; null otherwise.
    std::unique_ptr<ParAuswWindow> fmParAusw;
    // The examination that created it (not owned).
    TUntersuchung* untAkt = nullptr;
};

// A document, as a rule a PDF report, kept as an examination of a patient: kind "UARCHIV" or "UA"
// followed by the source kind code without its "U" ("UAREKG"), with its recording record, its findings
// and the document itself; the sub-record codes are fixed whatever the kind code. Insert, read and
// update return their failure without a box. After a read that read the document, a private temporary
// copy "AUP….PDF" (owner-only) is made for viewers; each new copy replaces the previous one, and the
// last goes with the object.
class TArchivUntersuchung : public TUntersuchung {
public:
    TArchivUntersuchung(const QString& asPatSur, TdmPat* dmPat, const QString& asEreignis);
    ~TArchivUntersuchung() override;

    QString ClassName() const override { return QStringLiteral("TArchivUntersuchung"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    // Replaces the temporary copy of the document by a new one named in asPDFFileName. False, with
    // asPDFFileName empty and no copy left, when the last read did not read the document or the copy
    // cannot be made. ReadFromDB calls it at its end.
    virtual bool AfterRead2();

    TArchivParAufn* archivParAufn = nullptr;
    TArchivParAusw* archivParAusw = nullptr;
    TBlobDaten* blobPDF = nullptr;
    // The temporary copy of the document made after the last read; empty when there is none.
    QString asPDFFileName;

    static const UntersuchungsArt& Art();

private:
    void removeCopy();
    bool bDokumentGelesen_ = false;
};

} // namespace orv
