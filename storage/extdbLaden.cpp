// Typed loads of stored examinations by key.
#include "storage/extdbKomplett.h"

#include "db/eddmPatient.h"
#include "db/ExtDBScopes.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "storage/StorageInternal.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"

#include <memory>

namespace orv {

namespace {

constexpr _TPowerCubeProgramm kLadeProgramm = 3; // AfterRead derives the program from the stored code

} // namespace

// The common path of the typed loads. A record the caller hands in is never freed here: on failure the
// result is null and the record stays the caller's. A record made here is freed on failure. A key that
// names no stored examination is no failure (the record keeps its initial values, key set, still new).
template <typename T, typename Make>
T* TExtDBKomplett::LadeTyp(const char* operation, const QString& asPK, T* daten, Make make) {
    if (asPK.isEmpty())
        return nullptr;
    ExklusiverVorgang vorgang(*this, operation);
    if (vorgang.abgelehnt())
        return nullptr;

    std::unique_ptr<T> eigenes;
    T* record = daten;
    if (record == nullptr) {
        eigenes = make();
        record = eigenes.get();
    }
    bool gelesen = false;
    {
        BusyCursor cursor;
        try {
            record->esPK->vWert = asPK;
            record->edbUntersuchung = this;
            record->SetedbAkt(this);
            record->nProgressSleep = nSleepTime;
            if (dmPat) {
                fb::Transaction& tr = dmPat->ibtaDefault;
                if (tr.active())
                    tr.commit();
                tr.start();
                gelesen = record->ReadFromDB(&dmPat->ibdbZelkova, &tr);
            }
        } catch (...) {
            gelesen = false;
        }
    }
    // A closed connection fails the load with its box here (a record made here is freed by then, one
    // handed in stays the caller's).
    const bool neuGestartet = OhneAusnahme(
        operation,
        [this] {
            if (dmPat) {
                fb::Transaction& tr = dmPat->ibtaDefault;
                if (tr.active())
                    tr.commit();
                tr.start();
            }
        },
        DbVorgang::Laden);
    if (!gelesen || !neuGestartet)
        return nullptr;
    eigenes.release();
    return record;
}

TRuheEKG* TExtDBKomplett::LadeRuheEKG(QString asPK, TRuheEKG* rekgDaten) {
    TRuheEKG* record = LadeTyp<TRuheEKG>("LadeRuheEKG", asPK, rekgDaten, [this] {
        return std::make_unique<TRuheEKG>(QString(), dmPat.get());
    });
    if (record == nullptr || dynamic_cast<TRuheEKGNK*>(record) != nullptr ||
        record->Ereignis->vWert.toString() != QLatin1String("UREKGNK"))
        return record;
    // Stored with XML, measurement and findings data: loaded as such. A record handed in stays the
    // caller's (callers compare the result with what they handed in); one made here is freed.
    if (record != rekgDaten)
        delete record;
    return LadeRuheEKGNK(asPK, nullptr);
}

TRuheEKGNK* TExtDBKomplett::LadeRuheEKGNK(QString asPK, TRuheEKGNK* rekgnkDaten) {
    return LadeTyp<TRuheEKGNK>("LadeRuheEKGNK", asPK, rekgnkDaten,
                               [this] { return std::make_unique<TRuheEKGNK>(QString(), dmPat.get()); });
}

TBelastungsEKG* TExtDBKomplett::LadeBelastungsEKG(QString asPK, TBelastungsEKG* bekgDaten) {
    return LadeTyp<TBelastungsEKG>("LadeBelastungsEKG", asPK, bekgDaten, [this] {
        return std::make_unique<TBelastungsEKG>(QString(), dmPat.get());
    });
}

TRhythmusEKG* TExtDBKomplett::LadeRhythmusEKG(QString asPK, TRhythmusEKG* ryekgDaten) {
    return LadeTyp<TRhythmusEKG>("LadeRhythmusEKG", asPK, ryekgDaten,
                                 [this] { return std::make_unique<TRhythmusEKG>(QString(), dmPat.get()); });
}

TLangzeitBlutdruckMessung*
TExtDBKomplett::LadeLangzeitBlutdruckMessung(QString asPK, TLangzeitBlutdruckMessung* lbdmDaten) {
    return LadeTyp<TLangzeitBlutdruckMessung>("LadeLangzeitBlutdruckMessung", asPK, lbdmDaten, [this] {
        return std::make_unique<TLangzeitBlutdruckMessung>(QString(), dmPat.get());
    });
}

TLangzeitEKG* TExtDBKomplett::LadeLangzeitEKG(const QString& asPK, TLangzeitEKG* lzekgDaten) {
    if (!asPK.isEmpty() && lzekgDaten != nullptr)
        kopiereLZEKGFlags(*this, *lzekgDaten, false);
    return LadeTyp<TLangzeitEKG>("LadeLangzeitEKG", asPK, lzekgDaten, [this] {
        auto r = std::make_unique<TLangzeitEKG>(QString(), dmPat.get(), nullptr, false);
        kopiereLZEKGFlags(*this, *r, false);
        return r;
    });
}

TSpirometrie* TExtDBKomplett::LadeSpirometrie(QString asPK, TSpirometrie* spmDaten) {
    return LadeTyp<TSpirometrie>("LadeSpirometrie", asPK, spmDaten, [this] {
        return std::make_unique<TSpirometrie>(QString(), dmPat.get(), kLadeProgramm);
    });
}

TIPNTest* TExtDBKomplett::LadeIPNTest(QString asPK, TIPNTest* ipntDaten) {
    return LadeTyp<TIPNTest>("LadeIPNTest", asPK, ipntDaten,
                             [this] { return std::make_unique<TIPNTest>(QString(), dmPat.get()); });
}

TLaktatTest* TExtDBKomplett::LadeLaktatTest(QString asPK, TLaktatTest* lktDaten) {
    return LadeTyp<TLaktatTest>("LadeLaktatTest", asPK, lktDaten,
                                [this] { return std::make_unique<TLaktatTest>(QString(), dmPat.get()); });
}

TArchivUntersuchung* TExtDBKomplett::LadeArchivUntersuchung(QString asPK, TArchivUntersuchung* auDaten) {
    return LadeTyp<TArchivUntersuchung>("LadeArchivUntersuchung", asPK, auDaten, [this] {
        return std::make_unique<TArchivUntersuchung>(QString(), dmPat.get(), QString());
    });
}

TRehaTraining* TExtDBKomplett::LadeRehaTraining(QString asPK, TRehaTraining* rtrDaten) {
    return LadeTyp<TRehaTraining>("LadeRehaTraining", asPK, rtrDaten,
                                  [this] { return std::make_unique<TRehaTraining>(QString(), dmPat.get()); });
}

TRTAuswertung* TExtDBKomplett::LadeRehaTrainingsAuswertung(QString asPK, TRTAuswertung* rtaDaten) {
    return LadeTyp<TRTAuswertung>("LadeRehaTrainingsAuswertung", asPK, rtaDaten, [this] {
        return std::make_unique<TRTAuswertung>(QString(), QString(), dmPat.get());
    });
}

// The record class of the direct load. Codes compare exactly; the prefix rows need the whole prefix.
// Besides the table of the examination lists: the stress ECG with lactate ("UBEKG_LAKTAT",
// "UBEKG_SPIRO_LAKTAT") and the spirometry programs stored under their own codes ("UMVV", "UBGA",
// "USMOKER"), which the records write and which could otherwise never be opened from a list. A
// rehabilitation host (awReha) opens training sessions and evaluations only.
std::unique_ptr<TUntersuchung> TExtDBKomplett::DirektLadenRecord(const QString& asEreignis) const {
    TdmPat* dm = dmPat.get();
    auto is = [&asEreignis](const char* code) { return asEreignis == QLatin1String(code); };
    switch (awTyp) {
    case awKeine:
        return std::make_unique<TUntersuchung>(QStringLiteral("0"), nullptr);
    case awEKG:
    case awVetEKG:
    case awEKGHL7:
        if (is("UREKGNK"))
            return std::make_unique<TRuheEKGNK>(QString(), dm);
        if (is("UREKG"))
            return std::make_unique<TRuheEKG>(QString(), dm);
        if (is("UBEKG") || is("UBEKG_SPIRO") || is("UBEKG_LAKTAT") || is("UBEKG_SPIRO_LAKTAT"))
            return std::make_unique<TBelastungsEKG>(QString(), dm);
        if (is("URYEKG"))
            return std::make_unique<TRhythmusEKG>(QString(), dm);
        if (is("URTRAIN"))
            return std::make_unique<TRehaTraining>(QString(), dm);
        if (is("URTRAINAUSW"))
            return std::make_unique<TRTAuswertung>(QString(), QString(), dm);
        if (is("ULBDM"))
            return std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm);
        if (is("ULZEKG")) {
            auto r = std::make_unique<TLangzeitEKG>(QString(), dm, nullptr, false);
            kopiereLZEKGFlags(*this, *r, false);
            return r;
        }
        if (asEreignis.startsWith(QLatin1String("USPIRO")) || is("UMVV") || is("UBGA") || is("USMOKER"))
            return std::make_unique<TSpirometrie>(QString(), dm, kLadeProgramm);
        if (is("UIPN"))
            return std::make_unique<TIPNTest>(QString(), dm);
        if (asEreignis.startsWith(QLatin1String("ULAKTAT")))
            return std::make_unique<TLaktatTest>(QString(), dm);
        if (asEreignis.startsWith(QLatin1String("UA")))
            return std::make_unique<TArchivUntersuchung>(QString(), dm, QString());
        return nullptr;
    case awReha:
        if (is("URTRAIN"))
            return std::make_unique<TRehaTraining>(QString(), dm);
        if (is("URTRAINAUSW"))
            return std::make_unique<TRTAuswertung>(QString(), QString(), dm);
        return nullptr;
    default:
        return nullptr;
    }
}

TUntersuchung* TExtDBKomplett::UntersuchungDirektLaden(QString asPK, QString asEreignis, bool bNurParameter) {
    bool bCanLoad = true;
    DBUntersuchungLaden(asPK, bCanLoad);
    if (!bCanLoad)
        return nullptr;
    BusyCursor cursor;
    std::unique_ptr<TUntersuchung> record = DirektLadenRecord(asEreignis);
    if (!record)
        return nullptr;
    record->esPK->vWert = asPK;
    record->edbUntersuchung = this;
    record->SetedbAkt(this);
    record->nProgressSleep = nSleepTime;
    record->bNurParameterLaden = bNurParameter;
    // In a transaction of the record's own: the default transaction stays as it is. A failed read (its
    // box has been shown) gives null, never a blank examination a host could show or write back.
    if (!dmPat || !record->ReadFromDB(&dmPat->ibdbZelkova, nullptr))
        return nullptr;
    return record.release();
}

} // namespace orv
