// Template editing on hand-built recordings: after every operation the main list, the special-complex
// lists, the template table and the pacemaker spikes must still agree (no list, no spike holding a beat
// that is no longer in the main list), besides the values each operation sets.
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace orv::test::lzekgtemplatestest {
namespace {

// The record with its progress reports kept.
class Record : public TLangzeitEKG {
public:
    // Both pointer arguments are null, so the record has no data module behind it and the tests
    // here work purely on the lists in memory.
    Record() : TLangzeitEKG(QStringLiteral("P"), nullptr, nullptr, false) {}
    // Keeps the first text and the percentage of each report in call order and drops the other two
    // texts. Tests read progress.back() for the final report and progress.empty() to prove that an
    // operation did no work.
    void DBProgress(const QString& s1, const QString&, const QString&, int percent) override {
        progress.emplace_back(s1, percent);
    }
    std::vector<std::pair<QString, int>> progress;
};

// The template of the question box. ManyBeatsAskFirst fills %1 with the number of beats and
// compares the whole text, so a change of wording in the record has to be made here too.
const QString kWarnung =
    QString::fromUtf8("Sie wollen %1 Schläge einem anderen Template zuordnen. Der Vorgang kann "
                      "einige Zeit dauern. Wollen Sie fortsetzen?");

// One arg() call is enough although %1 occurs several times, because QString::arg replaces every
// occurrence of the lowest-numbered marker.
QString klasseVoll(char c) {
    const QString k(QLatin1Char{c});
    return QString::fromUtf8("Die max. Anzahl von Templates in der Klasse '%1' ist erreicht.\n"
                             "Bevor Sie der Klasse '%1' ein weiteres Template zuordnen können,\n"
                             "müssen Sie die Templates in Klasse '%1' zusammenfassen!")
        .arg(k);
}

class LZEKGTemplates : public ::testing::Test {
protected:
    // Table-driven tests call this again for each row to start from a fresh record. List and beat
    // pointers taken from the former record must not be used after that. The message recorder is
    // not reset here, so tests that count boxes over several rounds clear it themselves.
    void SetUp() override {
        u_ = std::make_unique<Record>();
        u_->bTemplateWarnung = true;
        // The question comes only above this number: 100 beats go through without a box, 101 ask.
        u_->nMaxSchlagOhneTemplateWarnung = 100;
    }

    // A beat as the analysis leaves it: in the main list, the special list of its class and, but for "A"
    // and "P", its template.
    TEKGKomplex* beat(int pos, char klasse, int tmpl, qint16 begin = 20, qint16 end = 30) {
        // One object is shared by pointer between all its lists, which is why the checks below
        // compare addresses. begin and end are distances from pos, not positions: with the
        // defaults a beat at 1000 reaches from 980 to 1030.
        auto* k = new TEKGKomplex();
        k->nPos = pos;
        k->cKlasse = klasse;
        k->nTemplate = quint16(tmpl);
        k->nBegin = begin;
        k->nEnd = end;
        u_->ekgklHauptKomplexe->AddEKGKomplex(k);
        u_->Class2SKList(klasse)->AddEKGKomplex(k);
        // templateList gives null for the categories of "A" and "P", so such a beat keeps its
        // nTemplate number but enters no template list.
        if (TEKGKomplexList* t = u_->templateList(TLangzeitEKG::Class2Kat(klasse), tmpl))
            t->AddEKGKomplex(k);
        return k;
    }
    // Beats of one class and template, 200 samples apart from start.
    void beats(int n, int start, char klasse, int tmpl) {
        // For example, beats(3, 1000, 'N', 0) creates beats at 1000, 1200 and 1400. Tests rely on
        // these positions when they place other beats or spikes in between.
        for (int i = 0; i < n; ++i)
            beat(start + 200 * i, klasse, tmpl);
    }
    // Null for "A", "P" and columns outside 0 to 54, so a caller may dereference the result only
    // for a template that exists. The pointer names the list object, and ChangeTemplateClass can
    // move that object to another cell of the table.
    TEKGKomplexList* T(char klasse, int tmpl) const {
        return u_->templateList(TLangzeitEKG::Class2Kat(klasse), tmpl);
    }
    int mainCount() const { return u_->ekgklHauptKomplexe->Count(); }
    // Searches the whole table of 4 rows by 55 columns instead of the cell that the beat's own
    // fields name, so a beat left behind in a former template is found as well.
    bool inAnyTemplate(const TEKGKomplex* k) const {
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 55; ++col)
                if (u_->templateList(_TKategorie(row), col)->IndexOf(k) >= 0)
                    return true;
        return false;
    }

    // Every list holds only beats of the main list, each where its class and template say, and every beat
    // of the main list is in its lists; no spike refers to a beat outside the main list. Reading the beats
    // through the spikes lets the address sanitizer see a freed one.
    void expectConsistent() const {
        // The main list is the reference for everything below. Its addresses are collected first
        // so that membership can be tested without reading a beat that may already be freed.
        std::set<const TEKGKomplex*> haupt;
        for (int i = 0; i < mainCount(); ++i)
            haupt.insert(u_->ekgklHauptKomplexe->GetEKGKomplexe(i));
        for (char c : {'N', 'S', 'V', 'U', 'A', 'P'}) {
            const TEKGKomplexList* l = u_->Class2SKList(c);
            for (int i = 0; i < l->Count(); ++i) {
                const TEKGKomplex* k = l->GetEKGKomplexe(i);
                // ASSERT and not EXPECT, because the next line reads the beat, which may be freed
                // memory if it is not in the main list. A failed ASSERT leaves only this function;
                // the calling test goes on.
                ASSERT_TRUE(haupt.count(k)) << "special list " << c << " holds a beat outside the main list";
                // Compares the lists and not the class letters: letters without a list of their
                // own, such as "X", share the list of "U", so a beat there need not carry the
                // letter "U".
                EXPECT_EQ(u_->Class2SKList(k->cKlasse), l) << "beat at " << k->nPos;
            }
        }
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 55; ++col) {
                const TEKGKomplexList* l = u_->templateList(_TKategorie(row), col);
                ASSERT_NE(l, nullptr);
                for (int i = 0; i < l->Count(); ++i) {
                    const TEKGKomplex* k = l->GetEKGKomplexe(i);
                    ASSERT_TRUE(haupt.count(k))
                        << "template " << row << "/" << col << " holds a foreign beat";
                    EXPECT_EQ(TLangzeitEKG::Class2Kat(k->cKlasse), row) << "beat at " << k->nPos;
                    EXPECT_EQ(k->nTemplate, col) << "beat at " << k->nPos;
                }
            }
        // The opposite direction: the loops above prove that the lists hold nothing foreign, this
        // one that no beat is missing from its special list or its template.
        for (const TEKGKomplex* k : haupt) {
            EXPECT_GE(u_->Class2SKList(k->cKlasse)->IndexOf(k), 0) << "beat at " << k->nPos;
            // "A" maps to 4 and "P" to 5, beyond the four template rows, so their beats are
            // checked in the special list only.
            if (TLangzeitEKG::Class2Kat(k->cKlasse) < 4) {
                const TEKGKomplexList* t = T(k->cKlasse, k->nTemplate);
                ASSERT_NE(t, nullptr) << "beat at " << k->nPos;
                EXPECT_GE(t->IndexOf(k), 0) << "beat at " << k->nPos;
            }
        }
        for (int i = 0; i < u_->pslPacerSpikes->Count(); ++i) {
            const TPacerSpike* s = u_->pslPacerSpikes->GetPacerSpikes(i);
            for (const TEKGKomplex* k : {s->ekgkKomplex, s->ekgkVorgaenger})
                if (k != nullptr) {
                    EXPECT_GE(k->nPos, 0);
                    EXPECT_TRUE(haupt.count(k)) << "spike at " << s->nSpikePos << " keeps a freed beat";
                }
            // A spike without a beat must not keep an index either, since a leftover index would
            // still point into the main list.
            if (s->ekgkKomplex == nullptr) {
                EXPECT_EQ(s->nKomplexIndex, -1);
            }
        }
    }

    // Members are destroyed in reverse order, so the record goes first, while the configuration
    // folder and the message recorder still exist. Keep u_ last.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    std::unique_ptr<Record> u_;
};

TEST_F(LZEKGTemplates, CategoriesClassesAndSpecialLists) {
    // Values outside the known categories (6, 200, -1) fall back to "U", and Kat2SKList must pick
    // the same list as the letter does.
    const struct {
        int kat;
        char klasse;
    } kat2class[] = {{0, 'N'}, {1, 'S'}, {2, 'V'},   {3, 'U'}, {4, 'A'},
                     {5, 'P'}, {6, 'U'}, {200, 'U'}, {-1, 'U'}};
    for (const auto& f : kat2class) {
        EXPECT_EQ(TLangzeitEKG::Kat2Class(_TKategorie(f.kat)), f.klasse) << f.kat;
        EXPECT_EQ(u_->Kat2SKList(_TKategorie(f.kat)), u_->Class2SKList(f.klasse)) << f.kat;
    }
    // The way back from letter to category. The match is exact: lower-case "a" is not "A" but
    // lands in "U", like any unknown letter and the null character.
    const struct {
        char klasse;
        int kat;
        TEKGKomplexList* liste;
    } class2kat[] = {{'N', 0, u_->ekgklSonderN.get()}, {'S', 1, u_->ekgklSonderS.get()},
                     {'V', 2, u_->ekgklSonderV.get()}, {'A', 4, u_->ekgklSonderA.get()},
                     {'P', 5, u_->ekgklSonderP.get()}, {'U', 3, u_->ekgklSonderU.get()},
                     {'X', 3, u_->ekgklSonderU.get()}, {'a', 3, u_->ekgklSonderU.get()},
                     {'\0', 3, u_->ekgklSonderU.get()}};
    for (const auto& f : class2kat) {
        EXPECT_EQ(TLangzeitEKG::Class2Kat(f.klasse), f.kat) << f.klasse;
        EXPECT_EQ(u_->Class2SKList(f.klasse), f.liste) << f.klasse;
    }
    // Rows N, S, V, U of 55 columns; nothing for "A", "P" or outside the columns.
    EXPECT_EQ(u_->templateList(katU, 54), u_->ekgkllTemplates->GetEKGKomplexListen(3, 54));
    // Null is the agreed answer for "no such template", not an error. The helpers beat and T above
    // depend on it.
    EXPECT_EQ(u_->templateList(katA, 0), nullptr);
    EXPECT_EQ(u_->templateList(katN, 55), nullptr);
    EXPECT_EQ(u_->templateList(katS, -1), nullptr);
}

TEST_F(LZEKGTemplates, OneBeatToAnotherTemplate) {
    const struct {
        const char* name;
        char klasse;
        int tmpl;
    } faelle[] = {
        {"same class, other template", 'N', 4}, {"other class", 'V', 2}, {"class without templates", 'A', 7}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        SetUp();
        beats(3, 1000, 'N', 0);
        // Index 1 is the beat at 1200, between two others that stay, so its removal from the
        // middle of the lists is tested.
        TEKGKomplex* k = u_->ekgklHauptKomplexe->GetEKGKomplexe(1);
        ASSERT_TRUE(u_->ChangeKomplexTemplate(k, f.klasse, f.tmpl));
        EXPECT_EQ(k->cKlasse, f.klasse);
        EXPECT_EQ(k->nTemplate, f.tmpl);
        EXPECT_EQ(T('N', 0)->Count(), 2);
        // Within class "N" the special list keeps all three beats and this one stays in the
        // middle, at index 1. In the other cases the target list was empty before, so the beat is
        // at index 0.
        EXPECT_EQ(u_->Class2SKList(f.klasse)->IndexOf(k), f.klasse == 'N' ? 1 : 0);
        expectConsistent();
    }
    // Two overloads exist, one taking the class letter and one the category. Both refuse a null
    // beat.
    EXPECT_FALSE(u_->ChangeKomplexTemplate(nullptr, 'N', 1));
    EXPECT_FALSE(u_->ChangeKomplexTemplate(nullptr, katV, 1));
}

TEST_F(LZEKGTemplates, NewTemplateIsColumn54WithTheBeatAsRepresentative) {
    beats(4, 1000, 'N', 3);
    // The representative is set to the very beat that is split off (at 1400), so the old template
    // has to choose a new one.
    T('N', 3)->SetnRepraesentant(2);
    TEKGKomplex* rep = T('N', 3)->GetEKGKomplexe(2);
    int t = 0;
    ASSERT_TRUE(u_->ChangeKomplexNewTemplate(rep, katV, t));
    EXPECT_EQ(t, 54);
    EXPECT_EQ(rep->cKlasse, 'V');
    EXPECT_EQ(rep->nTemplate, 54);
    EXPECT_EQ(T('V', 54)->GetekgkRepraesentant(), rep);
    EXPECT_TRUE(rep->bRepraesentant);
    // The old template lost its representative: index 0 flagged.
    EXPECT_EQ(T('N', 3)->GetnRepraesentant(), 0);
    EXPECT_TRUE(T('N', 3)->GetEKGKomplexe(0)->bRepraesentant);
    expectConsistent();

    // A second beat split off into the same column becomes its representative in turn.
    TEKGKomplex* zweiter = T('N', 3)->GetEKGKomplexe(2);
    // This call uses the overload with the class letter, the first one the category. Three beats
    // were left in the old template, so index 2 is now the one at 1600.
    ASSERT_TRUE(u_->ChangeKomplexNewTemplate(zweiter, 'V', t));
    EXPECT_EQ(T('V', 54)->Count(), 2);
    EXPECT_EQ(T('V', 54)->GetekgkRepraesentant(), zweiter);
    // Only one beat of a template may carry the flag, so the former representative must lose it
    // when the new one takes over.
    EXPECT_FALSE(rep->bRepraesentant);
    EXPECT_EQ(T('N', 3)->GetnRepraesentant(), 0);
    expectConsistent();

    EXPECT_FALSE(u_->ChangeKomplexNewTemplate(nullptr, 'V', t));
}

TEST_F(LZEKGTemplates, NewTemplateOfAClassWithoutTemplatesLeavesNoBeatBehindWhenDeleted) {
    beats(3, 1000, 'N', 0);
    TEKGKomplex* k = u_->ekgklHauptKomplexe->GetEKGKomplexe(1);
    int t = 0;
    // Column 54 is reported for "A" as well although that class has no template table. The beat
    // then lives only in the main list and the special list, and the delete below must find it
    // there.
    ASSERT_TRUE(u_->ChangeKomplexNewTemplate(k, 'A', t));
    EXPECT_EQ(t, 54);
    EXPECT_EQ(k->cKlasse, 'A');
    EXPECT_EQ(u_->ekgklSonderA->IndexOf(k), 0);
    EXPECT_EQ(T('N', 0)->IndexOf(k), -1);
    expectConsistent();
    ASSERT_TRUE(u_->DeleteKomplex(k, false));
    EXPECT_EQ(u_->ekgklSonderA->Count(), 0);
    expectConsistent();
}

TEST_F(LZEKGTemplates, ClassOfAWholeTemplate) {
    const struct {
        const char* name;
        bool v3Belegt;
        int spalte;
    } faelle[] = {{"same column free", false, 3}, {"same column used: lowest free", true, 1}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        SetUp();
        beats(5, 1000, 'N', 3);
        // Occupies column 0 of "V", so that with column 3 also taken the lowest free column is 1.
        // With column 3 free, the template keeps its column number.
        beats(2, 5000, 'V', 0);
        if (f.v3Belegt)
            beats(2, 9000, 'V', 3);
        TEKGKomplexList* n3 = T('N', 3);
        // Taken before the call, because afterwards the same cell holds n3. The two list objects
        // swap places, and the checks below follow both pointers.
        TEKGKomplexList* frei = T('V', f.spalte);
        n3->SetnRepraesentant(4);
        // A value that no column can have, so the check below proves that the call has written its
        // result.
        int t = -5;
        ASSERT_TRUE(u_->ChangeTemplateClass(n3, 'V', t));
        EXPECT_EQ(t, f.spalte);
        EXPECT_EQ(T('V', f.spalte), n3); // the list object itself moved
        EXPECT_EQ(T('N', 3), frei);      // the free one took its place
        EXPECT_EQ(T('N', 3)->Count(), 0);
        EXPECT_EQ(n3->GetnRepraesentant(), 4);
        for (int i = 0; i < n3->Count(); ++i) {
            EXPECT_EQ(n3->GetEKGKomplexe(i)->cKlasse, 'V');
            EXPECT_EQ(n3->GetEKGKomplexe(i)->nTemplate, f.spalte);
        }
        EXPECT_EQ(u_->ekgklSonderN->Count(), 0);
        // The 5 renamed beats join the 2 in V/0, and the 2 in V/3 where that column was filled: 7
        // or 9.
        EXPECT_EQ(u_->ekgklSonderV->Count(), f.v3Belegt ? 9 : 7);
        EXPECT_EQ(u_->ekgklSonderV->GetEKGKomplexe(0)->nPos, 1000); // sorted by position
        expectConsistent();
        ASSERT_FALSE(u_->progress.empty());
        EXPECT_EQ(u_->progress.back(), std::make_pair(QStringLiteral("Benenne Template um"), 100));
        EXPECT_EQ(boxes_.count(), 0);
    }
}

TEST_F(LZEKGTemplates, ClassOfAWholeTemplateRefused) {
    beats(3, 1000, 'U', 2);
    beats(2, 5000, 'N', 0);
    TEKGKomplexList* u2 = T('U', 2);
    int t = 7;
    // "X" is a U beat too: nothing to change.
    EXPECT_FALSE(u_->ChangeTemplateClass(u2, 'X', t));
    // "Nothing to change" leaves the output untouched, whereas a full class sets it to -1, as the
    // loop below checks. A caller can tell the two refusals apart by this.
    EXPECT_EQ(t, 7);
    EXPECT_EQ(T('U', 2), u2);
    EXPECT_EQ(u2->GetEKGKomplexe(0)->cKlasse, 'U');
    EXPECT_EQ(boxes_.count(), 0);

    // "A" and "P" have no templates: the class is full.
    for (char c : {'A', 'P'}) {
        boxes_.clear();
        t = 7;
        EXPECT_FALSE(u_->ChangeTemplateClass(u2, c, t));
        EXPECT_EQ(t, -1);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, klasseVoll(c));
        EXPECT_EQ(boxes_.last().caption, QStringLiteral("Hinweis"));
        EXPECT_EQ(boxes_.last().flags, MB_OK | MB_ICONERROR | MB_TASKMODAL);
        EXPECT_EQ(u2->GetEKGKomplexe(0)->cKlasse, 'U');
    }

    // Every N column taken.
    for (int col = 1; col < 55; ++col)
        beat(20000 + col * 200, 'N', col);
    boxes_.clear();
    EXPECT_FALSE(u_->ChangeTemplateClass(u2, katN, t));
    EXPECT_EQ(boxes_.last().text, klasseVoll('N'));
    EXPECT_EQ(T('U', 2), u2);
    expectConsistent();

    EXPECT_FALSE(u_->ChangeTemplateClass(nullptr, 'V', t));
    EXPECT_FALSE(u_->ChangeTemplateClass(T('S', 0), 'V', t)); // empty template
    // It holds a beat of the record but is itself no cell of the table. The record must recognise
    // a template by the list object, not by its beats.
    TEKGKomplexList fremd;
    fremd.Add(u2->GetEKGKomplexe(0));
    EXPECT_FALSE(u_->ChangeTemplateClass(&fremd, 'V', t)); // not a list of the table
    expectConsistent();
}

// More beats than the setting allows ask first; No changes nothing, Yes goes on.
TEST_F(LZEKGTemplates, ManyBeatsAskFirst) {
    const struct {
        const char* name;
        int beats;
        bool warnung;
        int antwort; // 0: no box expected
        bool ergebnis;
    } faelle[] = {{"100 beats", 100, true, 0, true},
                  {"101 beats, No", 101, true, IDNO, false},
                  {"101 beats, Yes", 101, true, IDYES, true},
                  {"101 beats, warning off", 101, false, 0, true}};
    for (bool merge : {false, true})
        for (const auto& f : faelle) {
            SCOPED_TRACE(std::string(f.name) + (merge ? " (merge)" : " (class)"));
            SetUp();
            boxes_.clear();
            beats(f.beats, 1000, 'N', 1);
            // A merge needs a destination that is not empty, hence this one beat. It also occupies
            // V/0, which does not disturb the class change because column 1 of "V" is free.
            beats(1, 900000, 'V', 0);
            u_->bTemplateWarnung = f.warnung;
            if (f.antwort != 0)
                boxes_.queueAnswer(f.antwort);
            int t = 0;
            const bool ok =
                merge ? u_->MergeTemplates(T('N', 1), T('V', 0)) : u_->ChangeTemplateClass(T('N', 1), 'V', t);
            EXPECT_EQ(ok, f.ergebnis);
            ASSERT_EQ(boxes_.count(), f.antwort != 0 ? 1 : 0);
            if (f.antwort != 0) {
                EXPECT_EQ(boxes_.last().text, kWarnung.arg(f.beats));
                EXPECT_EQ(boxes_.last().flags & MB_TYPEMASK, MB_YESNO);
            }
            EXPECT_EQ(u_->ekgklSonderN->Count(), ok ? 0 : f.beats);
            // The question comes before any work: after No there is not even a first progress
            // report.
            EXPECT_EQ(u_->progress.empty(), !ok);
            expectConsistent();
        }
}

TEST_F(LZEKGTemplates, MergeMovesEveryBeatIntoTheDestination) {
    // The positions interleave with those of the destination: 1100, 1300, 1500 go into 1000, 1200.
    // Appending them would break the order, which the loop below checks with strictly rising
    // positions.
    beats(3, 1100, 'N', 1);
    beats(2, 1000, 'V', 2);
    TEKGKomplexList* n1 = T('N', 1);
    TEKGKomplexList* v2 = T('V', 2);
    ASSERT_TRUE(u_->MergeTemplates(n1, v2));
    EXPECT_EQ(T('N', 1), n1); // stays in the table, free
    EXPECT_EQ(n1->Count(), 0);
    ASSERT_EQ(v2->Count(), 5);
    int vorher = -1;
    for (int i = 0; i < v2->Count(); ++i) {
        EXPECT_EQ(v2->GetEKGKomplexe(i)->cKlasse, 'V');
        EXPECT_EQ(v2->GetEKGKomplexe(i)->nTemplate, 2);
        EXPECT_GT(v2->GetEKGKomplexe(i)->nPos, vorher);
        vorher = v2->GetEKGKomplexe(i)->nPos;
    }
    EXPECT_EQ(u_->ekgklSonderV->Count(), 5);
    EXPECT_EQ(u_->ekgklSonderN->Count(), 0);
    expectConsistent();
    ASSERT_FALSE(u_->progress.empty());
    for (const auto& p : u_->progress)
        EXPECT_EQ(p.first, QString::fromUtf8("Führe Templates zusammen"));

    // Same class: the special lists stay as they are.
    beats(2, 50000, 'V', 5);
    ASSERT_TRUE(u_->MergeTemplates(T('V', 5), v2));
    EXPECT_EQ(v2->Count(), 7);
    expectConsistent();

    EXPECT_FALSE(u_->MergeTemplates(nullptr, v2));
    EXPECT_FALSE(u_->MergeTemplates(v2, nullptr));
    EXPECT_FALSE(u_->MergeTemplates(n1, v2)); // empty source
    EXPECT_FALSE(u_->MergeTemplates(v2, n1)); // empty destination
    EXPECT_EQ(v2->Count(), 7);
}

TEST_F(LZEKGTemplates, AddedBeatTakesItsBoundariesFromTheNeighbours) {
    TEKGKomplex* a = beat(1000, 'N', 0, 20, 40); // ends at 1040
    TEKGKomplex* b = beat(1200, 'N', 0, 30, 20); // begins at 1170
    a->nRR = 200;
    // -1 stands for a boundary not given, which the record fills in from the neighbours or from
    // defaults. The arguments are read and written: they go in and come back as absolute
    // positions, while the beat stores distances.
    int begin = -1, end = -1, onset = -1, offset = -1, rr = 0, bAbst = 0, eAbst = 0, t = 0;
    bool vorz = false;
    char klasse = 'N';
    TEKGKomplex* k = nullptr;
    ASSERT_TRUE(u_->AddKomplex(1100, begin, end, onset, offset, rr, bAbst, eAbst, vorz, klasse, t, k));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(u_->ekgklHauptKomplexe->IndexOf(k), 1);
    // The new beat fills the gap between its neighbours without overlap: 1100 - 1041 = 59 samples
    // before its position and 1169 - 1100 = 69 after it.
    EXPECT_EQ(k->nBegin, 1100 - (1040 + 1));
    EXPECT_EQ(k->nEnd, (1170 - 1) - 1100);
    EXPECT_EQ(k->nOnset, 8);
    EXPECT_EQ(k->nOffset, 8);
    // The predecessor's interval of 200 is split at the new position: 100 from 1000 to 1100, and
    // 100 from there to 1200.
    EXPECT_EQ(a->nRR, 100);
    EXPECT_EQ(k->nRR, 100);
    EXPECT_EQ(begin, 1041);
    EXPECT_EQ(end, 1169);
    EXPECT_EQ(onset, 1092);
    EXPECT_EQ(offset, 1108);
    EXPECT_EQ(a->nEnd, 40); // ends just before the new beat
    EXPECT_EQ(b->nBegin, 1200 - 1169 + 1);
    EXPECT_EQ(k->byQuelle, 4);
    EXPECT_EQ(k->nTemplate, 0);
    EXPECT_EQ(T('N', 0)->GetekgkRepraesentant(), k);
    expectConsistent();

    // A second beat must come in empty.
    TEKGKomplex* anderer = k;
    // The pointer still names the beat added above. A call with such a pointer is refused before
    // anything is added, so the main list stays at 3.
    EXPECT_FALSE(u_->AddKomplex(1150, begin, end, onset, offset, rr, bAbst, eAbst, vorz, klasse, t, anderer));
    EXPECT_EQ(mainCount(), 3);
}

TEST_F(LZEKGTemplates, AddedBeatWithBoundariesGivenOrDefault) {
    // The inputs are positions, the expected beat fields distances: 5000 - 4970 = 30. A boundary
    // equal to the position is not on its proper side and gets the default. In the last row the
    // distance of 50000 exceeds 32767, the largest signed 16-bit value, so the default applies
    // too.
    const struct {
        const char* name;
        int pos, begin, end, onset, offset;
        int nBegin, nEnd, nOnset, nOffset;
        int outBegin, outEnd;
    } faelle[] = {
        {"given", 5000, 4970, 5040, 4990, 5010, 30, 40, 10, 10, 4970, 5040},
        {"on the wrong side: defaults", 5000, 5000, 5000, 5000, 5000, 24, 50, 8, 8, 4976, 5050},
        {"missing without neighbours", 5000, -1, -1, -1, -1, 24, 50, 8, 8, 4976, 5050},
        {"too far for 16 bits", 50000, 0, 100000, -1, -1, 24, 50, 8, 8, 49976, 50050},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        SetUp();
        int begin = f.begin, end = f.end, onset = f.onset, offset = f.offset, rr = 70000, bAbst = 0,
            eAbst = 0, t = 0;
        bool vorz = false;
        char klasse = 'N';
        TEKGKomplex* k = nullptr;
        ASSERT_TRUE(u_->AddKomplex(f.pos, begin, end, onset, offset, rr, bAbst, eAbst, vorz, klasse, t, k));
        EXPECT_EQ(k->nBegin, f.nBegin);
        EXPECT_EQ(k->nEnd, f.nEnd);
        EXPECT_EQ(k->nOnset, f.nOnset);
        EXPECT_EQ(k->nOffset, f.nOffset);
        EXPECT_EQ(begin, f.outBegin);
        EXPECT_EQ(end, f.outEnd);
        EXPECT_EQ(k->nRR, 70000 - 65536); // no successor: the low 16 bits of the given interval
        expectConsistent();
    }
}

TEST_F(LZEKGTemplates, AddedBeatTypeTemplateAndPrematurity) {
    // Prematurity does not simply follow the argument: "S" comes out premature though false went
    // in, "P" not premature though true went in, and "V" keeps what was passed. A template of -1
    // asks for the lowest free column.
    const struct {
        char klasse;
        bool vorzeitigIn;
        int tmpl;
        int byTyp;
        bool vorzeitig;
        int nTemplate; // -1: in no template
    } faelle[] = {
        {'A', false, 0, 128, false, -1},  {'N', false, 3, 129, false, 3},  {'S', false, 0, 130, true, 0},
        {'V', true, 2, 133, true, 2},     {'V', false, 2, 133, false, 2},  {'U', false, 0, 141, false, 0},
        {'P', true, 0, 0, false, -1},     {'N', false, -1, 129, false, 1}, // lowest free column (0 is used)
        {'A', false, -1, 128, false, -1},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(std::string(1, f.klasse) + " template " + std::to_string(f.tmpl));
        SetUp();
        beats(2, 1000, 'N', 0);
        int begin = -1, end = -1, onset = -1, offset = -1, rr = 0, bAbst = 0, eAbst = 0, t = f.tmpl;
        bool vorz = f.vorzeitigIn;
        char klasse = f.klasse;
        TEKGKomplex* k = nullptr;
        ASSERT_TRUE(u_->AddKomplex(1100, begin, end, onset, offset, rr, bAbst, eAbst, vorz, klasse, t, k));
        EXPECT_EQ(k->byTyp, f.byTyp);
        EXPECT_EQ(k->bVorzeitig, f.vorzeitig);
        EXPECT_EQ(u_->Class2SKList(f.klasse)->IndexOf(k), f.klasse == 'N' ? 1 : 0);
        // Without a template the returned number means nothing and is not checked; what counts is
        // that the beat is in no cell of the table.
        if (f.nTemplate < 0) {
            EXPECT_FALSE(inAnyTemplate(k));
        } else {
            EXPECT_EQ(t, f.nTemplate);
            EXPECT_EQ(k->nTemplate, f.nTemplate);
            EXPECT_EQ(T(f.klasse, f.nTemplate)->GetekgkRepraesentant(), k);
        }
        expectConsistent();
    }
}

TEST_F(LZEKGTemplates, DeletedBeatHandsItsIntervalToThePredecessor) {
    TEKGKomplex* a = beat(1000, 'N', 0, 20, 40);
    TEKGKomplex* b = beat(1200, 'N', 0, 20, 60);
    beat(1380, 'N', 0);
    a->nRR = 200;
    b->nRR = 180;
    ASSERT_TRUE(u_->DeleteKomplex(b, false));
    // The two intervals add up, 200 + 180 = 380, which is again the distance from 1000 to the beat
    // at 1380. The predecessor also takes over the end of the deleted beat, 1200 + 60 = 1260.
    EXPECT_EQ(a->nRR, 380);
    EXPECT_EQ(a->nEnd, 1260 - 1000);
    EXPECT_EQ(mainCount(), 2);
    EXPECT_EQ(T('N', 0)->Count(), 2);
    expectConsistent();
    EXPECT_FALSE(u_->DeleteKomplex(nullptr, false));
}

TEST_F(LZEKGTemplates, DeletedRepresentative) {
    for (bool behalten : {false, true}) {
        SCOPED_TRACE(behalten ? "index kept" : "index reset");
        SetUp();
        beats(4, 1000, 'S', 2);
        T('S', 2)->SetnRepraesentant(2);
        ASSERT_TRUE(u_->DeleteKomplex(T('S', 2)->GetEKGKomplexe(2), behalten));
        // With the index kept, 2 now names the beat at 1600, which moved up into the gap. A caller
        // deleting in sequence stays at its place this way; otherwise the template falls back to
        // its first beat.
        EXPECT_EQ(T('S', 2)->GetnRepraesentant(), behalten ? 2 : 0);
        expectConsistent();
    }
}

TEST_F(LZEKGTemplates, DeletedTemplateFreesItsBeatsAndStaysEmpty) {
    beats(5, 1000, 'V', 4);
    beats(3, 1100, 'N', 0);
    TEKGKomplexList* v4 = T('V', 4);
    ASSERT_TRUE(u_->DeleteTemplate(v4));
    // The table keeps the same list object, only emptied, so pointers to the template remain valid
    // after the delete while pointers to its beats do not.
    EXPECT_EQ(T('V', 4), v4);
    EXPECT_EQ(v4->Count(), 0);
    EXPECT_EQ(mainCount(), 3);
    EXPECT_EQ(u_->ekgklSonderV->Count(), 0);
    expectConsistent();
    EXPECT_FALSE(u_->DeleteTemplate(nullptr));
}

// A host's spike search points spikes at beats; deleting beats or resetting the main list must not leave
// one pointing at freed memory.
TEST_F(LZEKGTemplates, NoSpikeKeepsAFreedBeat) {
    // Replaces all spikes and links them anew to the current main list. FreeItems has to come
    // before Clear, which drops the entries through which the old spikes are reached.
    const auto spikes = [this](std::initializer_list<int> positionen) {
        u_->pslPacerSpikes->FreeItems();
        u_->pslPacerSpikes->Clear();
        for (int p : positionen)
            u_->pslPacerSpikes->Add(new TPacerSpike(40, p));
        u_->pslPacerSpikes->FindKomplexe(u_->ekgklHauptKomplexe.get());
    };
    const auto spike = [this](int i) { return u_->pslPacerSpikes->GetPacerSpikes(i); };

    beats(3, 1000, 'N', 0); // 1000, 1200, 1400
    beats(2, 1100, 'V', 1); // 1100, 1300
    // Each spike lies 10 samples before a beat and is linked to that beat and the one before it:
    // 1190 belongs to 1200 with 1100 as predecessor.
    spikes({1090, 1190, 1390});
    ASSERT_EQ(spike(0)->ekgkKomplex->nPos, 1100);
    ASSERT_EQ(spike(1)->ekgkVorgaenger->nPos, 1100);
    ASSERT_EQ(spike(2)->ekgkKomplex->nPos, 1400);

    // The beat at 1100 is one spike's beat and another's predecessor.
    ASSERT_TRUE(u_->DeleteKomplex(u_->ekgklHauptKomplexe->GetEKGKomplexe(1), false));
    EXPECT_EQ(spike(0)->ekgkKomplex, nullptr);
    EXPECT_EQ(spike(0)->ekgkVorgaenger, nullptr);
    EXPECT_EQ(spike(0)->nKomplexIndex, -1);
    // Its own beat at 1200 still exists, but its predecessor is gone. A spike that loses either of
    // the two is released from both.
    EXPECT_EQ(spike(1)->ekgkKomplex, nullptr);
    EXPECT_EQ(spike(2)->ekgkKomplex->nPos, 1400); // untouched
    expectConsistent();

    // Main list 1000, 1200, 1300 (the template's last beat), 1400.
    spikes({1190, 1290, 1390});
    ASSERT_EQ(spike(1)->ekgkKomplex->nPos, 1300);
    ASSERT_EQ(spike(2)->ekgkVorgaenger->nPos, 1300);
    ASSERT_TRUE(u_->DeleteTemplate(T('V', 1)));
    EXPECT_EQ(spike(0)->ekgkKomplex->nPos, 1200); // untouched
    EXPECT_EQ(spike(0)->ekgkVorgaenger->nPos, 1000);
    // Spike 1 belonged to the deleted beat at 1300 and spike 2 had it as predecessor, so both are
    // released, while spike 0 refers only to 1000 and 1200.
    for (int i : {1, 2}) {
        EXPECT_EQ(spike(i)->ekgkKomplex, nullptr) << i;
        EXPECT_EQ(spike(i)->ekgkVorgaenger, nullptr) << i;
    }
    expectConsistent();

    // Spike 0 is the only one still linked here, so it shows that the reset releases spikes as
    // well and not just the deletes.
    u_->ResetHauptKomplexListe();
    EXPECT_EQ(spike(0)->ekgkKomplex, nullptr);
    EXPECT_EQ(spike(0)->ekgkVorgaenger, nullptr);
    EXPECT_EQ(spike(0)->nKomplexIndex, -1);
}

} // namespace
} // namespace orv::test::lzekgtemplatestest
