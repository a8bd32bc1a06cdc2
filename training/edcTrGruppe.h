#pragma once

#include "db/DBEnums.h"
#include "db/edcDBObject.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace orv {

class TdmPat;
class TExtDB;
class TTrGruppe;

// The group window (TfmTrainingsGruppe) as the group record sees it. Its controls are found by object
// name; the 32 place keys and names are the arrays its drag and drop edits. The training windows
// implement it.
class TrainingsGruppeWindow {
public:
    static constexpr int nPlaetzeMax = 32;
    virtual ~TrainingsGruppeWindow() = default;

    virtual QObject* Control(const QString& objectName) const = 0;
    // The embedded patient list: its data module and application kind.
    virtual void SetPatVerw(TdmPat* dm, TAnwendung aw) = 0;
    // Number of places (grid rows places + 1).
    virtual void SetnPlaetze(int places) = 0;
    virtual void SetTrGruppe(TTrGruppe* group) = 0;
    // Place i (0..31): the patient's key and display name, empty for a free place.
    virtual QString GetPlatzKey(int i) const = 0;
    virtual void SetPlatzKey(int i, const QString& key) = 0;
    virtual QString GetPlatzName(int i) const = 0;
    virtual void SetPlatzName(int i, const QString& name) = 0;
    // Centred on the screen, or at left and top on the desktop.
    virtual void Platzieren(bool zentriert, int left, int top) = 0;
    virtual int ShowModal() = 0;
};

// Makes the group window, owned by the database component; the training windows install it at start.
// Returns the previous factory.
using TrainingsGruppeWindowFactory = std::function<std::unique_ptr<TrainingsGruppeWindow>(TExtDB* owner)>;
TrainingsGruppeWindowFactory setTrainingsGruppeWindowFactory(TrainingsGruppeWindowFactory factory);

// A training group: a ward's standing appointment of patients who train together on a weekday and
// hour, with the occupancy of up to 32 training places. One row of tbRTrainGruppe_; the two place lists
// are stored as text blobs, one line per place.
class TTrGruppe : public TDBObject {
public:
    static constexpr int nPlaetze = 32;

    TTrGruppe(TdmPat* dm, TExtDB* edb, TAnwendung aw);

    QString ClassName() const override { return QStringLiteral("TTrGruppe"); }

    // The group dialog; shown again while reading it back fails. Returns the last modal result.
    int Edit() override;
    // By its name, whichever path writes or deletes it.
    QString shownInBox() const override;
    QString windowLabel(const TEigenschaft& e) const override;
    // The bound controls, then the first 32 places into the window's arrays.
    void EditFelderFuellen() override;
    // The 32 places of the window become the lists, then the bound controls are read.
    bool EditFelderLesen() override;
    // Each place blob is replaced by its list's lines, each ended by CR LF, in Windows-1252.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    // The lists from the blobs (split at CR LF, CR or LF), padded to 32 entries.
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;

    // Several workstations edit the occupancy of one group: the places are taken apart from the rest of
    // the row. Under the row's lock only the places changed here since they were read are written onto
    // the occupancy stored now, so a place another workstation filled stays; a place changed at both
    // to different patients keeps the stored one and is named in a box. The rest of the row is stored
    // as every record stores it.
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;

    // The weekday number of a date as the group stores it: 1 Sunday, 2 Monday, ..., 7 Saturday.
    static int WochentagVon(const QDate& date);

    TrainingsGruppeWindow* fmTrainingsGruppe = nullptr; // while Edit runs
    QStringList slPatientenKeys;
    QStringList slPatientenNamen;
    TExtDB* edbOwner = nullptr;
    TAnwendung awTyp = awKeine;

private:
    // Holds the row of every patient placed here since the group was read (all of them in a new group);
    // throws, in German, when one of them is gone or his row stays held elsewhere past the bound.
    void neuePlatzPatientenHalten(fb::Attachment* db, fb::Transaction* tr);
    // The memo bound to the remark, null when none is bound.
    QObject* BeschreibungMemo();

    TdmPat* dmPatAkt_ = nullptr;
    // The places as read or last stored here; empty before the first read.
    QStringList readKeys_;
    QStringList readNames_;
    // The transaction of a save that holds the placed patients already (before the group's row), so
    // that the write it makes does not ask for them again.
    fb::Transaction* patientsHeldIn_ = nullptr;
};

} // namespace orv
