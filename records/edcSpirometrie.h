#pragma once

#include "records/edcUntersuchung.h"

#include <QtGlobal>

namespace orv {

// The program of the PowerCube lung-function device that ran (3 spirometry, 4 MVV, 8 blood-gas
// analysis, 9 smoker test).
using _TPowerCubeProgramm = qint8;

// A lung-function examination: an examination row without sub-records whose kind code and display name
// follow from the device program. Programs 4, 8 and 9 store "USPIROMVV", "USPIROBGA" and
// "USPIROSMOKER", every other program "USPIROMETRIE" as program 3 (codes the database's examination
// list knows); a read maps these codes and the older "UMVV", "UBGA", "USMOKER" and "USPIRO" back to
// their program. An update writes nothing and succeeds.
class TSpirometrie : public TUntersuchung {
public:
    TSpirometrie(const QString& asPatSur, TdmPat* dmPat, _TPowerCubeProgramm programm);
    ~TSpirometrie() override;

    QString ClassName() const override { return QStringLiteral("TSpirometrie"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    // Sets the program from the stored kind code.
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    // Applies the program's kind code, display name and stored program.
    virtual void SetpcpPowerCubeProgramm(_TPowerCubeProgramm programm);

    QString ArtText(const UntersuchungsArt& art) const override;

    _TPowerCubeProgramm pcpPowerCubeProgramm = 3;
    // Display name of the kind, the kind text of every progress report.
    QString asUntersuchungsName;

    static const UntersuchungsArt& Art();
};

} // namespace orv
