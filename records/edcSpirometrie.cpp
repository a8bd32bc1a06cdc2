/*
 * Keeps a lung-function examination's device program, kind code and display name in step by means
 * of two tables. SetpcpPowerCubeProgramm sets all three from a program; the constructor calls it
 * directly, and AfterRead first turns the stored code into a program and then calls it too.
 * Storage goes through the shared Pattern functions with one descriptor for all programs.
 */
#include "records/edcSpirometrie.h"

#include "platform/StringTable.h"

namespace orv {

namespace {

struct Programm {
    _TPowerCubeProgramm programm;
    const char* ereignis;
    int nName;
};
// Program 3 and every program not listed.
constexpr Programm kSpirometrie = {3, "USPIROMETRIE", 15193};
// Searched in both directions, so programs and codes must each stay unique.
constexpr Programm kProgramme[] = {
    kSpirometrie,
    {4, "USPIROMVV", 15194},
    {8, "USPIROBGA", 15195},
    {9, "USPIROSMOKER", 15196},
};
// Codes of older rows and the programs they stand for.
struct AlterCode {
    const char* ereignis;
    _TPowerCubeProgramm programm;
};
constexpr AlterCode kAlteCodes[] = {{"UMVV", 4}, {"UBGA", 8}, {"USMOKER", 9}, {"USPIRO", 3}};

} // namespace

// Carries the code and name of program 3 whatever the object's program is; the object's own values
// are in Ereignis and asUntersuchungsName.
const UntersuchungsArt& TSpirometrie::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QLatin1String(kSpirometrie.ereignis);
        a.nArtText = kSpirometrie.nName;
        a.nInsertKeysProzent = 33;
        a.nInsertZeileProzent = 67;
        a.bLeseNullProzent = false;
        a.nLeseStartProzent = 33;
        a.nLeseZeileProzent = 95;
        return a;
    }();
    return art;
}

TSpirometrie::TSpirometrie(const QString& asPatSur, TdmPat* dmPat, _TPowerCubeProgramm programm)
    : TUntersuchung(asPatSur, dmPat) {
    SetpcpPowerCubeProgramm(programm);
}

TSpirometrie::~TSpirometrie() = default;

void TSpirometrie::SetpcpPowerCubeProgramm(_TPowerCubeProgramm programm) {
    // Starting from the default row makes an unlisted program end up as 3: passing 5 stores 3, not
    // 5.
    Programm row = kSpirometrie;
    for (const Programm& p : kProgramme)
        if (p.programm == programm)
            row = p;
    Ereignis->vWert = QLatin1String(row.ereignis);
    asUntersuchungsName = LoadStr(row.nName);
    pcpPowerCubeProgramm = row.programm;
}

// Ignores the descriptor, whose text would name program 3 for every program.
QString TSpirometrie::ArtText(const UntersuchungsArt&) const {
    return asUntersuchungsName;
}

bool TSpirometrie::AfterRead(fb::Attachment* db, fb::Transaction* tr) {
    // Has to precede the lookup, which relies on the code just read.
    TUntersuchung::AfterRead(db, tr);
    const QString code = Ereignis->vWert.toString();
    _TPowerCubeProgramm programm = kSpirometrie.programm;
    for (const Programm& p : kProgramme)
        if (code == QLatin1String(p.ereignis))
            programm = p.programm;
    for (const AlterCode& c : kAlteCodes)
        if (code == QLatin1String(c.ereignis))
            programm = c.programm;
    // The setter also replaces the code in memory: a row read with "UMVV" becomes program 4 and
    // then carries "USPIROMVV". An unknown code ends as program 3 with "USPIROMETRIE".
    SetpcpPowerCubeProgramm(programm);
    return true;
}

bool TSpirometrie::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TSpirometrie::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
// The examination row keeps what its insert wrote; the storage component calls this like the other
// kinds' updates.
bool TSpirometrie::UpdateInDB(fb::Attachment*, const TDataSetList&, fb::Transaction*) {
    return true;
}
bool TSpirometrie::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    return PatternRead(Art(), db, tr);
}
bool TSpirometrie::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TSpirometrie::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TSpirometrie::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

} // namespace orv
