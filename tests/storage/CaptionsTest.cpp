// Every record kind a box can name, with the parts written with it: each value the change check compares
// (and so a conflict box can name) has a caption as staff know it from its window, never its column or
// its internal name; and none of them costs anything before a box asks for it.
#include <gtest/gtest.h>

#include "db/edcBlobDaten.h"
#include "db/edcDBObject.h"
#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "db/edcSysPar.h"
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "exams/edcLBDM.h"
#include "holter/edcLZEKG.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcRhythmusEKG.h"
#include "records/edcRuheEKG.h"
#include "records/edcSpirometrie.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"
#include "training/edcTrGruppe.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <memory>

namespace orv {
namespace {

struct Kind {
    const char* name;
    std::function<std::unique_ptr<TDBObject>()> make;
};

template <typename T, typename... A> std::function<std::unique_ptr<TDBObject>()> made(A... args) {
    return [=] { return std::unique_ptr<TDBObject>(std::make_unique<T>(args...)); };
}

const Kind kKinds[] = {
    {"Patient",
     [] { return std::unique_ptr<TDBObject>(std::make_unique<TPatient>(awReha, nullptr, false)); }},
    {"Tier", [] { return std::unique_ptr<TDBObject>(std::make_unique<TPatient>(awVetEKG, nullptr, false)); }},
    {"Ruhe-EKG", made<TRuheEKG>(QString(), static_cast<TdmPat*>(nullptr))},
    {"Ruhe-EKG mit Messung", made<TRuheEKGNK>(QString(), static_cast<TdmPat*>(nullptr))},
    {"Belastungs-EKG", made<TBelastungsEKG>(QString(), static_cast<TdmPat*>(nullptr))},
    {"Rhythmus-EKG", made<TRhythmusEKG>(QString(), static_cast<TdmPat*>(nullptr))},
    {"Spirometrie", made<TSpirometrie>(QString(), static_cast<TdmPat*>(nullptr), _TPowerCubeProgramm(0))},
    {"Archiv", made<TArchivUntersuchung>(QString(), static_cast<TdmPat*>(nullptr), QStringLiteral("UARCH"))},
    {"Langzeit-Blutdruck", made<TLangzeitBlutdruckMessung>(QString(), static_cast<TdmPat*>(nullptr))},
    {"IPN", made<TIPNTest>(QString(), static_cast<TdmPat*>(nullptr))},
    {"Laktat", made<TLaktatTest>(QString(), static_cast<TdmPat*>(nullptr))},
    {"Langzeit-EKG",
     made<TLangzeitEKG>(QString(), static_cast<TdmPat*>(nullptr), static_cast<TPatient*>(nullptr), true)},
    {"Reha-Training", made<TRehaTraining>(QString(), static_cast<TdmPat*>(nullptr))},
    {"Trainingsauswertung", made<TRTAuswertung>(QString(), QString(), static_cast<TdmPat*>(nullptr))},
    {"Trainings-Stammdaten", made<TPatTrKDat>(static_cast<TPatient*>(nullptr))},
    {"Anamnese", made<TPatADat>(static_cast<TPatient*>(nullptr))},
    {"Trainingsgruppe",
     made<TTrGruppe>(static_cast<TdmPat*>(nullptr), static_cast<TExtDB*>(nullptr), awReha)},
    {"Lastprofil", made<TLastProfil>()},
    {"Systemeinstellung", made<TSysPar>()},
    {"Aufzeichnung", made<TBlobDaten>()},
};

// The record and every record written with it: its parts, a patient's companions.
void walk(TDBObject& r, const std::function<void(TDBObject&)>& visit) {
    visit(r);
    if (auto* u = dynamic_cast<TUntersuchung*>(&r))
        for (TDBObject* part : u->Teile())
            walk(*part, visit);
    if (auto* p = dynamic_cast<TPatient*>(&r)) {
        if (p->ptkdAkt)
            walk(*p->ptkdAkt, visit);
        if (p->padAkt)
            walk(*p->padAkt, visit);
    }
}

TEST(RecordCaptions, EveryComparedValueOfEveryRecordKindHasACaptionAsStaffKnowIt) {
    test::ScopedConfigFolder config;
    // An internal name: a capital inside a word ("AktGewicht"), a digit glued to a word ("Filter35"), a
    // column's underscore; or capitals alone ("BEKG") where no window label says so ("PLZ").
    const QRegularExpression internal(QStringLiteral("[a-zäöüß][A-Z]|[A-Za-z][0-9]|_"));
    const QRegularExpression capitals(QStringLiteral("^[A-Z0-9]+$"));
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<TDBObject> record = kind.make();
        walk(*record, [&](TDBObject& r) {
            for (int i = 0; i < r.elEigenschaften->Count(); ++i) {
                const TEigenschaft* e = r.elEigenschaften->Objects(i);
                if (e->bNoUpdate)
                    continue;
                const QString caption = r.captionOf(*e);
                const std::string where = r.asTabellenname.toStdString() + "." + e->asName.toStdString() +
                                          ": " + caption.toStdString();
                EXPECT_FALSE(caption.isEmpty()) << where;
                EXPECT_NE(caption.compare(e->asFeldName, Qt::CaseInsensitive), 0) << where;
                const bool named = !internal.match(caption).hasMatch() &&
                                   (!capitals.match(caption).hasMatch() || r.windowLabel(*e) == caption);
                EXPECT_TRUE(named) << where;
            }
        });
    }
}

} // namespace
} // namespace orv
