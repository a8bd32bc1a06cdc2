// A delete of an examination read here, after another workstation (a second connection) changed one of
// its parts: refused with one German box naming the examination and what changed, nothing deleted; read
// again, it goes. Built without ORV_STORAGE_SERVER on an embedded database, with it on the isolated
// server.
#include "db/eddmPatient.h"
#include "exams/edcLBDM.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/edcLZEKG.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcRTAuswertung.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <vector>

namespace orv::test::deleteafterchangetest {
namespace {

using Art = std::function<std::unique_ptr<TUntersuchung>(TdmPat*)>;

// The patient of every case (neuerPatient) as a box names him.
const QString kPatientImKasten = QStringLiteral("\u201ELoesch, Lara, geb. 06.05.1961\u201C");

struct Fall {
    const char* name;
    Art art;
};

const Fall kFaelle[] = {
    {"RuheEKG", [](TdmPat* dm) { return std::make_unique<TRuheEKG>(QString(), dm); }},
    {"LangzeitEKG", [](TdmPat* dm) { return std::make_unique<TLangzeitEKG>(QString(), dm, nullptr, false); }},
    {"LangzeitBlutdruckMessung",
     [](TdmPat* dm) { return std::make_unique<TLangzeitBlutdruckMessung>(QString(), dm); }},
    {"RehaTrainingsAuswertung",
     [](TdmPat* dm) { return std::make_unique<TRTAuswertung>(QString(), QString(), dm); }},
};

// A text value of a part that staff edit (no key, no stamp, no copied code), as the part's index and the
// value's: the findings where the kind has them first.
std::pair<int, int> textwert(TUntersuchung& u) {
    std::vector<TDBObject*> teile(u.Teile().begin(), u.Teile().end());
    std::stable_partition(teile.begin(), teile.end(), [](TDBObject* t) {
        return t->asTabellenname.endsWith(QLatin1String("ParAusw_"), Qt::CaseInsensitive) ||
               t->asTabellenname.compare(QLatin1String("tbURTABef_"), Qt::CaseInsensitive) == 0;
    });
    for (TDBObject* t : teile) {
        const int teil = int(std::find(u.Teile().begin(), u.Teile().end(), t) - u.Teile().begin());
        for (int i = 0; i < t->elEigenschaften->Count(); ++i) {
            TEigenschaft* e = t->elEigenschaften->Objects(i);
            if (e->bBlob || e->vWert.typeId() != QMetaType::QString ||
                e->asName.startsWith(QLatin1String("SW")) || e->asName.contains(QLatin1String("Geschlecht")))
                continue;
            return {teil, i};
        }
    }
    return {-1, -1};
}

class LoeschenNachAenderung : public StorageBackendTest {
protected:
    static inline int laufend_ = 0;

    // A patient of his own for each case, under a key with the given prefix.
    std::unique_ptr<TPatient> neuerPatient(const char* praefix) {
        const QString key = QStringLiteral("%1%2").arg(QLatin1String(praefix)).arg(++laufend_);
        exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                             "DTGEBDATUM_) values ('%1', 'Loesch', 'Lara', 'W', '1961-05-06')")
                  .arg(key)});
        auto pat = this->patient(key);
        if (pat)
            pat->SetedbAkt(ext_.get());
        return pat;
    }

    // An examination of the case's kind stored through the component, and the same examination read
    // here, as the examination window reads it.
    struct Gelesen {
        QString key;
        std::unique_ptr<TUntersuchung> gespeichert;
        std::unique_ptr<TUntersuchung> hier;
    };
    Gelesen speichernUndHierLesen(const Fall& fall, const char* praefix) {
        Gelesen g;
        auto pat = neuerPatient(praefix);
        if (!pat)
            return g;
        TLastProfil lp;
        lp.EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("P-ZL");
        g.gespeichert = fall.art(ext_->GetdmPat());
        g.key = ext_->SpeichereUntersuchung(g.gespeichert.get(), pat.get(), &lp);
        if (g.key.isEmpty())
            return g;
        g.hier = fall.art(ext_->GetdmPat());
        g.hier->SetedbAkt(ext_.get());
        g.hier->esPK->vWert = g.key;
        if (!g.hier->ReadFromDB(&ext_->GetdmPat()->ibdbZelkova, nullptr))
            g.hier.reset();
        return g;
    }

    // The same, with the part read here that holds a text value staff edit, and that value.
    struct MitTextwert : Gelesen {
        TDBObject* teil = nullptr;
        TEigenschaft* wert = nullptr;
    };
    void speichernUndTextwertLesen(const Fall& fall, const char* praefix, MitTextwert& g) {
        static_cast<Gelesen&>(g) = speichernUndHierLesen(fall, praefix);
        ASSERT_FALSE(g.key.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        ASSERT_TRUE(g.hier);
        ASSERT_FALSE(g.hier->bNeu);
        const auto [t, w] = textwert(*g.gespeichert);
        ASSERT_GE(t, 0) << "the kind has no text value";
        g.teil = g.hier->Teile().at(size_t(t));
        g.wert = g.teil->elEigenschaften->Objects(w);
    }

    // A delete here that is refused: nothing deleted, and one box, whose text is given.
    void abgelehnt(TDBObject& hier, QString& text) {
        boxes_.clear();
        EXPECT_FALSE(hier.DeleteFromDB(&ext_->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr));
        ASSERT_EQ(boxes_.count(), 1);
        text = boxes_.last().text;
    }
    // Deleted here again, the examination goes with all its rows.
    void geloescht(TDBObject& hier, const QString& key) {
        boxes_.clear();
        EXPECT_TRUE(hier.DeleteFromDB(&ext_->GetdmPat()->ibdbZelkova, TDataSetList{}, nullptr))
            << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        EXPECT_EQ(rowsOfExamination(key), 0);
    }
};

TEST_P(LoeschenNachAenderung, AnExaminationWhosePartAnotherDeskChangedIsNotDeleted) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    for (const Fall& fall : kFaelle) {
        SCOPED_TRACE(fall.name);
        MitTextwert g;
        ASSERT_NO_FATAL_FAILURE(speichernUndTextwertLesen(fall, "ZLA", g));
        const QString& key = g.key;
        TUntersuchung* hier = g.hier.get();
        TDBObject* teil = g.teil;
        TEigenschaft* wert = g.wert;

        // The other workstation changes a value of one of its parts.
        exec({QStringLiteral("update %1 set %2 = 'dort' where %3 = '%4'")
                  .arg(teil->asTabellenname, wert->asFeldName, teil->esPK->asFeldName,
                       keyText(teil->esPK.get()))});

        QString text;
        ASSERT_NO_FATAL_FAILURE(abgelehnt(*hier, text));
        EXPECT_TRUE(text.contains(QStringLiteral("nichts gelöscht"))) << text.toStdString();
        EXPECT_TRUE(text.contains(teil->recordKindName())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("dort gespeichert dort"))) << text.toStdString();
        EXPECT_GT(rowsOfExamination(key), 0);
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            1);

        // The refused delete shows what is stored there; deleted again, the examination goes.
        EXPECT_EQ(wert->vWert.toString(), QStringLiteral("dort"));
        geloescht(*hier, key);
    }
}

// Its parts as read here, the examination's own row changed there: its parts, already gone in the
// delete's transaction, come back with the refusal, and the next delete takes everything.
TEST_P(LoeschenNachAenderung, AnExaminationWhoseOwnRowAnotherDeskChangedIsNotDeletedNorAnyOfItsParts) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    for (const Fall& fall : kFaelle) {
        SCOPED_TRACE(fall.name);
        Gelesen g = speichernUndHierLesen(fall, "ZLE");
        ASSERT_FALSE(g.key.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
        ASSERT_TRUE(g.hier);
        const QString& key = g.key;
        exec(
            {QStringLiteral("update TBPATEREIGNIS_ set BLDIVERS_ = 'Bemerkung dort' where VCSURROGAT_ = '%1'")
                 .arg(key)});
        const qint64 rows = rowsOfExamination(key);
        ASSERT_GT(rows, 1);

        QString text;
        ASSERT_NO_FATAL_FAILURE(abgelehnt(*g.hier, text));
        EXPECT_TRUE(text.contains(QStringLiteral("nichts gelöscht"))) << text.toStdString();
        EXPECT_EQ(rowsOfExamination(key), rows);
        geloescht(*g.hier, key);
        EXPECT_EQ(boxes_.count(), 0);
    }
}

// A part or the examination's own row another workstation is writing (its transaction open, the
// patient's row not taken, as a tool at the database would): the delete here meets the engine's update
// conflict and is refused in German with nothing deleted and nothing left locked, the box naming the
// examination and its patient whichever row it met; once that write is rolled back, the delete goes. The
// own row is held at the version read here, or after the other workstation wrote it alike (a new version,
// the same values).
TEST_P(LoeschenNachAenderung, AnExaminationWhosePartAnotherDeskIsWritingGoesOnlyAfterThatWriteEnds) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    enum class Haelt { Teil, EigeneZeile, EigeneZeileGleichGeschrieben };
    struct Halten {
        const Fall& fall;
        Haelt haelt;
        const char* name;
    };
    // The own row is the same table for every kind: one kind shows it.
    std::vector<Halten> faelle;
    for (const Fall& fall : kFaelle)
        faelle.push_back({fall, Haelt::Teil, "a part"});
    faelle.push_back({kFaelle[0], Haelt::EigeneZeile, "its own row"});
    faelle.push_back({kFaelle[0], Haelt::EigeneZeileGleichGeschrieben, "its own row, written alike there"});
    for (const Halten& h : faelle) {
        SCOPED_TRACE(h.fall.name);
        SCOPED_TRACE(h.name);
        MitTextwert g;
        ASSERT_NO_FATAL_FAILURE(speichernUndTextwertLesen(h.fall, "ZLS", g));
        const QString& key = g.key;
        TUntersuchung* hier = g.hier.get();
        TDBObject* teil = g.teil;
        TEigenschaft* wert = g.wert;
        const QString gelesen = wert->vWert.toString();

        const QString eigeneZeile =
            QStringLiteral("update TBPATEREIGNIS_ set VCSTATUS_ = VCSTATUS_ where VCSURROGAT_ = '%1'")
                .arg(key);
        if (h.haelt == Haelt::EigeneZeileGleichGeschrieben)
            exec({eigeneZeile});
        auto andere = attach();
        fb::Transaction schreibt(andere.get());
        schreibt.start();
        {
            fb::Statement st(andere.get(), &schreibt);
            st.setSql(h.haelt == Haelt::Teil ? QStringLiteral("update %1 set %2 = 'dort' where %3 = '%4'")
                                                   .arg(teil->asTabellenname, wert->asFeldName,
                                                        teil->esPK->asFeldName, keyText(teil->esPK.get()))
                                             : eigeneZeile);
            st.execute();
        }
        QString text;
        ASSERT_NO_FATAL_FAILURE(abgelehnt(*hier, text));
        EXPECT_FALSE(text.contains(QStringLiteral("update conflicts"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("gerade an anderer Stelle bearbeitet")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("deadlock"))) << text.toStdString();
        // The examination by its kind and day (no day where its begin was never set), and its patient as
        // staff know him.
        EXPECT_FALSE(text.contains(QStringLiteral("1899"))) << text.toStdString();
        EXPECT_TRUE(text.contains(kPatientImKasten)) << text.toStdString();
        // The same through the component's delete by the examination's key.
        boxes_.clear();
        EXPECT_FALSE(ext_->UntersuchungLoeschen(key));
        ASSERT_EQ(boxes_.count(), 1);
        const QString perSchluessel = boxes_.last().text;
        EXPECT_TRUE(perSchluessel.contains(QStringLiteral("nichts gelöscht"))) << perSchluessel.toStdString();
        EXPECT_TRUE(perSchluessel.contains(QStringLiteral(" vom "))) << perSchluessel.toStdString();
        EXPECT_TRUE(perSchluessel.contains(kPatientImKasten)) << perSchluessel.toStdString();
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            1);
        // Nothing of the refused delete holds a row the other workstation needs.
        schreibt.rollback();
        fb::Transaction frei(andere.get());
        frei.start();
        {
            fb::Statement st(andere.get(), &frei);
            st.setSql(
                QStringLiteral("select VCSURROGAT_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1' with lock")
                    .arg(key));
            st.execute();
            EXPECT_TRUE(st.next());
        }
        frei.rollback();

        // What was read here is what is stored again: the delete goes.
        EXPECT_EQ(wert->vWert.toString(), gelesen);
        geloescht(*hier, key);
    }
}

// Another workstation adds a row to the examination (a recording's blob with its event row) while holding
// the patient's row, as every write of his data does, and has not committed when the delete here starts.
// The delete's triggers cannot see rows not yet committed: only the patient's row, which the delete
// takes first and so waits for that write, keeps the added rows from outliving their examination. Either
// the examination stays or nothing names it any more.
TEST_P(LoeschenNachAenderung, AnExaminationDeletedWhileAnotherDeskAddsARowToItLeavesNoRowNamingIt) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    Gelesen g = speichernUndHierLesen(kFaelle[0], "ZLN");
    ASSERT_FALSE(g.key.isEmpty()) << (boxes_.count() ? boxes_.last().text.toStdString() : std::string());
    ASSERT_TRUE(g.hier);
    const QString& key = g.key;
    const QString patient = keyText(g.hier->FKPatient);

    auto andere = attach();
    fb::Transaction schreibt(andere.get());
    schreibt.start();
    {
        fb::Statement lock(andere.get(), &schreibt);
        lock.setSql(
            QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = '%1' with lock").arg(patient));
        lock.execute();
        ASSERT_TRUE(lock.next());
        lock.close();
        fb::Statement st(andere.get(), &schreibt);
        st.setSql(QStringLiteral("insert into TBBLOBS_ (VCSURROGAT_, VCUEREIGNISSUR_, VCPATEREIGNISSUR_, "
                                 "VCPATSUR_, VCEREIGNIS_) select 'ZLNB%1', 'ZLNU%1', VCSURROGAT_, VCPATSUR_, "
                                 "VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%2'")
                      .arg(laufend_)
                      .arg(key));
        st.execute();
        ASSERT_EQ(st.rowsAffected(), 1);
    }
    bool deleted = false;
    {
        OnWait endet([&] { schreibt.commit(); });
        boxes_.clear();
        deleted = g.hier->DeleteFromDB(&db, TDataSetList{}, nullptr);
    }
    if (schreibt.active())
        schreibt.commit();
    const qint64 examinationRow =
        count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    EXPECT_EQ(examinationRow, deleted ? 0 : 1);
    if (examinationRow == 0)
        EXPECT_EQ(rowsOfExamination(key), 0) << "rows name an examination that is gone";
}

// An archive copy read here and deleted frees the examination it was made from: that examination's
// mark is cleared by the copy's delete, which looks the source up in the copy's recording row.
TEST_P(LoeschenNachAenderung, AnArchiveCopyDeletedHereFreesTheExaminationItWasMadeFrom) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    auto pat = neuerPatient("ZLR");
    ASSERT_TRUE(pat);
    TLastProfil lp;
    lp.EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("P-ZL");
    TRuheEKG quelle(QString(), ext_->GetdmPat());
    const QString quellKey = ext_->SpeichereUntersuchung(&quelle, pat.get(), &lp);
    ASSERT_FALSE(quellKey.isEmpty()) << boxes_.last().text.toStdString();
    const QString dokument = dir_.filePath(QStringLiteral("befund.pdf"));
    {
        QFile f(dokument);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 Befund");
    }
    std::unique_ptr<TArchivUntersuchung> kopie(ext_->ErzeugeArchivUntersuchung(&quelle, dokument));
    ASSERT_TRUE(kopie);
    const QString kopieKey = ext_->SpeichereUntersuchung(kopie.get(), pat.get(), &lp);
    ASSERT_FALSE(kopieKey.isEmpty()) << boxes_.last().text.toStdString();
    exec({QStringLiteral("update TBPATEREIGNIS_ set VCARCHIV_ = '%1' where VCSURROGAT_ = '%2'")
              .arg(kopieKey, quellKey)});

    TArchivUntersuchung hier(QString(), ext_->GetdmPat(), kopie->Ereignis->vWert.toString());
    hier.SetedbAkt(ext_.get());
    hier.esPK->vWert = kopieKey;
    ASSERT_TRUE(hier.ReadFromDB(&db, nullptr));
    geloescht(hier, kopieKey);
    EXPECT_EQ(
        one(QStringLiteral("select coalesce(VCARCHIV_, '') from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                .arg(quellKey)),
        QString());
}

// A patient read here whose own data another workstation changed since: the refusal names him as staff
// know him, by name and birth date, whichever of his values changed.
TEST_P(LoeschenNachAenderung, APatientWhoseDataAnotherDeskChangedIsNamedByNameAndBirthDate) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    fb::Attachment& db = ext_->GetdmPat()->ibdbZelkova;
    const QString key = QStringLiteral("ZLP%1").arg(++laufend_);
    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                         "DTGEBDATUM_) values ('%1', 'Loesch', 'Lara', 'W', '1961-05-06')")
              .arg(key)});
    auto hier = std::make_unique<TPatient>(ext_->awTyp, ext_->GetdmPat(), false);
    hier->SetedbAkt(ext_.get());
    hier->esPK->vWert = key;
    ASSERT_TRUE(hier->ReadFromDB(&db, nullptr));
    exec({QStringLiteral("update TBPATIENT_ set %1 = 81.5 where VCSURROGAT_ = '%2'")
              .arg(hier->EsName(QStringLiteral("AktGewicht"))->asFeldName, key)});

    QString text;
    ASSERT_NO_FATAL_FAILURE(abgelehnt(*hier, text));
    EXPECT_TRUE(text.contains(QStringLiteral("Loesch, Lara, geb. 06.05.1961"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("nichts gelöscht"))) << text.toStdString();
    EXPECT_FALSE(text.contains(key)) << text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)), 1);
}

// An examination inserted by the component's record insert for a patient whom another desk deleted
// after he was read here (the delete committed before the insert): refused before anything is written,
// with the box that says the patient was deleted (not the general one of a row missing meanwhile),
// nothing stored.
TEST_P(LoeschenNachAenderung, AnExaminationForAPatientDeletedElsewhereIsNotInserted) {
    ext_->SetbAktiv(true);
    ASSERT_TRUE(ext_->bAktiv);
    const QString key = QStringLiteral("ZLI%1").arg(++laufend_);
    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                         "DTGEBDATUM_) values ('%1', 'Loesch', 'Lara', 'W', '1961-05-06')")
              .arg(key)});
    TRuheEKG u(QString(), ext_->GetdmPat());
    u.FKPatient->vWert = key;
    exec({QStringLiteral("delete from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)});

    boxes_.clear();
    EXPECT_TRUE(ext_->InsertIntoDBSur(&u).isEmpty());
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("nicht mehr in der Datenbank")))
        << boxes_.last().text.toStdString();
    EXPECT_FALSE(boxes_.last().text.contains(key)) << boxes_.last().text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = '%1'").arg(key)), 0);
}

// One examination object read again for an examination of another patient: a refused delete names that
// patient, not the one an earlier refusal read for its box.
TEST_P(LoeschenNachAenderung, ARefusedDeleteNamesThePatientOfTheExaminationReadLast) {
    ext_->SetbAktiv(true);
    MitTextwert g;
    ASSERT_NO_FATAL_FAILURE(speichernUndTextwertLesen(kFaelle[0], "ZLX", g));
    TUntersuchung* hier = g.hier.get();
    auto sperren = [&](TDBObject* teil, fb::Attachment* an, fb::Transaction& t) {
        t.start();
        fb::Statement st(an, &t);
        st.setSql(QStringLiteral("update %1 set %2 = %2 where %3 = '%4'")
                      .arg(teil->asTabellenname, g.wert->asFeldName, teil->esPK->asFeldName,
                           keyText(teil->esPK.get())));
        st.execute();
    };
    auto andere = attach();
    {
        fb::Transaction t(andere.get());
        sperren(g.teil, andere.get(), t);
        QString text;
        ASSERT_NO_FATAL_FAILURE(abgelehnt(*hier, text));
        t.rollback();
    }
    // A second patient with another name and an examination of his.
    exec({QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, VCGESCHLECHT_, "
                         "DTGEBDATUM_) values ('ZLXB', 'Anders', 'Bernd', 'M', '1950-01-02')")});
    auto patB = this->patient(QStringLiteral("ZLXB"));
    ASSERT_TRUE(patB);
    patB->SetedbAkt(ext_.get());
    TLastProfil lp;
    lp.EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("P-ZL");
    auto gesp = kFaelle[0].art(ext_->GetdmPat());
    const QString keyB = ext_->SpeichereUntersuchung(gesp.get(), patB.get(), &lp);
    ASSERT_FALSE(keyB.isEmpty());
    hier->esPK->vWert = keyB;
    ASSERT_TRUE(hier->ReadFromDB(&ext_->GetdmPat()->ibdbZelkova, nullptr));
    ASSERT_EQ(keyText(hier->FKPatient), QStringLiteral("ZLXB"));
    {
        fb::Transaction t(andere.get());
        sperren(g.teil, andere.get(), t);
        QString text;
        ASSERT_NO_FATAL_FAILURE(abgelehnt(*hier, text));
        EXPECT_FALSE(text.contains(QStringLiteral("Loesch"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Anders"))) << text.toStdString();
        t.rollback();
    }
}


#ifdef ORV_STORAGE_SERVER
INSTANTIATE_TEST_SUITE_P(On, LoeschenNachAenderung, ::testing::Values(Backend::Server), backendName);
#else
INSTANTIATE_TEST_SUITE_P(On, LoeschenNachAenderung, ::testing::Values(Backend::Embedded), backendName);
#endif

} // namespace
} // namespace orv::test::deleteafterchangetest
