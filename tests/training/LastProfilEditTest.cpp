// The load profile in its frame: radio groups, the ergospirometry box, the schedules and the grids,
// with a frame made of named objects.
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/training/FakeLastProfilWindows.h"
#include "training/edcLastprofil.h"

#include <gtest/gtest.h>

namespace orv::test::lastprofiledittest {
namespace {

// Gives a reference into the profile, so tests can assign through it as well as read. The name
// must be one EsName knows, because its result is dereferenced unchecked.
QVariant& value(TLastProfil& lp, const char* name) {
    return lp.EsName(QLatin1String(name))->vWert;
}

// The member order matters: lp_ is declared last and so destroyed first, while the frame and the
// control access it was tied to still exist.
class LastProfilEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Profile and frame are pointed at each other before BindFrameControls, which needs the
        // frame to find the controls by name.
        lp_.SetfrLastprofil(&frame_);
        frame_.SetLastProfil(&lp_);
        lp_.BindFrameControls();
    }
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    InstalledControls controls_;
    FakeFrame frame_;
    TLastProfil lp_;
};

// The stored text decides the radio button, the box and the switch together. An empty or unknown
// text falls back to stage and is rewritten to "BFSTUFE" by the fill itself.
TEST_F(LastProfilEditTest, LoadFormFillsTheRadioGroupAndTheErgospirometryBox) {
    struct Case {
        const char* form;
        const char* radio;
        bool boxEnabled;
        bool boxTicked;
        const char* formAfter;
        bool switchAfter;
    };
    const Case cases[] = {
        {"BFRAMPE", "rbtnRampe", true, false, "BFRAMPE", false},
        {"BFSTUFE", "rbtnStufe", true, false, "BFSTUFE", false},
        {"BFRAMPE_SPIRO", "rbtnRampe", true, true, "BFRAMPE_SPIRO", true},
        {"BFSTUFE_SPIRO", "rbtnStufe", true, true, "BFSTUFE_SPIRO", true},
        {"BFFREI", "rbtnFRFrei", false, false, "BFFREI", true}, // switch left as it was (on)
        {"", "rbtnStufe", true, false, "BFSTUFE", false},
        {"XYZ", "rbtnStufe", true, false, "BFSTUFE", false},
    };
    for (const Case& c : cases) {
        value(lp_, "Belastungsform") = QLatin1String(c.form);
        // Each row starts with the switch on, so a row that expects false proves that the fill
        // turned it off.
        lp_.SetbErgospirometrie(true);
        // Set a second time because turning the switch on can rewrite the form, for example
        // "BFSTUFE" to "BFSTUFE_SPIRO". The fill must see the row's own text together with a
        // switch that is on.
        value(lp_, "Belastungsform") = QLatin1String(c.form);
        lp_.EditFelderFuellen();
        // Checks all three buttons, so a leftover selection from the row before would fail too.
        for (const char* r : {"rbtnStufe", "rbtnRampe", "rbtnFRFrei"})
            EXPECT_EQ(frame_.checked(r), qstrcmp(r, c.radio) == 0) << c.form << " " << r;
        EXPECT_EQ(frame_["cbxErgospirometrie"]->property("enabled").toBool(), c.boxEnabled) << c.form;
        EXPECT_EQ(frame_.checked("cbxErgospirometrie"), c.boxTicked) << c.form;
        EXPECT_EQ(value(lp_, "Belastungsform").toString(), QLatin1String(c.formAfter)) << c.form;
        EXPECT_EQ(lp_.GetbErgospirometrie(), c.switchAfter) << c.form;
    }
}

// The reverse direction. Without the box an empty group reads as stage, but with the box ticked
// anything other than stage reads as ramp: free load and no selection both give "BFRAMPE_SPIRO".
TEST_F(LastProfilEditTest, LoadFormReadsBackFromRadioButtonAndBox) {
    struct Case {
        const char* radio; // null: none selected
        bool box;
        const char* form;
    };
    const Case cases[] = {
        {"rbtnRampe", false, "BFRAMPE"},       {"rbtnStufe", false, "BFSTUFE"},
        {"rbtnFRFrei", false, "BFFREI"},       {nullptr, false, "BFSTUFE"},
        {"rbtnRampe", true, "BFRAMPE_SPIRO"},  {"rbtnStufe", true, "BFSTUFE_SPIRO"},
        {"rbtnFRFrei", true, "BFRAMPE_SPIRO"}, {nullptr, true, "BFRAMPE_SPIRO"},
    };
    for (const Case& c : cases) {
        // Sets every button in each row, since the fake ones do not exclude each other; for a null
        // radio all three end up unchecked.
        for (const char* r : {"rbtnStufe", "rbtnRampe", "rbtnFRFrei"})
            frame_.check(r, c.radio && qstrcmp(r, c.radio) == 0);
        frame_.check("cbxErgospirometrie", c.box);
        EXPECT_TRUE(lp_.EditFelderLesen());
        EXPECT_EQ(value(lp_, "Belastungsform").toString(), QLatin1String(c.form))
            << (c.radio ? c.radio : "none");
        // The switch follows the box alone, also in the free-load row, where the text carries no
        // suffix.
        EXPECT_EQ(lp_.GetbErgospirometrie(), c.box);
    }
}

// One number holds both the mode and the interval: -2 is free time points, -1 and 0 are two
// further fixed choices, and a positive value is the interval in minutes. So 5 selects
// "rbtnLBDMin" and shows 5, while the other three modes show 0.
TEST_F(LastProfilEditTest, BloodPressureSchedulesSelectAndReadBack) {
    struct Case {
        qint32 last;
        const char* radio;
        qint64 minutes;
    };
    const Case cases[] = {
        {-2, "rbtnLBDFrei", 0}, {-1, "rbtnBDLLSEnde", 0}, {0, "rbtnKeineLBD", 0}, {5, "rbtnLBDMin", 5}};
    for (const Case& c : cases) {
        value(lp_, "BDIntervallLast") = c.last;
        lp_.EditFelderFuellen();
        for (const char* r : {"rbtnLBDFrei", "rbtnBDLLSEnde", "rbtnKeineLBD", "rbtnLBDMin"})
            EXPECT_EQ(frame_.checked(r), qstrcmp(r, c.radio) == 0) << c.last << " " << r;
        EXPECT_EQ(frame_.value("csedLBDMin").toLongLong(), c.minutes) << c.last;
        // A value no row uses, so the number found after reading must have come from the controls
        // and not from what was stored before.
        value(lp_, "BDIntervallLast") = 99;
        lp_.EditFelderLesen();
        EXPECT_EQ(value(lp_, "BDIntervallLast").toInt(), c.last);
    }
    // -2 stays only while the free time points stay selected.
    value(lp_, "BDIntervallLast") = -2;
    lp_.EditFelderFuellen();
    // The old button is cleared by hand before the new one is set; otherwise both would be checked
    // and the result would hang on the order in which the logic asks them.
    frame_.check("rbtnLBDFrei", false);
    frame_.check("rbtnKeineLBD");
    lp_.EditFelderLesen();
    EXPECT_EQ(value(lp_, "BDIntervallLast").toInt(), 0);

    // The recovery schedule uses the same coding: 3 selects the minutes button, and choosing the
    // free one reads back as -2.
    value(lp_, "BDIntervallErholung") = 3;
    lp_.EditFelderFuellen();
    EXPECT_TRUE(frame_.checked("rbtnEBDMin"));
    EXPECT_EQ(frame_.value("csedEBDMin").toInt(), 3);
    frame_.check("rbtnEBDMin", false);
    frame_.check("rbtnEBDFrei");
    lp_.EditFelderLesen();
    EXPECT_EQ(value(lp_, "BDIntervallErholung").toInt(), -2);
}

// Two flags choose the mode during load: the stage flag gives stage end, the ramp flag gives
// minutes, neither gives none. Without sampling during load there is none in recovery either, so
// the fourth row loses its stored flag and its 3 minutes on reading back.
TEST_F(LastProfilEditTest, LactateSchedules) {
    struct Case {
        const char* what;
        bool stufe, rampe, erholung;
        QVariant rampeMin, erholungMin;
        const char* loadRadio;
        qint64 loadMin;
        const char* recoveryRadio; // null: left as it was
        qint64 recoveryMin;
        // read back
        bool erholungAfter;
        qint32 erholungMinAfter;
    };
    // A ramp minute of NULL is shown as 0, but a recovery minute of 0 or NULL is raised to 1 when
    // recovery sampling is on. With recovery off it stays 0, as the second row shows.
    const Case cases[] = {
        {"stage end, recovery 2", true, false, true, 0, 2, "rbtnLEndeLaktat", 0, "rbtnErholungLaktat", 2,
         true, 2},
        {"every 4 min, no recovery", false, true, false, 4, 0, "rbtnLLaktatMin", 4, "rbtnEKeinLaktat", 0,
         false, 0},
        {"ramp minute NULL", false, true, false, QVariant(), 0, "rbtnLLaktatMin", 0, "rbtnEKeinLaktat", 0,
         false, 0},
        {"none during load hides recovery", false, false, true, 0, 3, "rbtnLKeinLaktat", -1,
         "rbtnEKeinLaktat", -1, false, 0},
        {"recovery minute 0 shown and kept as 1", true, false, true, 0, 0, "rbtnLEndeLaktat", 0,
         "rbtnErholungLaktat", 1, true, 1},
        {"recovery minute NULL shown as 1", true, false, true, 0, QVariant(), "rbtnLEndeLaktat", 0,
         "rbtnErholungLaktat", 1, true, 1},
    };
    for (const Case& c : cases) {
        // -1 marks a spin edit the fill did not touch. The fourth row expects it in both, as
        // neither minute is written when there is no sampling during load.
        frame_.setValue("csedLLaktatMin", -1);
        frame_.setValue("csedELaktatMin", -1);
        value(lp_, "LaktatLaststufe") = c.stufe;
        value(lp_, "LaktatLastRampe") = c.rampe;
        value(lp_, "LaktatErholung") = c.erholung;
        value(lp_, "LaktatRampeMinute") = c.rampeMin;
        value(lp_, "LaktatErholungMinute") = c.erholungMin;
        lp_.EditFelderFuellen();
        for (const char* r : {"rbtnLEndeLaktat", "rbtnLLaktatMin", "rbtnLKeinLaktat"})
            EXPECT_EQ(frame_.checked(r), qstrcmp(r, c.loadRadio) == 0) << c.what << " " << r;
        for (const char* r : {"rbtnErholungLaktat", "rbtnEKeinLaktat"})
            EXPECT_EQ(frame_.checked(r), qstrcmp(r, c.recoveryRadio) == 0) << c.what << " " << r;
        EXPECT_EQ(frame_.value("csedLLaktatMin").toLongLong(), c.loadMin) << c.what;
        EXPECT_EQ(frame_.value("csedELaktatMin").toLongLong(), c.recoveryMin) << c.what;
        // Looked at before EditFelderLesen, so this shows that the fill already changes the stored
        // minute, not only the displayed one.
        if (qstrcmp(c.what, "recovery minute 0 shown and kept as 1") == 0) {
            EXPECT_EQ(value(lp_, "LaktatErholungMinute").toInt(), 1);
        }
        // Reads back from the state the fill left, with no change by a user, so any difference
        // from the row's input comes from the rules themselves.
        lp_.EditFelderLesen();
        EXPECT_EQ(value(lp_, "LaktatLaststufe").toBool(), c.stufe) << c.what;
        EXPECT_EQ(value(lp_, "LaktatLastRampe").toBool(), c.rampe) << c.what;
        EXPECT_EQ(value(lp_, "LaktatErholung").toBool(), c.erholungAfter) << c.what;
        EXPECT_EQ(value(lp_, "LaktatErholungMinute").toInt(), c.erholungMinAfter) << c.what;
    }
}

// Fills the remaining groups, changes a few controls and reads back. Values whose buttons were not
// touched must come through the round trip unchanged.
TEST_F(LastProfilEditTest, DeviceProtocolRecoveryAndBoundControls) {
    // The fill turns the NULL into 1 in the profile as well, not just in the choice of button.
    value(lp_, "Typ") = QVariant(); // NULL from an old row
    value(lp_, "LBProtokoll") = 4;
    value(lp_, "E1Typ") = true;
    // Only the relative flag of E1 and LBE2 is set; E2 and LBE1 keep their initial value and so
    // must show as absolute.
    value(lp_, "LBE2Typ") = true;
    value(lp_, "BDMAuto") = true;
    value(lp_, "Kuerzel") = QStringLiteral("Stufe 25 W");
    value(lp_, "Anfangslast") = 25;
    // Stored as a double but shown in an integer spin edit, where 12.0 reads as 12.
    value(lp_, "LBAnfangSteigung") = 12.0;
    // Makes the fill open the general page; set directly on the fake, before the fill asks for it.
    frame_.allgemein = true;
    lp_.EditFelderFuellen();
    EXPECT_EQ(value(lp_, "Typ").toInt(), 1);
    EXPECT_TRUE(frame_.checked("rbFahrradErgo"));
    EXPECT_TRUE(frame_.checked("rbLBEllestad"));
    EXPECT_TRUE(frame_.checked("rbtnE1Relativ"));
    EXPECT_TRUE(frame_.checked("rbtnE2Absolut"));
    EXPECT_TRUE(frame_.checked("rbLBE1Abs"));
    EXPECT_TRUE(frame_.checked("rbLBE2Rel"));
    EXPECT_TRUE(frame_.checked("rbtnBDMAuto"));
    EXPECT_TRUE(frame_.checked("rbtnLaktatManuell"));
    EXPECT_EQ(frame_["pcLP"]->property("page").value<QObject*>(), frame_["tsAllgemein"]);
    EXPECT_EQ(frame_["edBezeichnung"]->property("text").toString(), QStringLiteral("Stufe 25 W"));
    EXPECT_EQ(frame_.value("csedALW").toInt(), 25);
    EXPECT_EQ(frame_.value("sedLBAnfangM").toInt(), 12);
    EXPECT_EQ(frame_.refreshes, 1);

    frame_.check("rbFahrradErgo", false);
    frame_.check("rbIPNTest");
    // Leaves the protocol group with no selection, which reads back as 0 rather than keeping the
    // old 4.
    frame_.check("rbLBEllestad", false);
    frame_["edBezeichnung"]->setProperty("text", QStringLiteral("Neu"));
    value(lp_, "LaktatAuto") = true; // its radio group is hidden: never read back
    // Changed after the fill, so the check below shows that reading the controls leaves the number
    // alone.
    value(lp_, "Nummer") = 12;
    ASSERT_TRUE(lp_.EditFelderLesen());
    EXPECT_EQ(value(lp_, "Typ").toInt(), 3);
    EXPECT_EQ(value(lp_, "LBProtokoll").toInt(), 0);
    EXPECT_EQ(value(lp_, "Kuerzel").toString(), QStringLiteral("Neu"));
    EXPECT_TRUE(value(lp_, "E1Typ").toBool());
    EXPECT_TRUE(value(lp_, "LBE2Typ").toBool());
    EXPECT_TRUE(value(lp_, "LaktatAuto").toBool());
    EXPECT_EQ(value(lp_, "Nummer").toInt(), 12);
}

// The grids exchange raw bytes with the blob streams, so the content need not be a valid entry
// list here.
TEST_F(LastProfilEditTest, GridsLoadFromTheBlobsAndSaveIntoThem) {
    TEigenschaft* fr = lp_.EsName(QStringLiteral("FRLastFrei"));
    fr->stAkt->write(QByteArray("frei-alt-und-lang"));
    // Writing leaves the position at the end; without the rewind a plain read from there would
    // find nothing.
    fr->stAkt->seek(0);
    lp_.EditFelderFuellen();
    EXPECT_EQ(frame_.loadedFR, QByteArray("frei-alt-und-lang"));
    EXPECT_EQ(frame_.loadedLBD, QByteArray());
    frame_.savedFR = QByteArray("neu");
    frame_.savedEBD = QByteArray("ebd");
    lp_.EditFelderLesen();
    // Rewound before reading. Had the 17 old bytes only been overwritten, the result would be
    // "neui-alt-und-lang".
    fr->stAkt->seek(0);
    EXPECT_EQ(fr->stAkt->readAll(), QByteArray("neu")); // nothing of the longer old content stays
    TEigenschaft* ebd = lp_.EsName(QStringLiteral("BDEFrei"));
    ebd->stAkt->seek(0);
    EXPECT_EQ(ebd->stAkt->readAll(), QByteArray("ebd"));
}

// With no frame set, both directions must leave early instead of reaching for controls.
TEST(LastProfilEditWithoutFrame, FillsNothingAndReadsFalse) {
    ScopedConfigFolder config;
    InstalledControls controls;
    TLastProfil lp;
    lp.EsName(QStringLiteral("Belastungsform"))->vWert = QStringLiteral("XYZ");
    lp.EditFelderFuellen();
    // With a frame this text would have become "BFSTUFE", so its survival shows that the fill did
    // not start.
    EXPECT_EQ(lp.EsName(QStringLiteral("Belastungsform"))->vWert.toString(), QStringLiteral("XYZ"));
    EXPECT_FALSE(lp.EditFelderLesen());
}

} // namespace
} // namespace orv::test::lastprofiledittest
