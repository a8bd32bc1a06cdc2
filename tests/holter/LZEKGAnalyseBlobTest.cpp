// The analysis blob of the Holter record in memory: header bytes and version for the save flags, a whole
// analysis written and read back, the rebuild of missing, foreign and damaged sections, and a short
// analysis written over a long one. Twenty minutes at 200 samples a second, a beat every 0.8 s with a
// ventricular couplet every 500 beats.
#include "holter/edcCKDaten.h"
#include "holter/edcLZEKG.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace orv::test::lzekganalyseblobtest {
namespace {

constexpr TDateTime kBeginn = 45000.5;
constexpr int kRate = 200;
constexpr int kSekunden = 1200;
constexpr int kBasis = kSekunden / 300; // base intervals of the HRV

qint32 i32(const QByteArray& b, qint64 at) {
    return qFromLittleEndian<qint32>(b.constData() + at);
}
void setI32(QByteArray& b, qint64 at, qint32 v) {
    qToLittleEndian<qint32>(v, b.data() + at);
}

QByteArray blobOf(TLangzeitEKG& u) {
    QIODevice* s = u.bdAnalyse->Inhalt->stAkt;
    s->seek(0);
    const QByteArray bytes = s->readAll();
    s->seek(0);
    return bytes;
}

void setBlob(TLangzeitEKG& u, const QByteArray& bytes) {
    auto* b = qobject_cast<QBuffer*>(u.bdAnalyse->Inhalt->stAkt);
    ASSERT_NE(b, nullptr);
    b->buffer() = bytes;
    b->seek(0);
}

struct Flags {
    bool statOrg, eStatOrg, ck, kanInv;
};

class LZEKGAnalyseBlob : public ::testing::Test {
protected:
    // A record of the test recording with its analysis parameters, no beats.
    std::unique_ptr<TLangzeitEKG> record(Flags f = {}) {
        auto u = std::make_unique<TLangzeitEKG>(QStringLiteral("P"), nullptr, nullptr, false);
        u->SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rek"), 0, 0, kBeginn, kBeginn + kSekunden / 86400.0,
                                         1, 2, kRate, 0.005, nullptr, 0, nullptr, 0, false, 0, -1);
        u->SetdtUntersuchungsBeginn(kBeginn);
        u->SetdtUntersuchungsEnde(kBeginn + kSekunden / 86400.0);
        u->SetnAbtastRate(kRate);
        TEKGEreignisArten arten;
        for (int k = ekgeMinRR; k <= ekgeQuadrigeminus; ++k)
            arten << _TEKGEreignisArt(k);
        const int bytes = kSekunden * kRate * 2;
        EXPECT_TRUE(u->SetzeAnalyseParameter(bytes, 3, 3, 120, 45, 120, 120, 2, 2.5, 3, false, 1, 1, 1, 30,
                                             20, arten, 10, 5, 3, 2, 4, 60, 2, 0, 0));
        u->nPlsbMaxHF = 250;
        u->nPlsbMinHF = 20;
        u->nSVESClearMode = 0;
        u->bEreignisHFMeanRR = false;
        u->bLZEKGStatOrgSave = f.statOrg;
        u->bLZEKGEStatOrgSave = f.eStatOrg;
        u->bLZEKGCKSave = f.ck;
        u->bLZEKGKanInvSave = f.kanInv;
        return u;
    }

    // The beats, and with `analyse` everything the analysis builds from them: events, the statistics
    // (at 600 s, trend at 300 s), HRV on 10-minute intervals (the calculator's stream is some 50 MB,
    // so only where it matters) and the check list.
    std::unique_ptr<TLangzeitEKG> analysed(Flags f = {true, true, true, true}, bool analyse = true,
                                           bool mitHRV = true) {
        auto u = record(f);
        for (int i = 0; i * 160 + 100 < kSekunden * kRate - 200; ++i) {
            const bool v = i % 500 == 250 || i % 500 == 251;
            auto* k = new TEKGKomplex();
            k->nPos = i * 160 + 100;
            k->cKlasse = v ? 'V' : 'N';
            k->byTyp = v ? 5 : 1;
            k->nRR = 160;
            u->ekgklHauptKomplexe->Add(k);
        }
        if (!analyse)
            return u;
        u->SonderKomplexEreignisListenErzeugen(true);
        u->StatistikNeu(600, false, 0, 0);
        u->StatistikEditNeu();
        u->StatistikTrendNeu(300, false, 0, 0);
        u->StatistikOrgSaveNeu();
        u->EStatistikOrgSaveNeu();
        if (mitHRV)
            hrv(*u, 2);
        u->CKLNeu();
        if (TCKDaten* d = u->ckdlRhythmusCheck->GetCKDaten(1)) {
            d->SetbyCKChecked(0, 2);
            d->SetbyCKChecked(8, 255);
            d->SetnStreifenPos(250);
        }
        u->bKanal2Invertiert = true;
        return u;
    }

    // NN pairs of the beats into the calculator, base intervals of 300 s, `pci` of them per HRV interval.
    static void hrv(TLangzeitEKG& u, int pci) {
        std::vector<int> pos, nn, ende(kBasis + 2, -1);
        const TEKGKomplexList& h = *u.ekgklHauptKomplexe;
        int e = 0;
        for (int i = 0; i + 1 < h.Count(); ++i) {
            if (h.Items(i)->cKlasse != 'N' || h.Items(i + 1)->cKlasse != 'N')
                continue;
            const int ms = h.Items(i)->nPos * 1000 / kRate;
            while (ms > (e + 1) * 300000 && e < kBasis - 1 && !pos.empty())
                ende[size_t(e++)] = int(pos.size()) - 1;
            pos.push_back(ms);
            nn.push_back(h.Items(i)->nRR * 1000 / kRate);
        }
        ende[size_t(e)] = int(pos.size()) - 1;
        const int* arrays[] = {pos.data(), nn.data(), ende.data()};
        THRVCalculator& c = *u.hrvcHRV;
        c.SetpciAkt(_TPCIntervall(pci));
        const TDateTime bis = kBeginn + kSekunden / 86400.0;
        ASSERT_TRUE(c.AssignNNArray(arrays, int(pos.size()), kBeginn, bis));
        c.AssignRRArray(arrays, int(pos.size()), 300, kBasis, kBeginn, bis);
        ASSERT_TRUE(c.CalcHRV(300000, 0));
    }

    // Writes u's blob and reads it into a fresh record with the given flags.
    std::unique_ptr<TLangzeitEKG> reread(const QByteArray& bytes, Flags f = {}) {
        auto back = record(f);
        setBlob(*back, bytes);
        EXPECT_TRUE(back->AnalyseDatenVonBlobInListe());
        return back;
    }

    static QByteArray written(TLangzeitEKG& u) {
        EXPECT_TRUE(u.AnalyseDatenVonListeInBlob());
        return blobOf(u);
    }

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
};

TEST_F(LZEKGAnalyseBlob, HeaderSizeVersionAndBeatsOffsetFollowTheNestedSaveFlags) {
    struct Fall {
        Flags f;
        int version;
    };
    const Fall faelle[] = {
        {{false, false, false, false}, 4},
        {{true, false, false, false}, 5},
        {{true, true, false, false}, 6},
        {{true, true, true, false}, 7},
        {{true, true, true, true}, 8},
        // A flag without the ones below it counts as not set.
        {{false, true, true, true}, 4},
        {{true, false, true, true}, 5},
        {{true, true, false, true}, 6},
    };
    for (const Fall& c : faelle) {
        SCOPED_TRACE(c.version);
        auto u = analysed(c.f, false);
        u->bKanal1Invertiert = true;
        u->bKanal3Invertiert = true;
        const QByteArray b = written(*u);
        const int groesse = c.version >= 7 ? 208 : c.version >= 5 ? 200 : 192;
        EXPECT_EQ(b.left(4), QByteArray("RV24"));
        EXPECT_EQ(i32(b, 4), groesse);
        EXPECT_EQ(i32(b, 8), c.version);
        EXPECT_EQ(i32(b, 12), groesse);
        EXPECT_EQ(i32(b, groesse), u->ekgklHauptKomplexe->Count()); // the beats follow the header
        // The analysis parameters sit at their places in every version.
        EXPECT_EQ(i32(b, 52), 3);
        EXPECT_EQ(i32(b, 64), 45);
        double pause2 = 0;
        std::memcpy(&pause2, b.constData() + 88, 8);
        EXPECT_EQ(pause2, 2.5);
        EXPECT_EQ(i32(b, 188), 60);
        if (c.version >= 7) {
            EXPECT_EQ(b.mid(204, 4), c.version == 8 ? QByteArray("\1\0\1\0", 4) : QByteArray(4, '\0'));
        }
    }
}

TEST_F(LZEKGAnalyseBlob, WholeAnalysisReadsBackEqualAndEverySectionLiesAtItsOffset) {
    auto u = analysed();
    ASSERT_GT(u->EreignisListe(ekgeVPaar)->Count(), 0);
    ASSERT_EQ(u->ckdlRhythmusCheck->Count(), 2);
    const QByteArray b = written(*u);

    // Sections in order, each where the one before ended; the offsets are those of the header.
    const qint32 beats = 208, events = i32(b, 16), stat = i32(b, 20), edit = i32(b, 24), trend = i32(b, 28),
                 hrvAt = i32(b, 32), org = i32(b, 192), estat = i32(b, 196), ck = i32(b, 200);
    EXPECT_EQ(events, beats + 4 + u->ekgklHauptKomplexe->Count() * TEKGKomplex::kBlockBytes);
    EXPECT_EQ(stat, edit - (16 + u->nStatistik * 416));
    EXPECT_EQ(edit, trend - (16 + u->nStatistikEdit * 416));
    EXPECT_EQ(trend, hrvAt - (16 + u->nStatistikTrend * 416));
    EXPECT_EQ(org, estat - (16 + u->nStatistikOrg * 416));
    EXPECT_EQ(estat, ck - (16 + u->nEStatistikOrg * 96));
    EXPECT_EQ(ck, b.size() - (16 + 2 * 13));
    for (qint32 at : {events, stat, edit, trend, hrvAt, org, estat, ck})
        EXPECT_EQ(b.mid(at, 4), QByteArray("RV24")) << at;
    EXPECT_EQ(i32(b, events + 4), 1);
    EXPECT_EQ(i32(b, stat + 4), 6);
    EXPECT_EQ(i32(b, stat + 8), u->nStatistik);
    EXPECT_EQ(i32(b, stat + 12), 600);
    EXPECT_EQ(i32(b, trend + 12), 300);
    EXPECT_EQ(b.mid(hrvAt + 4, 6), QByteArray("HRV013"));
    EXPECT_EQ(i32(b, estat + 12), 3600);

    auto back = reread(b);
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    EXPECT_TRUE(back->bLZEKGStatOrgSave && back->bLZEKGEStatOrgSave && back->bLZEKGCKSave &&
                back->bLZEKGKanInvSave);
    EXPECT_FALSE(back->bKanal1Invertiert);
    EXPECT_TRUE(back->bKanal2Invertiert);
    EXPECT_EQ(back->ekgklHauptKomplexe->Count(), u->ekgklHauptKomplexe->Count());
    EXPECT_EQ(back->EreignisListe(ekgeAlle)->Count(), u->EreignisListe(ekgeAlle)->Count());
    EXPECT_EQ(back->EreignisListe(ekgeVPaar)->Count(), u->EreignisListe(ekgeVPaar)->Count());
    EXPECT_EQ(back->nStatistikIntervall, 600);
    EXPECT_EQ(back->nStatistikTrendIntervall, 300);
    EXPECT_EQ(back->nHRVIntervallSek, 300);
    ASSERT_EQ(back->ckdlRhythmusCheck->Count(), 2);
    EXPECT_EQ(back->ckdlRhythmusCheck->GetCKDaten(1)->GetbyCKChecked(8), 255);
    EXPECT_EQ(back->ckdlRhythmusCheck->GetCKDaten(1)->nStreifenPos, 250);
    // Everything that was read is written again byte for byte.
    EXPECT_EQ(written(*back), b);
}

TEST_F(LZEKGAnalyseBlob, AShortAnalysisOverALongOneLeavesNoOldBytes) {
    auto u = analysed({true, true, true, true}, true, false);
    const QByteArray lang = written(*u);
    auto kurz = analysed({}, false);
    const QByteArray allein = written(*kurz);
    ASSERT_LT(allein.size(), lang.size());
    setBlob(*kurz, lang);
    EXPECT_EQ(written(*kurz), allein);
}

// An analysis written into a value that holds another one leaves the value as a write into an empty one
// would, whatever differs and wherever; written as the value holds it already, it leaves the value
// unwritten (the held bytes are not even copied).
TEST_F(LZEKGAnalyseBlob, AnAnalysisOverAnotherEqualsItWrittenAloneAndOverItselfWritesNothing) {
    const struct Case {
        const char* what;
        std::function<void(TLangzeitEKG&)> change;
    } cases[] = {
        {"nothing", [](TLangzeitEKG&) {}},
        {"a channel inverted (the header)",
         [](TLangzeitEKG& u) { u.bKanal1Invertiert = !u.bKanal1Invertiert; }},
        {"one beat of the first moved", [](TLangzeitEKG& u) { u.ekgklHauptKomplexe->Items(0)->nPos += 7; }},
        {"every beat's class",
         [](TLangzeitEKG& u) {
             for (int i = 0; i < u.ekgklHauptKomplexe->Count(); ++i)
                 u.ekgklHauptKomplexe->Items(i)->cKlasse = 'S';
         }},
        {"beats added (longer)",
         [](TLangzeitEKG& u) {
             for (int i = 0; i < 3; ++i) {
                 auto* k = new TEKGKomplex();
                 k->nPos = kSekunden * kRate - 150 + i * 10;
                 k->cKlasse = 'N';
                 u.ekgklHauptKomplexe->Add(k);
             }
         }},
        {"an older form without the check list (shorter, all moved)",
         [](TLangzeitEKG& u) { u.bLZEKGCKSave = u.bLZEKGKanInvSave = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto u = analysed({true, true, true, true}, true, false);
        const QByteArray held = written(*u);
        c.change(*u);
        auto allein = analysed({true, true, true, true}, true, false);
        c.change(*allein);
        const QByteArray expected = written(*allein);
        setBlob(*u, held);
        const char* heldBytes = qobject_cast<QBuffer*>(u->bdAnalyse->Inhalt->stAkt)->buffer().constData();
        EXPECT_EQ(written(*u), expected);
        EXPECT_EQ(qobject_cast<QBuffer*>(u->bdAnalyse->Inhalt->stAkt)->buffer().constData() == heldBytes,
                  expected == held);
    }
}

// Missing, foreign and special sections: how they are written and what reading makes of them.
TEST_F(LZEKGAnalyseBlob, SectionEdgeCases) {
    struct Fall {
        const char* name;
        std::function<void(TLangzeitEKG&)> vorher; // on the analysed record before writing
        std::function<void(QByteArray&)> patch;    // on the written bytes
        Flags lesen;                               // the flags of the record that reads
        std::function<void(const QByteArray&, TLangzeitEKG&)> pruefe;
        bool mitHRV = false;
    };
    const int alleEreignisse = analysed({}, true, false)->EreignisListe(ekgeAlle)->Count();
    const int stuendlich = analysed({}, false)->StatistikNeu(3600, false, 0, 0);
    const Fall faelle[] = {
        {"no events: offset -1, built anew from the beats",
         [](TLangzeitEKG& u) { u.ErzeugeEreignisListe(); },
         nullptr,
         {},
         [&](const QByteArray& b, TLangzeitEKG& back) {
             EXPECT_EQ(i32(b, 16), -1);
             EXPECT_EQ(back.EreignisListe(ekgeAlle)->Count(), alleEreignisse);
             EXPECT_GT(back.EreignisListe(ekgeVPaar)->Count(), 0);
         }},
        {"events of another version: an empty all-events list stays and the events are built anew",
         nullptr,
         [](QByteArray& b) { setI32(b, i32(b, 16) + 4, 2); },
         {},
         [&](const QByteArray&, TLangzeitEKG& back) {
             ASSERT_NE(back.ekgellEreignisse->GetEKGEreignisListenByIndex(0), nullptr);
             EXPECT_EQ(back.EreignisListe(ekgeAlle)->Count(), alleEreignisse);
             EXPECT_GT(back.EreignisListe(ekgeVPaar)->Count(), 0);
         }},
        {"statistics count 0: not written, built anew hourly",
         [](TLangzeitEKG& u) { u.nStatistik = 0; },
         nullptr,
         {},
         [&](const QByteArray& b, TLangzeitEKG& back) {
             EXPECT_EQ(i32(b, 20), -1);
             EXPECT_EQ(back.nStatistik, stuendlich);
             EXPECT_EQ(back.nStatistikIntervall, 3600);
         }},
        {"statistics of version 5: warning, left empty",
         nullptr,
         [](QByteArray& b) { setI32(b, i32(b, 20) + 4, 5); },
         {},
         [this](const QByteArray&, TLangzeitEKG& back) {
             EXPECT_EQ(back.nStatistik, 0);
             ASSERT_EQ(boxes_.count(), 1);
             EXPECT_EQ(boxes_.last().text, LoadStr(15402));
             EXPECT_EQ(boxes_.last().caption, LoadStr(15102));
         }},
        {"HRV of another version: note 15406, the HRV is computed anew",
         nullptr,
         [](QByteArray& b) { b[i32(b, 32) + 9] = '2'; },
         {},
         [this](const QByteArray&, TLangzeitEKG& back) {
             ASSERT_GE(boxes_.count(), 1);
             EXPECT_EQ(boxes_.last().text, LoadStr(15406));
             EXPECT_EQ(boxes_.last().caption, LoadStr(15102));
             EXPECT_FALSE(back.bHRVFehler);
             EXPECT_EQ(back.nHRVIntervallSek, 300);
             EXPECT_EQ(back.nHRVVersion, back.hrvcHRV->nVersion);
         }},
        {"24 hourly event statistics take 2320 bytes",
         [](TLangzeitEKG& u) {
             u.bLZEKGCKSave = false;
             u.pEStatistikOrg.assign(26, _TTCEStatistik{});
             u.nEStatistikOrg = 24;
         },
         nullptr,
         {},
         [](const QByteArray& b, TLangzeitEKG& back) {
             EXPECT_EQ(i32(b, 8), 6);
             EXPECT_EQ(b.size() - i32(b, 196), 2320);
             EXPECT_EQ(back.nEStatistikOrg, 24);
         }},
        {"version 5 read sets only its flag",
         [](TLangzeitEKG& u) { u.bLZEKGEStatOrgSave = false; },
         nullptr,
         {false, false, true, false},
         [](const QByteArray& b, TLangzeitEKG& back) {
             EXPECT_EQ(i32(b, 8), 5);
             EXPECT_TRUE(back.bLZEKGStatOrgSave);
             EXPECT_FALSE(back.bLZEKGEStatOrgSave);
             EXPECT_TRUE(back.bLZEKGCKSave); // never cleared
             EXPECT_FALSE(back.bLZEKGKanInvSave);
         }},
        {"version 7 read sets all four flags: the next save writes version 8",
         [](TLangzeitEKG& u) { u.bLZEKGKanInvSave = false; },
         nullptr,
         {},
         [](const QByteArray& b, TLangzeitEKG& back) {
             EXPECT_EQ(i32(b, 8), 7);
             EXPECT_TRUE(back.bLZEKGKanInvSave);
             EXPECT_EQ(i32(written(back), 8), 8);
         }},
        {"check list of other HRV intervals is rebuilt before it is written",
         [](TLangzeitEKG& u) { u.hrvcHRV->SetpciAkt(12); },
         nullptr,
         {},
         [](const QByteArray& b, TLangzeitEKG& back) {
             EXPECT_EQ(i32(b, i32(b, 200) + 8), 12);
             EXPECT_EQ(i32(b, i32(b, 200) + 12), 1);
             EXPECT_EQ(back.ckdlRhythmusCheck->Count(), 1);
             EXPECT_EQ(back.ckdlRhythmusCheck->GetCKDaten(0)->GetbyCKChecked(0), 0); // the marks are lost
         },
         true},
    };
    for (const Fall& c : faelle) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        auto u = analysed({true, true, true, true}, true, c.mitHRV);
        if (c.vorher)
            c.vorher(*u);
        QByteArray b = written(*u);
        if (c.patch)
            c.patch(b);
        auto back = reread(b, c.lesen);
        c.pruefe(b, *back);
    }
}

TEST_F(LZEKGAnalyseBlob, ABlobWithoutHeaderReadsNothing) {
    for (const QByteArray& b : {QByteArray(), QByteArray("RV25") + QByteArray(400, '\0'),
                                QByteArray("RV24\xc0\0\0\0\5\0\0\0", 12) + QByteArray(400, '\0')}) {
        auto back = record();
        setBlob(*back, b);
        EXPECT_FALSE(back->AnalyseDatenVonBlobInListe());
        EXPECT_EQ(back->AnalyseHeaderV4.nKomplexeOffset, 0);
        EXPECT_EQ(back->ekgklHauptKomplexe->Count(), 0);
    }
}

// A damaged stored count never sizes a buffer, and the analysis is not loaded with that section
// rebuilt: the edited statistics and the check marks are the user's work. The box names the section.
TEST_F(LZEKGAnalyseBlob, DamagedCountsAreReportedAndNothingIsLoaded) {
    struct Fall {
        const char* name;
        qint64 headerFeld; // where the section's offset is in the header
        qint64 imAbschnitt;
        qint32 wert;
        const char* abschnitt;
        bool checkListe = false; // on the analysis with HRV, whose intervals the list follows
        bool dazu = false;       // the value is added to the stored one
    };
    const Fall faelle[] = {
        {"interval statistics", 20, 8, 0x7fffffff, "Statistik"},
        {"interval statistics, negative", 20, 8, -3, "Statistik"},
        {"interval statistics, one record fewer", 20, 8, -1, "Statistik", false, true},
        {"edited statistics", 24, 8, 0x7fffffff, "Statistik"},
        {"trend statistics", 28, 8, 0x7fffffff, "Statistik"},
        {"unedited statistics", 192, 8, 0x7fffffff, "Statistik"},
        {"event statistics", 196, 8, 0x7fffffff, "Ereignisstatistik"},
        {"check-list items", 200, 12, 0x7fffffff, "Rhythmus-Check", true},
        {"check-list interval selector 0", 200, 8, 0, "Rhythmus-Check", true},
        {"check-list interval selector 289", 200, 8, 289, "Rhythmus-Check", true},
    };
    auto u0 = analysed({true, true, true, true}, true, false);
    const QByteArray ohneHRV = written(*u0);
    const QByteArray mitHRV = written(*analysed());
    for (const Fall& c : faelle) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        QByteArray b = c.checkListe ? mitHRV : ohneHRV;
        const qint64 at = i32(b, c.headerFeld) + c.imAbschnitt;
        setI32(b, at, c.dazu ? i32(b, at) + c.wert : c.wert);
        auto back = record();
        setBlob(*back, b);
        EXPECT_FALSE(back->AnalyseDatenVonBlobInListe());
        EXPECT_EQ(back->ekgklHauptKomplexe->Count(), 0);
        ASSERT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().caption, LoadStr(15101));
        EXPECT_EQ(
            boxes_.last().text,
            QStringLiteral("Die Analysedaten des Langzeit-EKGs sind beschädigt (%1) und können nicht "
                           "gelesen werden. Sie bleiben gespeichert, wie sie sind, bis das Langzeit-EKG "
                           "neu analysiert wird.")
                .arg(QString::fromUtf8(c.abschnitt)));
    }
}

// Fuzzed blobs: cut short anywhere, offsets behind the end, into the header or negative without being
// the absent mark -1, counts that still fit the blob, random bit flips. A damaged blob is said and
// refused, never loaded without its beats, and reading never writes into the blob nor makes it larger (a
// seek behind the end of a memory-held blob pads it with zeros). A record whose analysis was refused keeps
// the stored bytes when it is saved: its empty lists would replace them with an analysis without beats.
TEST_F(LZEKGAnalyseBlob, DamagedBlobsAreRefusedAndNeverGrow) {
    auto u = analysed({true, true, true, true}, true, false);
    const QByteArray ganz = written(*u);
    const int schlaege = u->ekgklHauptKomplexe->Count();
    const qint64 felder[] = {12, 16, 20, 24, 28, 32, 192, 196, 200};
    std::vector<std::pair<std::string, QByteArray>> beschaedigt;
    std::vector<qint64> schnitte{4, 100, 207, 209};
    for (qint64 f : felder)
        for (qint64 d : {0, 3, 9, 17})
            schnitte.push_back(i32(ganz, f) + d);
    schnitte.push_back(ganz.size() - 1);
    for (qint64 n : schnitte)
        if (n < ganz.size())
            beschaedigt.emplace_back("cut at " + std::to_string(n), ganz.left(n));
    for (qint64 f : felder)
        for (qint64 at : {qint64(ganz.size()), qint64(ganz.size()) + (1 << 20), qint64(100), qint64(-2),
                          qint64(INT32_MIN)}) {
            QByteArray b = ganz;
            setI32(b, f, qint32(at));
            beschaedigt.emplace_back("offset at " + std::to_string(f) + " = " + std::to_string(at), b);
        }
    {
        QByteArray b = ganz;
        setI32(b, 208, schlaege - 1);
        beschaedigt.emplace_back("one beat fewer", b);
    }
    for (const auto& [name, b] : beschaedigt) {
        SCOPED_TRACE(name);
        boxes_.clear();
        auto back = record();
        setBlob(*back, b);
        EXPECT_FALSE(back->AnalyseDatenVonBlobInListe());
        EXPECT_EQ(blobOf(*back), b);
        EXPECT_EQ(back->ekgklHauptKomplexe->Count(), 0);
        ASSERT_GE(boxes_.count(), 1);
        EXPECT_EQ(boxes_.boxes().first().caption, LoadStr(15101));
        EXPECT_TRUE(back->BeforeWriteNeu(nullptr, nullptr));
        EXPECT_EQ(blobOf(*back), b);
    }
    // Read whole again, the record saves its analysis as usual.
    {
        auto back = record();
        setBlob(*back, beschaedigt.front().second);
        EXPECT_FALSE(back->AnalyseDatenVonBlobInListe());
        setBlob(*back, ganz);
        EXPECT_TRUE(back->AnalyseDatenVonBlobInListe());
        setBlob(*back, QByteArray());
        ASSERT_TRUE(back->BeforeWriteNeu(nullptr, nullptr));
        const QByteArray neu = blobOf(*back);
        ASSERT_GT(neu.size(), 212);
        EXPECT_EQ(i32(neu, i32(neu, 12)), schlaege);
    }

    // Flipped bits: refused with the box, or read with every beat.
    std::mt19937 zufall(74);
    for (int i = 0; i < 200; ++i) {
        QByteArray b = ganz;
        const qint64 at = qint64(zufall() % quint32(b.size()));
        b[at] = char(b[at] ^ (1 << (zufall() % 8)));
        SCOPED_TRACE(at);
        boxes_.clear();
        auto back = record();
        setBlob(*back, b);
        const bool ok = back->AnalyseDatenVonBlobInListe();
        EXPECT_EQ(blobOf(*back), b);
        if (ok)
            EXPECT_EQ(back->ekgklHauptKomplexe->Count(), schlaege);
        else
            EXPECT_GT(boxes_.count(), 0);
    }
}

// The writer fails only when the header or the beats do not get into the blob; a later section that
// cannot be written is left out (offset -1) and the blob is still whole.
TEST_F(LZEKGAnalyseBlob, WriteFailsOnlyWithoutHeaderOrBeats) {
    // A memory stream that takes `limit` bytes and refuses everything after.
    class Begrenzt : public QBuffer {
    public:
        explicit Begrenzt(qint64 limit) : limit_(limit) { open(QIODevice::ReadWrite); }

    protected:
        qint64 writeData(const char* data, qint64 n) override {
            if (pos() + n > limit_)
                return -1;
            return QBuffer::writeData(data, n);
        }

    private:
        qint64 limit_;
    };
    auto u = analysed({}, false);
    const QByteArray ganz = written(*u);
    struct Fall {
        qint64 limit;
        bool ok;
    };
    for (const Fall& c : {Fall{0, false}, Fall{100, false}, Fall{300, false}, Fall{ganz.size(), true}}) {
        SCOPED_TRACE(c.limit);
        Begrenzt s(c.limit);
        QIODevice* alt = u->bdAnalyse->Inhalt->stAkt;
        u->bdAnalyse->Inhalt->stAkt = &s;
        EXPECT_EQ(u->AnalyseDatenVonListeInBlob(), c.ok);
        u->bdAnalyse->Inhalt->stAkt = alt;
    }
    // HRV is the last section of version 4: refused, it is left out and the rest stands.
    auto v = analysed({}, true, false);
    const QByteArray voll = written(*v);
    Begrenzt s(i32(voll, 32) + 10);
    QIODevice* alt = v->bdAnalyse->Inhalt->stAkt;
    v->bdAnalyse->Inhalt->stAkt = &s;
    EXPECT_TRUE(v->AnalyseDatenVonListeInBlob());
    v->bdAnalyse->Inhalt->stAkt = alt;
    const QByteArray ohneHRV = s.data();
    EXPECT_EQ(i32(ohneHRV, 32), -1);
    EXPECT_EQ(ohneHRV.size(), i32(voll, 32));
    EXPECT_EQ(ohneHRV.mid(36), voll.mid(36, ohneHRV.size() - 36));
}

} // namespace
} // namespace orv::test::lzekganalyseblobtest
