#pragma once

#include "db/edcDBObject.h"
#include "db/LoadProfileSetLink.h"
#include "training/LastProfilStruct.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace orv {

class LastProfilFrame;
class LastProfileWindow;
class TdmPat;

// One load profile of an ergometer or treadmill exercise test: device kind, load form, start load,
// recovery phases, alarm limits, blood-pressure and lactate schedules, treadmill values and the
// free-load tables. One row of tbLastprofil_.
//
// The 66 properties are declared in a fixed order that is part of the contract: the examination's own
// copy of a load profile declares the same properties in the same order and is filled position by
// position.
class TLastProfil : public TDBObject {
public:
    TLastProfil();

    QString ClassName() const override { return QStringLiteral("TLastProfil"); }
    QString windowLabel(const TEigenschaft& e) const override;

    // Number of properties, and the name and column of each in declaration order.
    static constexpr int nPropertyCount = 66;
    static QString PropertyName(int index);
    static QString ColumnName(int index);

    // The ergospirometry switch; the stage and ramp load forms follow it ("BFSTUFE" <-> "BFSTUFE_SPIRO",
    // "BFRAMPE" <-> "BFRAMPE_SPIRO"), every other load form stays as it is.
    void SetbErgospirometrie(bool value);
    bool GetbErgospirometrie() const { return bErgospirometrie_; }
    // Stores the flag; false also switches ergospirometry off.
    void SetbHideErgospirometrie(bool value);
    bool GetbHideErgospirometrie() const { return bHideErgospirometrie_; }

    // The switch follows the load form read; values a row from before their columns leaves empty get
    // their defaults (Typ and LBProtokoll 1, lactate and treadmill recovery switches off, lactate
    // intervals 0).
    // Stage 10 of the protocols is then restored from Divers1.
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;
    // Stage 10 of every protocol goes into Divers1 (80 bytes) before each insert and update.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    // The base copy, then the switch from the copied load form and stage 10 from the source's Divers1
    // (what it holds as last read or written, not the source's protocols in memory).
    bool CopyFrom(TDBObject* source, bool bFKKopieren, bool bIgnoreClass) override;

    // The frame binding: fills the bound frame (nothing without one) and reads it back (false without
    // one). Radio groups, the ergospirometry box, the schedules and the free-load grids are handled here.
    void EditFelderFuellen() override;
    bool EditFelderLesen() override;

    // The image and the free-load entries of this profile. Entries held by the structure are released
    // first; a free-load table takes no more entries than its blob holds, and the image counts those.
    virtual void FillStruct(TLastProfilStruct* lps);
    // The profile from an image and its entries; of the protocol block only stage 10 is taken. The
    // structure is left unchanged.
    virtual void SetFromStruct(const TLastProfilStruct* lps);

    // The five built-in treadmill protocols (stage 10 reset to zero).
    void BuildLBProfile();
    // The protocol table as stored in the image (1480 bytes).
    QByteArray LBProfileBytes() const;

    // Binds the properties the frame edits to its controls, by object name.
    void BindFrameControls();
    LastProfilFrame* GetfrLastprofil() const { return frLastprofil_; }
    void SetfrLastprofil(LastProfilFrame* frame) { frLastprofil_ = frame; }

    // The built-in protocols in LBProtokoll order (1 Bruce .. 5 Balke); the frame edits stage 10.
    std::array<TLBProfil, kLBProfilAnzahl> LBProfile{};

private:
    void ergospirometryFromLoadForm();
    // Stage 10 of each protocol: stage 9's speed and grade, then the pairs the blob holds, duration -1.
    void stage10FromDivers1(TEigenschaft* divers1);

    LastProfilFrame* frLastprofil_ = nullptr;

    bool bErgospirometrie_ = false;
    bool bHideErgospirometrie_ = false;
};

// The installation's set of the twenty selectable load profiles: the rows of tbLastprofil_ numbered 1
// to 20, in positions 0 to 19. Read with one query, saved one by one, edited together in the set's
// window, one frame per profile.
class TLastProfile : public TDBObject, public LoadProfileSet {
public:
    static constexpr int nProfile = 20;

    // Twenty new profiles; with a data module they are read at once through its database in its
    // default transaction. The window is made when the training windows are installed.
    explicit TLastProfile(TdmPat* dm);
    ~TLastProfile() override;

    QString ClassName() const override { return QStringLiteral("TLastProfile"); }

    // The profile of position 0..19 (owned by the set), null outside.
    TLastProfil* Profil(int position) const;

    // All rows in one query; a row numbered outside 1..20 takes no position, of two rows with one number
    // the later wins. A position no row fills keeps its profile, numbered position + 1 when it is new so
    // that a save inserts the missing row once.
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    // Every profile changed here, all of them even after a failure; true when every save succeeded.
    // A profile another workstation changed too since it was read here is not written: a box names
    // it and it shows the stored state again.
    bool SaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool SaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    // Profiles are never deleted: false.
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    // Binds and fills the frames and shows the window until every profile reads back (or it is left).
    int Edit() override;
    bool EditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr, bool bLesen) override;
    bool EditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                         bool bLesen) override;
    virtual bool EditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr,
                                 int nAnzahlProfile, int nProfil);
    virtual bool EditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                                 int nAnzahlProfile, int nProfil);
    // Binds every profile to the window's frame of its position (the window is made when missing).
    void EditFelderZuweisen();

    // LoadProfileSet
    bool ProfilesRead() const override { return bGelesen_; }
    bool ReadProfiles(fb::Attachment* db, fb::Transaction* tr) override { return ReadFromDB(db, tr); }
    TLastProfil* CopyProfile(int nProfil) override;
    bool EditProfiles(fb::Attachment* db, fb::Transaction* tr, int nAnzahlProfile, int nProfil) override;
    void SetComponent(DBComponentLink* edb) override { SetedbAkt(edb); }

    LastProfileWindow* GetfmLastProfile() const { return fmLastProfile_.get(); }

private:
    // `lost` tells that the connection to the database ended on the way.
    bool saveProfile(int position, fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                     bool& lost);
    std::unique_ptr<TLastProfil> storedProfile(const TLastProfil& p, fb::Attachment* db, fb::Transaction* tr,
                                               bool lock);
    void refreshProfile(int position, fb::Attachment* db);

    std::array<std::unique_ptr<TLastProfil>, nProfile> profiles_;
    // Per position: the profile as this workstation last read or stored it, and its row as a read
    // gave it then; a save tells by them what changed here and what changed elsewhere.
    std::array<QByteArray, nProfile> localImage_;
    std::array<QByteArray, nProfile> storedImage_;
    std::unique_ptr<LastProfileWindow> fmLastProfile_;
    fb::Attachment* dbEdit_ = nullptr;
    TDataSetList dsEdit_;
    fb::Transaction* trEdit_ = nullptr;
    int nProfilAnzahl_ = 0;
    int nAktProfil_ = 0;
    bool bGelesen_ = false;
};

// Installs the set for the database component (call once at program start).
void RegisterLastProfileSet();

// Lets the schema update create load profiles (it fills missing profiles up to twenty).
void RegisterLastProfilForUpdate();

} // namespace orv
