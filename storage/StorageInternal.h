#pragma once

// Shared by the source files of the complete component; not part of its interface.
#include "fb/Attachment.h"
#include "storage/extdbKomplett.h"

#include <QString>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include <exception>
#include <memory>

namespace orv::storage_detail {

// Texts of the storage operations.
constexpr int kStrFehler = 15101;
constexpr int kStrVorgangLaeuft = 16201;
constexpr int kStrPatientFehlt = 16202;
constexpr int kStrPatientGeloescht = 16203;

std::unique_ptr<MergePatWarnungWindow> createMergePatWarnung(TExtDB* owner, TPatient* patAlt,
                                                             TPatient* patNeu);

// A connection of its own to the database of `db`, with its login, for looking at what a commit without an
// answer left there. Each call is bounded as db's are (30 s where db has no bound), so that a server that
// stops answering again ends the look instead of freezing the window, and every wait, the connect's
// included, keeps the window alive with the wait window of db. While it is open, what the window's events
// would start on `db` (still the operation's, and nothing answers there) is refused. Connects at
// construction; throws when it cannot.
class NachsehVerbindung {
public:
    explicit NachsehVerbindung(fb::Attachment& db);
    NachsehVerbindung(const NachsehVerbindung&) = delete;
    NachsehVerbindung& operator=(const NachsehVerbindung&) = delete;

    fb::Attachment& db() { return verbindung_; }
    std::chrono::milliseconds bound() const { return bound_; }

private:
    // Declared first: ends only after the look-up's connection has gone.
    fb::Attachment::WindowAliveScope ruhig_;
    std::chrono::milliseconds bound_;
    fb::Attachment verbindung_;
};

} // namespace orv::storage_detail

namespace orv {

class TLangzeitEKG;

namespace fb {
class Attachment;
class Transaction;
} // namespace fb

// Ends a transaction a refused or failed write left open, without a box of its own: the refusal has its
// box already.
void rollbackQuietly(fb::Transaction& tr) noexcept;

// Copies the component's Holter flags into a record; a load leaves bLZEKGKanInvSave out.
void kopiereLZEKGFlags(const TExtDB& ext, TLangzeitEKG& lzekg, bool bMitKanInv);

// How one kind runs the pattern.
enum class SaveGuard {
    A,      // null patient and no connection quiet, the argument errors pass to the caller
    B,      // everything under one guard with the error box; no connection is reported
    BQuiet, // style B, but no connection returns quietly
    AThenB, // patient and connection as A, then the guard of B (IPN test)
};

struct TExtDBKomplett::SaveKind {
    const char* operation;
    const char* argument;
    SaveGuard guard;
    // The training records save in the data module's second transaction.
    bool bStore = false;
};

// The kind-specific work at the places the pattern leaves open.
struct TExtDBKomplett::SaveSteps {
    // Under the guard of B, after the examination and patient tests and before connecting.
    std::function<void()> vorVerbinden;
    // Style A, after the examination test (may raise; the connection stays).
    std::function<void()> nachUntersuchungsTest;
    // After component, pause and data module are set on the examination.
    std::function<void()> nachKomponente;
    // The sub-record stamps in the kind's order, with the work between them.
    std::function<void(const QString& asPatSur)> stempel;
    // After an insert that gave a key, in the save's transaction: false fails the save.
    std::function<bool(fb::Transaction& tr)> nachInsert;
};

// One kind of the copy into the destination database.
struct TExtDBKomplett::DestKind {
    const char* operation;
    const char* argument;
    // The sub-records with their codes, in the order they are prepared.
    std::function<std::vector<std::pair<TDBObject*, QString>>(TUntersuchung*)> teile;
    // The typed load that reads the object back from the source (the object handed in).
    std::function<TUntersuchung*(TExtDBKomplett&, const QString&, TUntersuchung*)> laden;
    // Work outside the database that has to be done before the examination is inserted into the
    // destination, in the destination's transaction started: false (its box shown) fails the copy. What
    // it leaves behind is undone through rueckgaengig when the copy fails before the commit, and
    // finished through fertig once the commit has happened.
    std::function<bool(TExtDBKomplett&, TUntersuchung*, fb::Transaction& zielTr,
                       std::function<void()>& rueckgaengig, std::function<void()>& fertig)>
        vorInsert = {};
    // Writes the creators and creation dates into the destination; empty: the examination's
    // ChangeCreateUserDate.
    std::function<bool(TUntersuchung*, fb::Attachment*, fb::Transaction*)> ersteller = {};
};

} // namespace orv
