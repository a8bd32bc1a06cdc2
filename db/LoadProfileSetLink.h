#pragma once

#include <functional>
#include <memory>

namespace orv {

class DBComponentLink;
class TdmPat;
class TLastProfil;

namespace fb {
class Attachment;
class Transaction;
} // namespace fb

// The set of the twenty load profiles (TLastProfile) as the database component uses it. The set lives
// in the training library; it registers a factory at program start, as the load-profile record does
// for the schema update.
class LoadProfileSet {
public:
    virtual ~LoadProfileSet() = default;

    // Whether the last read of the profiles succeeded.
    virtual bool ProfilesRead() const = 0;
    // Reads all profiles again (the caller's transaction).
    virtual bool ReadProfiles(fb::Attachment* db, fb::Transaction* tr) = 0;
    // A new copy of profile n (1..20) with its key; the caller owns it. Null outside 1..20.
    virtual TLastProfil* CopyProfile(int nProfil) = 0;
    // Runs the editor with that many profiles offered and that one selected and saves in the
    // transaction; false on cancel or failure.
    virtual bool EditProfiles(fb::Attachment* db, fb::Transaction* tr, int nAnzahlProfile, int nProfil) = 0;
    virtual void SetComponent(DBComponentLink* edb) = 0;
};

// Makes the set over a data module: it reads the profiles at once through the data module's database.
using LoadProfileSetFactory = std::function<std::unique_ptr<LoadProfileSet>(TdmPat* dmPat)>;
// Installs the factory for the process (an empty function: none); returns the one installed before.
LoadProfileSetFactory setLoadProfileSetFactory(LoadProfileSetFactory factory);
// A new set, or null when no factory is installed.
std::unique_ptr<LoadProfileSet> createLoadProfileSet(TdmPat* dmPat);

} // namespace orv
