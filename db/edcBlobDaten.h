#pragma once

#include "db/edcDBObject.h"

namespace orv {

class TUntersuchung;

// The generic blob sub-record: one row of tbBlobs_ holding one block of bytes (a signal, raw data, a
// series of readings, an archived document) of an examination. Its content lives in the blob property
// "Inhalt" with the memory limit and compression level of the settings.
class TBlobDaten : public TDBObject {
public:
    TBlobDaten();
    TBlobDaten(const QString& ueSur, const QString& peSur, const QString& patSur);

    QString ClassName() const override { return QStringLiteral("TBlobDaten"); }
    int Edit() override { return 0; }
    void EditFelderFuellen() override { TDBObject::EditFelderFuellen(); }
    bool EditFelderLesen() override { return TDBObject::EditFelderLesen(); }
    QString recordKindName() const override {
        return kindName.isEmpty() ? TDBObject::recordKindName() : kindName;
    }

    // What staff know this blob as, where its examination names it (a Holter's analysis); otherwise the
    // name of the blob table's rows.
    QString kindName;

    TEigenschaft* FKUEreignis = nullptr;
    TEigenschaft* FKPatEreignis = nullptr;
    TEigenschaft* FKPatient = nullptr;
    TEigenschaft* Ereignis = nullptr;
    TEigenschaft* SWName = nullptr;
    TEigenschaft* SWVersion = nullptr;
    TEigenschaft* Inhalt = nullptr;
    // The examination that owns this blob; set by the owner.
    TUntersuchung* untAkt = nullptr;
};

} // namespace orv
