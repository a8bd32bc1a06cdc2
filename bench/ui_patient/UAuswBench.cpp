// The examination selection window on a practice's whole database: the 100,000 patients and 1,000,000
// examinations that bench_db_lists builds under /tmp/orv-lists-bench (run it once first), plus one
// patient with 2,000 examinations that this tool adds once. The examinations of both patients timed
// here carry findings, so that the four previews have text to show. Times the window from construction
// to its last row current with the previews filled, as the component opens it: the count, the five
// sort reads and writes, the list; for a patient with 10 and one with 2,000 examinations.
//
//   bench_ui_patient_uausw [benchmark options]
#include "ListsBenchStart.h"

#include "controls/extdbgrid.h"
#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "storage/extdbKomplett.h"
#include "ui/patient/edfmuAuswahl.h"
#include "ui/patient/edfruauswahl.h"

#include <QApplication>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace orv;

// A patient of the generated population (10 examinations) and the one this tool adds.
const QString kZehn = QStringLiteral("P054321");
const QString kViele = QStringLiteral("PX002000");
constexpr int kVieleAnzahl = 2000;

TExtDBKomplett* edb = nullptr;

QByteArray befund(const char* text, int n) {
    return QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 MS Sans Serif;}}\\f0\\fs16 ") + text +
           QByteArray::number(n) + QByteArray("\\par Zweite Zeile mit \\b fettem\\b0  Text.\\par}");
}

int anzahl(fb::Attachment& db, const QString& sql, const QString& key) {
    fb::Transaction tr(&db);
    fb::Statement st(tr, sql);
    st.param(0).setString(key);
    st.execute();
    const int n = st.next() ? st.field(0).asInteger() : 0;
    st.close();
    tr.commit();
    return n;
}

// The patient with many examinations, and findings for the examinations of both patients timed. Made
// once; later runs find them.
void ergaenzen(fb::Attachment& db) {
    if (anzahl(db, QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = ?"), kViele) == 0) {
        fb::Transaction tr(&db);
        fb::Statement pat(&db, &tr);
        pat.setSql(QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCVORNAME_, DTGEBDATUM_) "
                                  "values (?, 'Vielfach', 'Untersuchte', '1950-05-05')"));
        pat.param(0).setString(kViele);
        pat.execute();
        // Kinds whose findings the list reads from the general findings table.
        static const char* const arten[] = {"UREKG", "UBEKG", "URYEKG"};
        fb::Statement ex(&db, &tr);
        ex.setSql(QStringLiteral(
            "insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values (?, ?, ?)"));
        for (int i = 0; i < kVieleAnzahl; ++i) {
            ex.param(0).setString(QStringLiteral("UX%1").arg(i, 6, 10, QLatin1Char('0')));
            ex.param(1).setString(kViele);
            ex.param(2).setString(QLatin1String(arten[i % 3]));
            ex.execute();
        }
        // The insert stamps the load time; spread the dates over the years.
        fb::Statement datum(&db, &tr);
        datum.setSql(QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = "
                                    "dateadd(cast(substring(VCSURROGAT_ from 3) as integer) "
                                    "* 53 hour to timestamp '2010-01-01 08:00:00') where VCPATSUR_ = ?"));
        datum.param(0).setString(kViele);
        datum.execute();
        tr.commit();
    }
    for (const QString& patient : {kZehn, kViele}) {
        if (anzahl(db, QStringLiteral("select count(*) from TBUPARAUSW_ where VCPATSUR_ = ?"), patient) > 0)
            continue;
        fb::Transaction tr(&db);
        QStringList keys;
        QStringList arten;
        {
            fb::Statement st(tr, QStringLiteral("select VCSURROGAT_, VCEREIGNIS_ from TBPATEREIGNIS_ where "
                                                "VCPATSUR_ = ? and VCEREIGNIS_ starting with 'U'"));
            st.param(0).setString(patient);
            st.execute();
            while (st.next()) {
                keys << st.field(0).asString();
                arten << st.field(1).asString();
            }
            st.close();
        }
        fb::Statement ins(&db, &tr);
        ins.setSql(QStringLiteral(
            "insert into TBUPARAUSW_ (VCSURROGAT_, VCPATEREIGNISSUR_, VCPATSUR_, VCEREIGNIS_, BLBEFUND_, "
            "BLDIAGNOSE_, BLMEDIKATION_, BLKOMMENTAR_, BBEFUNDET_, BXDTEXP_, BPATHOLOGISCH_) "
            "values (?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0)"));
        for (int i = 0; i < keys.size(); ++i) {
            ins.param(0).setString(QStringLiteral("A") + keys[i]);
            ins.param(1).setString(keys[i]);
            ins.param(2).setString(patient);
            ins.param(3).setString(arten[i]);
            ins.param(4).setBlob(befund("Sinusrhythmus, Frequenz ", 60 + i % 40));
            ins.param(5).setBlob(befund("Koronare Herzkrankheit, Stadium ", 1 + i % 3));
            ins.param(6).setBlob(befund("Metoprolol 47,5 mg, Tabletten: ", 1 + i % 2));
            ins.param(7).setBlob(befund("Kontrolle in Monaten: ", 3 + i % 9));
            ins.execute();
        }
        tr.commit();
    }
}

// As the component's examination selection opens the window (without its modal loop): the count, the
// window with the list of the patient, shown.
void oeffnen(benchmark::State& state, const QString& patient, int erwartet) {
    TdmPat& dm = *edb->GetdmPat();
    for (auto _ : state) {
        dm.ibtaDefault.startIfInactive();
        dm.ibquUCount.prepare();
        dm.ibquUCount.param(QStringLiteral("vcSelPatSur_")).setString(patient);
        dm.ibquUCount.execute();
        const int n = dm.ibquUCount.next() ? dm.ibquUCount.field(0).asInteger() : 0;
        dm.ibquUCount.close();
        auto fm = std::make_unique<TfmUAusw>(edb, uadbBit(uadbAnzeigen) | uadbBit(uadbSchliessen),
                                             QStringLiteral("Muster, Erika"), QString(), false);
        fm->SetFrameDataModule(&dm, edb->awTyp);
        dm.mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), patient);
        fm->SetColor(edb->colUAusw);
        fm->show();
        QApplication::processEvents();
        if (n != erwartet || dm.mdUList.recNo() < 0 || fm->frUAusw->dbreBefund->toPlainText().isEmpty() ||
            fm->frUAusw->dbreKommentar->toPlainText().isEmpty()) {
            std::fprintf(stderr, "count %d, row %d, findings \"%s\"\n", n, dm.mdUList.recNo(),
                         qPrintable(fm->frUAusw->dbreBefund->toPlainText()));
            state.SkipWithError("no current row with its previews");
            break;
        }
        state.PauseTiming();
        fm.reset();
        state.ResumeTiming();
    }
}

void BM_ZehnUntersuchungen(benchmark::State& state) {
    oeffnen(state, kZehn, 10);
}
BENCHMARK(BM_ZehnUntersuchungen)->Unit(benchmark::kMillisecond);

void BM_ZweitausendUntersuchungen(benchmark::State& state) {
    oeffnen(state, kViele, kVieleAnzahl);
}
BENCHMARK(BM_ZweitausendUntersuchungen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runListsBenchmarks(argc, argv, edb, ergaenzen,
                              [](TExtDBKomplett& component) { component.awTyp = awEKG; });
}
