/*
 * Checks the lists, searches and key lookups of the patient data module TdmPat in three stages:
 * statement texts without a database, results from a base schema database, and rows edited through
 * two data modules with a connection each. The Set...SQL calls rewrite the statement of a query
 * model, and the tests then read its lines and parameters or the rows it fetches. Test rows are
 * written by a separate short connection that commits at once, so the lists see them as another
 * program's work. Message boxes are recorded instead of shown, which lets a test demand that none
 * appeared. The fixtures build on each other: the one for two workstations adds a second data
 * module on the same database file.
 */
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "db/UAuswWindow.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "tests/db/DataModuleTestSupport.h"
#include "tests/support/ConnectionNumber.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace orv;
using namespace orv::test;

namespace liststest {
namespace {

QStringList sqlLines(const FbQueryModel& m) {
    return m.sql().split(QLatin1Char('\n'));
}

// The order stands on the last line of a list's statement. Without a sort that line is empty,
// which the tests compare with an empty string. A split gives at least one element, so last() is
// valid even for an empty statement.
QString orderLineOf(const FbQueryModel& m) {
    return sqlLines(m).last();
}

// ---- Statement texts (no database needed) ---------------------------------------------------------------

class ListStatementTest : public ::testing::Test {
protected:
    // Declared before the data module so that it is set up first and removed last; the data module
    // lives entirely within the temporary settings folder.
    ScopedConfigFolder config;
    TdmPat dm{nullptr};
};

// A code given twice counts once, and plsKeine and unknown codes such as 11 and 200 are passed
// over. Repetition is judged by code and not by column: plsName followed by plsNameVorname names
// vcName_ twice. The last examination sorts descending, so the newest comes first.
TEST_F(ListStatementTest, PatientSortCodesGiveTheOrderLine) {
    const struct {
        QList<TPatListSort> codes;
        const char* order;
    } cases[] = {
        {{plsName, plsName, plsKeine, plsKeine}, "ORDER BY vcName_"},
        {{plsKeine, plsKeine, plsKeine, plsKeine}, ""},
        {{plsNameVorname, plsVorname}, "ORDER BY vcName_, vcVorname_"},
        {{plsName, plsNameVorname}, "ORDER BY vcName_, vcName_, vcVorname_"},
        {{plsLetzteUntersuchung, plsGebDatum, plsGeschlecht},
         "ORDER BY dtLetzteUntersuchung_ DESCENDING, dtGebDatum_, vcGeschlecht_"},
        {{TPatListSort(11), TPatListSort(200), plsGebName, plsGeburtsOrt, plsIntID, plsExtID},
         "ORDER BY vcGebName_, vcGeburtsOrt_, vcIntID_, vcExtID_"},
    };
    // One data module serves all cases, so each call has to replace the order of the call before
    // it and leave nothing behind, as the second case with its empty order shows.
    for (const auto& c : cases) {
        dm.SetPatListSQL(c.codes, false, plsKeine, QString());
        EXPECT_EQ(orderLineOf(dm.mdPatList), QString::fromLatin1(c.order));
        EXPECT_EQ(sqlLines(dm.mdPatList).value(1), QStringLiteral("FROM tbPatient_"));
    }
}

// The same rules hold for the other two lists: the repeated tlsText yields one column, and the
// unknown training code 3 yields none.
TEST_F(ListStatementTest, TrainingAndGroupSortCodesGiveTheirOrderLines) {
    dm.SetTrListSQL({tlsText, tlsText, TTrListSort(3)});
    EXPECT_EQ(orderLineOf(dm.ibquTrList), QStringLiteral("ORDER BY s.vcTextKurz_"));
    dm.SetTrGrListSQL({tglsWochentagZeit, tglsKuerzel, tglsName});
    EXPECT_EQ(orderLineOf(dm.ibquTrGrList),
              QStringLiteral("ORDER BY nWochentag_, tStartZeit_, vcKuerzel_, vcName_"));
    // An empty code list must also remove the order set by the call before.
    dm.SetTrGrListSQL({});
    EXPECT_EQ(orderLineOf(dm.ibquTrGrList), QString());
}

// The text is split at the comma into name and first name. "Müller" has one umlaut and so two
// spellings, joined by "or", which find a stored "ü" whether or not the server's upper() raises
// it. "Hans" has no umlaut and needs a single parameter. Both parts must match, hence the "and".
TEST_F(ListStatementTest, NameAndFirstNameSearchBindsEveryUmlautVariant) {
    dm.SetPatListSQL({plsNameVorname}, true, plsName, QStringLiteral("Müller, Hans"));
    const QString where = sqlLines(dm.mdPatList).value(2);
    EXPECT_EQ(where, QStringLiteral("where (upper(vcName_) starting with cast(:SUCHE0 as varchar(255)) or "
                                    "upper(vcName_) starting with cast(:SUCHE1 as varchar(255))) and "
                                    "(upper(vcVorname_) starting with cast(:VORNAME0 as varchar(255)))"));
    EXPECT_EQ(dm.mdPatList.paramValue(QStringLiteral("SUCHE0")).toString(), QStringLiteral("MÜLLER"));
    EXPECT_EQ(dm.mdPatList.paramValue(QStringLiteral("SUCHE1")).toString(), QStringLiteral("MüLLER"));
    EXPECT_EQ(dm.mdPatList.paramValue(QStringLiteral("VORNAME0")).toString(), QStringLiteral("HANS"));
}

// The typed text may appear in a parameter but not in the statement, in each of the three modes
// that search. Otherwise the quote in a name like O'Neill would end the literal and change what
// the statement means.
TEST_F(ListStatementTest, SearchTextNeverEntersTheStatement) {
    const QString hostile = QStringLiteral("O'Neill'; delete from tbPatient_ --");
    for (TPatListSort mode : {plsName, plsIntID, plsExtID}) {
        dm.SetPatListSQL({plsName}, true, mode, hostile);
        EXPECT_FALSE(dm.mdPatList.sql().contains(QStringLiteral("Neill"), Qt::CaseInsensitive));
        EXPECT_FALSE(dm.mdPatList.sql().contains(QStringLiteral("delete"), Qt::CaseInsensitive));
    }
}

// Without the filter flag, with a sort code that cannot be searched, or with an empty text there
// is no condition. Spaces around the parts are dropped, and an empty part is left out: " Meier ,
// " searches the name alone. For ", Hans" the first name takes the parameter SUCHE0, not VORNAME0.
// A lone comma is searched as it stands.
TEST_F(ListStatementTest, SearchModesAndCommaRules) {
    const struct {
        bool filter;
        TPatListSort mode;
        const char* text;
        const char* where;
        const char* value; // SUCHE0
    } cases[] = {
        {false, plsName, "Meier", "", nullptr},
        {true, plsGebDatum, "Meier", "", nullptr},
        {true, plsName, "", "", nullptr},
        {true, plsIntID, "ab-1", "where (upper(vcIntID_) starting with cast(:SUCHE0 as varchar(255)))",
         "AB-1"},
        {true, plsExtID, "x7", "where (upper(vcExtID_) starting with cast(:SUCHE0 as varchar(255)))", "X7"},
        {true, plsName, ", Hans", "where (upper(vcVorname_) starting with cast(:SUCHE0 as varchar(255)))",
         "HANS"},
        {true, plsName, ",", "where (upper(vcName_) starting with cast(:SUCHE0 as varchar(255)))", ","},
        {true, plsName, " Meier ,  ", "where (upper(vcName_) starting with cast(:SUCHE0 as varchar(255)))",
         "MEIER"},
    };
    for (const auto& c : cases) {
        dm.SetPatListSQL({plsName}, c.filter, c.mode, QString::fromUtf8(c.text));
        SCOPED_TRACE(c.text);
        // value() gives an empty string for an empty line and for a line beyond the end, so either
        // form of "no condition" passes.
        EXPECT_EQ(sqlLines(dm.mdPatList).value(2), QString::fromLatin1(c.where));
        // The cases without a condition have no SUCHE0 to ask for.
        if (c.value) {
            EXPECT_EQ(dm.mdPatList.paramValue(QStringLiteral("SUCHE0")).toString(),
                      QString::fromUtf8(c.value));
        }
    }
}

// The "Ł" has no place in WIN1252. The refusal comes while the statement is being built, before
// the list is opened, and the error names both the text and the field it was typed in.
TEST_F(ListStatementTest, SearchTextOutsideWin1252IsRefusedWithAClearError) {
    try {
        dm.SetPatListSQL({plsName}, true, plsName, QStringLiteral("Łukasz"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Łukasz")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("Suchtext")));
    }
}

// The letters a to z are raised, while "ß" and "é" stay. Each umlaut is one bit of a counter,
// clear for upper and set for lower case, the first umlaut being the lowest bit: "äö" runs 0 to 3
// as ÄÖ, äÖ, Äö, äö.
TEST(UmlautVariants, FollowTheBitPatternUpToEightUmlautsAndTwoBeyond) {
    EXPECT_EQ(TdmPat::GetUmlautVarianten(QStringLiteral("straße é")),
              QStringList{QStringLiteral("STRAßE é")});
    EXPECT_EQ(TdmPat::GetUmlautVarianten(QStringLiteral("äö")),
              (QStringList{QStringLiteral("ÄÖ"), QStringLiteral("äÖ"), QStringLiteral("Äö"),
                           QStringLiteral("äö")}));
    // Eight umlauts are the last step with all combinations, 2 to the power of 8 = 256.
    EXPECT_EQ(TdmPat::GetUmlautVarianten(QStringLiteral("üxüxüxüxüxüxüxüx")).size(), 256);
    // With nine umlauts there would be 512 spellings, so only two are made. They differ in the
    // first letter, and the others stay as typed.
    const QStringList nine = TdmPat::GetUmlautVarianten(QStringLiteral("ÄäöÖüÜäöü"));
    EXPECT_EQ(nine, (QStringList{QStringLiteral("ääöÖüÜäöü"), QStringLiteral("ÄäöÖüÜäöü")}));
}

// Weekdays count from 1 for Sunday to 7 for Saturday. Numbers outside that range and null give
// "***" instead of failing, since a stored row may hold either.
TEST(CalculatedFields, WeekdaysAndLatestExamination) {
    const struct {
        QVariant day;
        const char* text;
    } days[] = {{1, "So"}, {2, "Mo"}, {6, "Fr"}, {7, "Sa"}, {0, "***"}, {8, "***"}, {QVariant(), "***"}};
    for (const auto& d : days)
        EXPECT_EQ(TdmPat::WochentagText(d.day), QString::fromLatin1(d.text)) << d.day.toInt();
    EXPECT_EQ(TdmPat::LetzteUntersuchungText(QVariant()), QStringLiteral("---"));
    // 30 December 1899 at midnight is the zero of the Delphi date type, so a stored zero date is
    // shown like no date at all.
    EXPECT_EQ(TdmPat::LetzteUntersuchungText(wallClock(QDate(1899, 12, 30), QTime(0, 0))),
              QStringLiteral("---"));
    EXPECT_EQ(TdmPat::LetzteUntersuchungText(wallClock(QDate(2024, 3, 5), QTime(7, 8, 9))),
              QStringLiteral("05.03.2024 07:08:09"));
}

// ---- Against a database ---------------------------------------------------------------------------------

class FakeSelection : public UAuswWindow {
public:
    // Shared between the test and the fake window. The test sets showResult and chooseRow before
    // the search and reads the other members afterwards. It has to live outside the window,
    // because the window is made and destroyed within the call under test.
    struct Log {
        int made = 0;
        QString title;
        TUADlgButtons buttons;
        TdmPat* frameDm = nullptr;
        // The tests use 2 for a cancelled window and 1 for an accepted choice.
        int showResult = 2;
        // Counted from 0, as setRecNo takes it.
        int chooseRow = 0;
        int rowsShown = 0;
    };
    FakeSelection(Log& log, TdmPat* dm) : log_(log), dm_(dm) {}
    void SetFrameDataModule(TdmPat* dmPat, TAnwendung) override { log_.frameDm = dmPat; }
    void SetColor(TDBColor) override {}
    // Stands in for the user and returns at once. It reads the list through dsUList, just as a
    // real grid would, so the data module must have pointed that source at its search result
    // before showing the window.
    int ShowModal() override {
        DataSet* ds = dm_->dsUList.dataSet();
        auto* m = dynamic_cast<FbQueryModel*>(ds);
        // The model reads in batches; without this, rowCount would give the rows read so far and
        // not the number of matches.
        m->fetchAll();
        log_.rowsShown = m->rowCount();
        // The choice is handed back through the cursor: the row it stands on when ShowModal
        // returns is the chosen one.
        m->setRecNo(log_.chooseRow);
        return log_.showResult;
    }
    // Takes the text from the row under the cursor, so after ShowModal it belongs to the chosen
    // row.
    QString GridColumnText(int column) const override {
        auto* m = dynamic_cast<FbQueryModel*>(dm_->dsUList.dataSet());
        return m->data(m->index(m->recNo(), column)).toString();
    }

private:
    Log& log_;
    TdmPat* dm_;
};

// Every test starts with a fresh database and a connected data module. The order of the members
// matters: owner and database stand before the data module, so they exist when it is built and are
// still there when it is destroyed.
class ListsDbTest : public ::testing::Test {
protected:
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    BaseSchemaDatabase database{true};
    FakeOwner owner;
    TdmPat dm{&owner};
    FakeSelection::Log selection;
    UAuswWindowFactory previousFactory;

    void SetUp() override {
        owner.makeUpdate = false;
        ASSERT_TRUE(dm.ConnectDB(database.path(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), true,
                                 false, false, nullptr));
        // The factory is global and the lambda holds a pointer to this fixture. The earlier
        // factory is kept so that TearDown can put it back; otherwise a later search could call
        // into a fixture that no longer exists.
        previousFactory = setUAuswWindowFactory(
            [this](QObject* owner, const TUADlgButtons& buttons, const QString& title, const QString&, bool) {
                // Counting here and not in ShowModal also catches a window that is made but not
                // shown.
                ++selection.made;
                selection.title = title;
                selection.buttons = buttons;
                // The data module's lookup makes the window with itself as owner.
                return std::make_unique<FakeSelection>(selection, static_cast<TdmPat*>(owner));
            });
    }
    void TearDown() override { setUAuswWindowFactory(previousFactory); }

    // Runs all statements in one transaction on a connection of its own, so they are stored
    // together or, if one throws, not at all. The values are bound by position, and each statement
    // starts again at the first value.
    void exec(const QStringList& statements, const QVariantList& values = {}) {
        fb::Attachment db;
        db.setDatabaseName(database.path());
        db.setParams(embeddedLogin());
        db.connect();
        fb::Transaction tr(&db);
        for (const QString& sql : statements) {
            fb::Statement st(tr, sql);
            // An execute block marks its own variables with a colon, such as ":i", which would be
            // taken for parameters. The check has to be switched off before prepare, where the
            // statement is parsed.
            st.setParamCheck(!sql.startsWith(QLatin1String("execute block")));
            st.prepare();
            // A value not given is bound as null, because value() returns an empty QVariant beyond
            // the end of the list.
            for (int i = 0; i < st.paramCount(); ++i)
                st.param(i).setValue(values.value(i));
            st.execute();
        }
        tr.commit();
    }
    // An empty ID is stored as null and not as an empty text, like a patient who was never given
    // one.
    void patient(const QString& key, const QString& name, const QString& vorname, const QString& extId = {},
                 const QString& intId = {}) {
        exec(
            {QStringLiteral(
                "insert into tbPatient_ (vcSurrogat_, vcName_, vcVorname_, vcExtID_, vcIntID_) values "
                "(?, ?, ?, ?, ?)")},
            {key, name, vorname, extId.isEmpty() ? QVariant() : extId, intId.isEmpty() ? QVariant() : intId});
    }
    void exam(const QString& key, const QString& patKey, const QString& kind, const QDateTime& created) {
        // The insert trigger stamps the creation time; the test's time is set afterwards.
        exec({QStringLiteral(
                 "insert into tbPatEreignis_ (vcSurrogat_, vcPatSur_, vcEreignis_) values (?, ?, ?)")},
             {key, patKey, kind});
        exec({QStringLiteral("update tbPatEreignis_ set dtCreateDatum_ = ? where vcSurrogat_ = ?")},
             {created, key});
    }
    // Returns the keys in the order of the list, so comparing them checks the sort as well as the
    // matches. The list must be open, and all batches are fetched first.
    QStringList patientKeys() {
        QStringList keys;
        dm.mdPatList.fetchAll();
        for (int r = 0; r < dm.mdPatList.rowCount(); ++r)
            keys << dm.mdPatList.value(r, QStringLiteral("VCSURROGAT_")).toString();
        return keys;
    }
};

// Names with quotes, semicolons and comment signs have to be found by exactly that text, and by
// nothing wider. The list is open during the whole test, so every new search also runs on the
// server.
TEST_F(ListsDbTest, HostileSearchTextsFindWhatTheyLiterallySay) {
    // The last name, "Oneill", is not searched for itself. It is there so that a search for
    // "O'Neill" that lost its quote would find a second or a wrong row.
    const QStringList names = {QStringLiteral("O'Neill"),
                               QStringLiteral("x' or '1'='1"),
                               QStringLiteral("Smith; drop table tbPatient_"),
                               QStringLiteral("A--B"),
                               QStringLiteral("/* c */ D"),
                               QStringLiteral("Oneill")};
    for (int i = 0; i < names.size(); ++i)
        patient(QStringLiteral("P%1").arg(i), names[i], QStringLiteral("Vor"), QStringLiteral("E'%1").arg(i));
    dm.mdPatList.open();
    for (int i = 0; i < names.size() - 1; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        dm.SetPatListSQL({plsName}, true, plsName, names[i]);
        EXPECT_EQ(patientKeys(), QStringList{QStringLiteral("P%1").arg(i)});
        dm.SetPatListSQL({plsName}, true, plsExtID, QStringLiteral("E'%1").arg(i));
        EXPECT_EQ(patientKeys(), QStringList{QStringLiteral("P%1").arg(i)});
    }
    // As a piece of SQL this text would be true for every row; as a name it fits none.
    dm.SetPatListSQL({plsName}, true, plsName, QStringLiteral("' or ''='"));
    EXPECT_TRUE(patientKeys().isEmpty());
    // Longer than the column: nothing matches, and nothing fails.
    // Also longer than any text the search binds (255 characters), in every field searched.
    const struct {
        TPatListSort mode;
        QString text;
    } tooLong[] = {
        {plsName, QString(80, QLatin1Char('O'))},
        {plsName, QString(256, QLatin1Char('O'))},
        {plsName, QString(300, QChar(0xD6))}, // "Ö": its variant "Oe" twice as long
        {plsName, QStringLiteral("O'Neill, ") + QString(300, QLatin1Char('V'))},
        {plsName, QStringLiteral(", ") + QString(300, QLatin1Char('V'))},
        {plsExtID, QString(1000, QLatin1Char('E'))},
        {plsIntID, QString(256, QLatin1Char('I'))},
    };
    // The last entries cover each searched field, including a first name that is too long behind a
    // name that would match. An error of the server in the reopen would show as a box, which is
    // checked after the loop.
    for (const auto& c : tooLong) {
        SCOPED_TRACE(c.text.left(12).toStdString() + " ... " + std::to_string(c.text.size()));
        dm.SetPatListSQL({plsName}, true, c.mode, c.text);
        EXPECT_TRUE(patientKeys().isEmpty());
    }
    EXPECT_EQ(boxes.count(), 0);
}

// The four patients separate the rules: P2 is written with mixed case, P3 with "ue" instead of the
// umlaut, and P4 has another first name.
TEST_F(ListsDbTest, GermanSearchFindsUmlautsInEitherCaseAndKeepsTheOpenState) {
    patient(QStringLiteral("P1"), QStringLiteral("Müller"), QStringLiteral("Hans"));
    patient(QStringLiteral("P2"), QStringLiteral("MüLLER"), QStringLiteral("hansi"));
    patient(QStringLiteral("P3"), QStringLiteral("Mueller"), QStringLiteral("Hans"));
    patient(QStringLiteral("P4"), QStringLiteral("Müller"), QStringLiteral("Anna"));

    // "müller" becomes MÜLLER and MüLLER, which covers P1 and P2. "Mueller" is not one of the
    // spellings, so P3 stays out, and P4 fails on the first name. "hansi" is found because the
    // comparison only asks for the beginning.
    dm.SetPatListSQL({plsName}, true, plsName, QStringLiteral("müller, hans"));
    EXPECT_FALSE(dm.mdPatList.active()); // was closed, stays closed
    dm.mdPatList.open();
    // Binary order: "MüLLER" before "Müller".
    EXPECT_EQ(patientKeys(), (QStringList{QStringLiteral("P2"), QStringLiteral("P1")}));

    // Sorted by first name this time: Anna, Hans, hansi. The capital letter comes before the small
    // one, so P1 stands before P2.
    dm.SetPatListSQL({plsVorname}, true, plsName, QStringLiteral("MÜ"));
    EXPECT_TRUE(dm.mdPatList.active()); // was open, reopened with the new statement
    EXPECT_EQ(patientKeys(), (QStringList{QStringLiteral("P4"), QStringLiteral("P1"), QStringLiteral("P2")}));
    // A calculated column; these patients have no examination, so it shows the text for an empty
    // date.
    EXPECT_EQ(dm.mdPatList.value(0, QStringLiteral("ASCALCLETZTEUNTERSUCHUNG")).toString(),
              QStringLiteral("---"));
    EXPECT_EQ(dm.mdPatList.value(0, QStringLiteral("VCHALTERNAME_")).toString(),
              QStringLiteral("Müller, Anna"));
}

// When the database has the stored procedure, the list selects from it and hands over patient and
// language as its arguments. U3 belongs to the other patient and must not appear in the list or in
// the count.
TEST_F(ListsDbTest, ExaminationListThroughTheProcedureTakesTheLanguage) {
    patient(QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("B"));
    patient(QStringLiteral("P2"), QStringLiteral("C"), QStringLiteral("D"));
    exam(QStringLiteral("U1"), QStringLiteral("P1"), QStringLiteral("UREKG"),
         wallClock(QDate(2024, 1, 2), QTime(8, 0)));
    exam(QStringLiteral("U2"), QStringLiteral("P1"), QStringLiteral("UBEKG"),
         wallClock(QDate(2024, 1, 1), QTime(8, 0)));
    exam(QStringLiteral("U3"), QStringLiteral("P2"), QStringLiteral("UREKG"),
         wallClock(QDate(2024, 1, 3), QTime(8, 0)));

    ASSERT_TRUE(dm.SPUTrListVorhanden());
    ASSERT_TRUE(dm.SPUTrListMitSprache());
    // Set before the statement is rewritten by SetUListSQL. The value has to survive the
    // rewriting, or the reopened list would show no examination of P1.
    dm.mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("P1"));
    dm.mdUList.open();
    dm.SetUListSQL({ulsDatum});
    EXPECT_EQ(sqlLines(dm.mdUList).value(1),
              QStringLiteral("FROM spgetutrlist_(:vcSelPatSur_, :vcSprache_)"));
    EXPECT_EQ(orderLineOf(dm.mdUList), QStringLiteral("ORDER BY dtCreateDatum_"));
    ASSERT_TRUE(dm.mdUList.active());
    ASSERT_EQ(dm.mdUList.rowCount(), 2);
    // U2 was inserted after U1 but is dated a day earlier, so it comes first only if the sort by
    // date works.
    EXPECT_EQ(dm.mdUList.value(0, QStringLiteral("VCSURROGAT_")).toString(), QStringLiteral("U2"));
    // Nobody set a language here; "D" was filled in by the data module.
    EXPECT_EQ(dm.mdUList.paramValue(QStringLiteral("vcSprache_")).toString(), QStringLiteral("D"));

    // The number of examinations comes from a statement of its own with its own parameter,
    // independent of what the list has fetched.
    dm.ibquUCount.prepare();
    dm.ibquUCount.param(QStringLiteral("vcSelPatSur_")).setString(QStringLiteral("P1"));
    dm.ibquUCount.execute();
    ASSERT_TRUE(dm.ibquUCount.next());
    EXPECT_EQ(dm.ibquUCount.field(QStringLiteral("COUNT")).asInteger(), 2);
    dm.ibquUCount.close();

    EXPECT_EQ(boxes.count(), 0);
}

// For a database without the procedure the list joins the tables itself and has to give the same
// rows in the same order.
TEST_F(ListsDbTest, ExaminationListWithoutTheProcedureJoinsDirectly) {
    // Dropped after the data module connected in SetUp, so the answer expected below cannot be one
    // remembered from the connect.
    exec({QStringLiteral("drop procedure SPGETUTRLIST_")});
    patient(QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("B"));
    exam(QStringLiteral("U1"), QStringLiteral("P1"), QStringLiteral("UREKG"),
         wallClock(QDate(2024, 1, 2), QTime(8, 0)));
    exam(QStringLiteral("U2"), QStringLiteral("P1"), QStringLiteral("UBEKG"),
         wallClock(QDate(2024, 1, 1), QTime(8, 0)));
    dm.mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("P1"));
    dm.SetUListSQL({ulsDatum, ulsText});
    EXPECT_FALSE(dm.SPUTrListVorhanden());
    EXPECT_EQ(sqlLines(dm.mdUList).value(3),
              QStringLiteral("AND e.vcPatSur_ = :vcSelPatSur_ and s.vcSprache_=:vcSprache_"));
    // The date column carries the table alias because the statement reads from more than one
    // table.
    EXPECT_EQ(orderLineOf(dm.mdUList), QStringLiteral("ORDER BY e.dtCreateDatum_, vcTextKurz_"));
    // The list was not open before the call, so it must not have been opened by it.
    EXPECT_FALSE(dm.mdUList.active());
    dm.mdUList.open();
    ASSERT_EQ(dm.mdUList.rowCount(), 2);
    EXPECT_EQ(dm.mdUList.value(0, QStringLiteral("VCSURROGAT_")).toString(), QStringLiteral("U2"));
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(ListsDbTest, FailingReopenOfTheExaminationListIsShownWithoutCaption) {
    dm.mdUList.open();
    // A key longer than the procedure's parameter makes the reopen fail.
    dm.mdUList.setParamValue(QStringLiteral("vcSelPatSur_"), QString(100, QLatin1Char('K')));
    // The failure does not reach the caller as an exception. It is shown in one box, and the list
    // is left closed, so callers have to look at active() to learn whether they have rows.
    dm.SetUListSQL({ulsDatum});
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QString());
    EXPECT_TRUE(boxes.last().flags & MB_ICONERROR);
    EXPECT_FALSE(dm.mdUList.active());
}

// Sessions show the kind of their key data, evaluations (no key data) the text of their own kind.
TEST_F(ListsDbTest, TrainingListShowsTheTrainingKindInTheLanguage) {
    patient(QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("B"));
    exam(QStringLiteral("A1"), QStringLiteral("P1"), QStringLiteral("URTRAINAUSW"),
         wallClock(QDate(2024, 1, 1), QTime(9, 0)));
    exam(QStringLiteral("T1"), QStringLiteral("P1"), QStringLiteral("URTRAIN"),
         wallClock(QDate(2024, 3, 1), QTime(9, 0)));
    exam(QStringLiteral("T2"), QStringLiteral("P1"), QStringLiteral("URTRAIN"),
         wallClock(QDate(2024, 2, 1), QTime(9, 0)));
    // The kind of training has a quote in its code, written doubled in these literals. The join
    // from the key data to the text table must still find it.
    exec(
        {QStringLiteral("insert into tbStringsInt_ (vcKuerzel_, vcSprache_, vcTextKurz_, vcTextLang_) values "
                        "('TRART''X', 'D', 'Ergometer', 'Ergometertraining')"),
         QStringLiteral(
             "insert into tbUTrKDat_ (vcSurrogat_, vcPatSur_, vcPatEreignisSur_, vcTrainingsArt_) values "
             "('K1', 'P1', 'T1', 'TRART''X')"),
         QStringLiteral(
             "insert into tbUTrKDat_ (vcSurrogat_, vcPatSur_, vcPatEreignisSur_, vcTrainingsArt_) values "
             "('K2', 'P1', 'T2', 'TRART''X')")});
    dm.ibquTrList.setParamValue(QStringLiteral("vcSelPatSur_"), QStringLiteral("P1"));
    // The parameter is set and the list opened first, so SetTrListSQL has to carry the patient
    // over into the reopened statement.
    dm.ibquTrList.open();
    dm.SetTrListSQL({tlsDatum});
    ASSERT_TRUE(dm.ibquTrList.active());
    ASSERT_EQ(dm.ibquTrList.rowCount(), 3);
    // By date the order is A1 in January, T2 in February and T1 in March, which differs from the
    // order in which the three were inserted.
    EXPECT_EQ(dm.ibquTrList.value(0, QStringLiteral("VCSURROGAT_")).toString(), QStringLiteral("A1"));
    // The evaluation has no row in tbUTrKDat_, so its text belongs to its own kind, URTRAINAUSW.
    // That text is not inserted here and comes with the base schema.
    EXPECT_EQ(dm.ibquTrList.value(0, QStringLiteral("VCTEXTKURZ_")).toString(), QStringLiteral("RT-Ausw."));
    EXPECT_EQ(dm.ibquTrList.value(1, QStringLiteral("VCSURROGAT_")).toString(), QStringLiteral("T2"));
    EXPECT_EQ(dm.ibquTrList.value(1, QStringLiteral("VCTEXTKURZ_")).toString(), QStringLiteral("Ergometer"));
    EXPECT_EQ(dm.ibquTrList.paramValue(QStringLiteral("vcSprache_")).toString(), QStringLiteral("D"));

    dm.ibquTrCount.prepare();
    dm.ibquTrCount.param(QStringLiteral("vcSelPatSur_")).setString(QStringLiteral("P1"));
    dm.ibquTrCount.execute();
    ASSERT_TRUE(dm.ibquTrCount.next());
    // The count includes the evaluation, so it agrees with the three rows of the list.
    EXPECT_EQ(dm.ibquTrCount.field(QStringLiteral("COUNT")).asInteger(), 3);
    dm.ibquTrCount.close();
}

TEST_F(ListsDbTest, LongListIsReadOnDemandAndTheCursorFollowsTheDatasetRules) {
    // Builds 300 patients P000 to P299 on the server in one statement. The numbers are padded to
    // three digits so that the order by name is also the order by number.
    exec({QStringLiteral(
        "execute block as declare i int = 0; begin while (i < 300) do begin "
        "insert into tbPatient_ (vcSurrogat_, vcName_, vcVorname_) values ('P' || lpad(:i, 3, '0'), "
        "'P' || lpad(:i, 3, '0'), 'V'); i = i + 1; end end")});
    dm.SetPatListSQL({plsName}, false, plsKeine, QString());
    FbQueryModel& list = dm.mdPatList;
    list.open();
    // Opening reads the first batch and no more; the model then reports that there are further
    // rows.
    EXPECT_EQ(list.rowCount(), FbQueryModel::kFirstBatch);
    EXPECT_TRUE(list.canFetchMore());
    EXPECT_TRUE(list.bof());
    EXPECT_FALSE(list.eof());
    // Moving beyond the rows read so far has to fetch up to the target. Records count from 0, so
    // record n is the patient with the number n.
    list.setRecNo(FbQueryModel::kFirstBatch + 10);
    EXPECT_EQ(list.fieldValue(QStringLiteral("VCSURROGAT_")).toString(),
              QStringLiteral("P%1").arg(FbQueryModel::kFirstBatch + 10, 3, 10, QLatin1Char('0')));
    // Going to the last row means reading the rest, after which rowCount is the true total of 300.
    // The end flag is set by last() itself, without a further next().
    list.last();
    EXPECT_EQ(list.rowCount(), 300);
    EXPECT_TRUE(list.eof());
    EXPECT_EQ(list.fieldValue(QStringLiteral("VCSURROGAT_")).toString(), QStringLiteral("P299"));
    // A step past the end leaves the cursor on the last row, 299. The step before the beginning
    // below likewise stays on row 0.
    list.next();
    EXPECT_EQ(list.recNo(), 299);
    list.first();
    EXPECT_TRUE(list.bof());
    list.prior();
    EXPECT_EQ(list.recNo(), 0);
    EXPECT_FALSE(list.canModify());
    // Reads the calculated column by its position through the model interface, the way a view
    // does, and not by field name.
    EXPECT_EQ(
        list.data(list.index(0, list.fieldIndex(QStringLiteral("ASCALCLETZTEUNTERSUCHUNG")))).toString(),
        QStringLiteral("---"));
}

// The weekday is stored as a number and shown as text. The third group holds 8, which is no
// weekday, and its row must still be listed, with "***" in place of the day.
TEST_F(ListsDbTest, TrainingGroupsShowTheirWeekday) {
    exec({QStringLiteral("insert into TBRTRAINGRUPPE_ (vcSurrogat_, vcKuerzel_, vcName_, nWochentag_) values "
                         "('G1', 'A', 'Sonntag', 1)"),
          QStringLiteral("insert into TBRTRAINGRUPPE_ (vcSurrogat_, vcKuerzel_, vcName_, nWochentag_) values "
                         "('G7', 'B', 'Samstag', 7)"),
          QStringLiteral("insert into TBRTRAINGRUPPE_ (vcSurrogat_, vcKuerzel_, vcName_, nWochentag_) values "
                         "('G8', 'C', 'Kaputt', 8)")});
    dm.ibquTrGrList.open();
    dm.SetTrGrListSQL({tglsKuerzel});
    ASSERT_EQ(dm.ibquTrGrList.rowCount(), 3);
    EXPECT_EQ(dm.ibquTrGrList.value(0, QStringLiteral("VCWOCHENTAG_")).toString(), QStringLiteral("So"));
    EXPECT_EQ(dm.ibquTrGrList.value(1, QStringLiteral("VCWOCHENTAG_")).toString(), QStringLiteral("Sa"));
    EXPECT_EQ(dm.ibquTrGrList.value(2, QStringLiteral("VCWOCHENTAG_")).toString(), QStringLiteral("***"));
}

// Each lookup returns the key of the patient, or an empty string when nothing fits. The IDs
// contain quotes and are to be compared as plain text.
TEST_F(ListsDbTest, KeyLookupsByExternalIdInternalIdAndChipCard) {
    patient(QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("O'Neill-7"),
            QStringLiteral("I'1"));
    patient(QStringLiteral("P2"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("x' or '1'='1"));
    // The card number stands in the training data, not in the patient table. The lookup has to
    // return P2, the patient this row refers to, and not its own key K1.
    exec({QStringLiteral(
        "insert into tbPatTrKDat_ (vcSurrogat_, vcPatSur_, nChipKarte_) values ('K1', 'P2', 4711)")});

    EXPECT_EQ(dm.GetPatPKExtID(QStringLiteral("O'Neill-7")), QStringLiteral("P1"));
    EXPECT_EQ(dm.GetPatPKExtID(QStringLiteral("x' or '1'='1")), QStringLiteral("P2"));
    EXPECT_EQ(dm.GetPatPKExtID(QStringLiteral("' or ''='")), QString());
    EXPECT_EQ(dm.GetPatPKIntID(QStringLiteral("I'1")), QStringLiteral("P1"));
    EXPECT_EQ(dm.GetPatPKCCID(4711), QStringLiteral("P2"));
    EXPECT_EQ(dm.GetPatPKCCID(4712), QString());
    // The lookups share this query, so it has to be closed again after each for the next one to
    // start afresh.
    EXPECT_FALSE(dm.ibtaXDT.active());
    EXPECT_EQ(boxes.count(), 0);

    // A text outside WIN1252 is handled differently from the patient search: the lookup does not
    // throw but shows a box and returns an empty key.
    EXPECT_EQ(dm.GetPatPKExtID(QStringLiteral("Łódź")), QString());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QString());
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("WIN1252")));
}

// The three examinations differ in kind, day and time, so that each request below narrows them to
// a known set: two ECG kinds on two days, and a blood pressure recording an hour after the second
// ECG.
TEST_F(ListsDbTest, XdtRequestMatchesKindsAndDatesAndLetsTheUserChoose) {
    patient(QStringLiteral("P1"), QStringLiteral("O'Neill"), QStringLiteral("Ann"), QStringLiteral("X'1"));
    exam(QStringLiteral("U1"), QStringLiteral("P1"), QStringLiteral("UREKG"),
         wallClock(QDate(2024, 5, 6), QTime(9, 0)));
    exam(QStringLiteral("U2"), QStringLiteral("P1"), QStringLiteral("ULZEKG"),
         wallClock(QDate(2024, 5, 7), QTime(9, 0)));
    exam(QStringLiteral("U3"), QStringLiteral("P1"), QStringLiteral("ULBDM"),
         wallClock(QDate(2024, 5, 7), QTime(10, 0)));

    // Filled beforehand, so the checks can tell an output that was written from one that was left
    // alone.
    QString pat = QStringLiteral("old"), u = QStringLiteral("old"), kind = QStringLiteral("old");
    // One match: all three outputs, no window.
    dm.XDTSucheUntersuchung(QStringLiteral("X'1"), QStringLiteral("ULBDM"), QString(), pat, u, kind, false);
    EXPECT_EQ(pat, QStringLiteral("P1"));
    EXPECT_EQ(u, QStringLiteral("U3"));
    EXPECT_EQ(kind, QStringLiteral("ULBDM"));
    EXPECT_EQ(selection.made, 0);

    // The date goes in as text; the server reads it as it read the literal.
    dm.XDTSucheUntersuchung(QStringLiteral("X'1"), QStringLiteral("UEKG"), QStringLiteral("07.05.2024"), pat,
                            u, kind, false);
    EXPECT_EQ(u, QStringLiteral("U2"));
    EXPECT_EQ(kind, QStringLiteral("ULZEKG"));
    // With the last argument true the text includes the time. U2 and U3 share the day, and 10:00
    // decides for U3 although no kind is given.
    dm.XDTSucheUntersuchung(QStringLiteral("X'1"), QString(), QStringLiteral("2024-05-07 10:00:00"), pat, u,
                            kind, true);
    EXPECT_EQ(u, QStringLiteral("U3"));

    // Two ECG matches: the user chooses; cancelling leaves the outputs alone.
    pat = u = kind = QStringLiteral("keep");
    selection.showResult = 2;
    dm.XDTSucheUntersuchung(QStringLiteral("X'1"), QStringLiteral("UEKG"), QString(), pat, u, kind, false);
    EXPECT_EQ(selection.made, 1);
    // The two ECGs were offered. The fake window counted them through dsUList, so that source led
    // to the search result while the window was open.
    EXPECT_EQ(selection.rowsShown, 2);
    EXPECT_EQ(selection.title, QStringLiteral("XDT-Anforderung: O'Neill, Ann(ID: X'1)"));
    EXPECT_EQ(selection.buttons, TUADlgButtons(uadbBit(uadbSchliessen) | uadbBit(uadbAnzeigen)));
    EXPECT_EQ(selection.frameDm, &dm);
    EXPECT_EQ(u, QStringLiteral("keep"));
    // After the window closes, the source must lead to the examination list again, or the grid
    // bound to it would go on showing the search result. This holds after a cancel too.
    EXPECT_EQ(dm.dsUList.dataSet(), &dm.mdUList);

    selection.showResult = 1;
    // Without a kind or date all three examinations are offered; the second row is U2, and its
    // three values are taken over.
    selection.chooseRow = 1;
    dm.XDTSucheUntersuchung(QStringLiteral("X'1"), QString(), QString(), pat, u, kind, false);
    EXPECT_EQ(selection.rowsShown, 3);
    EXPECT_EQ(pat, QStringLiteral("P1"));
    EXPECT_EQ(u, QStringLiteral("U2"));
    EXPECT_EQ(kind, QStringLiteral("ULZEKG"));

    // Nothing for an unknown or hostile patient ID; the kind output stays.
    dm.XDTSucheUntersuchung(QStringLiteral("' or ''='"), QString(), QString(), pat, u, kind, false);
    EXPECT_EQ(pat, QString());
    EXPECT_EQ(u, QString());
    EXPECT_EQ(kind, QStringLiteral("ULZEKG"));
    EXPECT_FALSE(dm.ibtaXDT.active());
    EXPECT_EQ(boxes.count(), 0);
}

// Four recordings are stored, dated t0, t0 + 10 days, + 2 and + 3 days. L1 is the newest although
// it was inserted second, so neither the key nor the order of insertion leads to it. L3 is marked
// as read.
TEST_F(ListsDbTest, NewestUnreadBloodPressureAndTrainingByStart) {
    patient(QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("B"));
    const QDateTime t0 = wallClock(QDate(2024, 2, 1), QTime(8, 0));
    for (int i = 0; i < 4; ++i) {
        const QString key = QStringLiteral("L%1").arg(i);
        exam(key, QStringLiteral("P1"), QStringLiteral("ULBDM"), t0.addDays(i == 1 ? 10 : i));
        exec({QStringLiteral(
                 "insert into tbLBDMParAusw_ (vcSurrogat_, vcPatEreignisSur_, vcPatSur_, bAusgelesen_) "
                 "values (?, ?, 'P1', ?)")},
             {QStringLiteral("A%1").arg(i), key, i == 3 ? 1 : 0});
    }
    QString key = QStringLiteral("x");
    EXPECT_TRUE(dm.FindNeueLBDM(QStringLiteral("P1"), key));
    EXPECT_EQ(key, QStringLiteral("L1"));
    // When nothing is found the key is emptied as well, so a caller that ignores the result does
    // not go on with the key from before.
    EXPECT_FALSE(dm.FindNeueLBDM(QStringLiteral("P9"), key));
    EXPECT_EQ(key, QString());

    exec({QStringLiteral(
             "insert into tbUTrKDat_ (vcSurrogat_, vcPatSur_, vcPatEreignisSur_, dtTrainingsBeginn_) "
             "values ('K1', 'P1', 'T1', ?)")},
         {t0});
    // Returns the key of the examination the training data belong to, T1, and not the key K1 of
    // the data row.
    EXPECT_EQ(dm.FindTrainingPatBeginn(QStringLiteral("P1"), t0), QStringLiteral("T1"));
    // The start must match exactly; one second later finds nothing.
    EXPECT_EQ(dm.FindTrainingPatBeginn(QStringLiteral("P1"), t0.addSecs(1)), QString());
    EXPECT_EQ(boxes.count(), 0);
}

// A new row takes its surrogate key, type, language and the two "*" keys from the data module
// during post. The user fills in just the name and the text.
TEST_F(ListsDbTest, TextModulesTakeTheirKeysBeforePostAndStayEditable) {
    ASSERT_TRUE(dm.OpenTextBausteine(QStringLiteral("E")));
    FbQueryModel& ds = dm.ibdsTextBausteine;
    ds.insert();
    ds.setFieldValue(QStringLiteral("VCKEY3_"), QStringLiteral("O'Brien's note"));
    ds.setFieldValue(QStringLiteral("BLINHALT_"), QByteArray("Text"));
    ds.post();
    const QString key = ds.fieldValue(QStringLiteral("VCSURROGAT_")).toString();
    EXPECT_FALSE(key.isEmpty());
    // The row has to carry the key it was stored under, not the text "NEWSUR", because the edit
    // that follows finds its row by this key.
    EXPECT_NE(key, QStringLiteral("NEWSUR"));
    EXPECT_EQ(ds.fieldValue(QStringLiteral("VCKEY1_")).toString(), QStringLiteral("TEXTBAUSTEIN"));
    EXPECT_EQ(ds.fieldValue(QStringLiteral("VCKEY2_")).toString(), QStringLiteral("E"));
    EXPECT_EQ(ds.fieldValue(QStringLiteral("VCKEY4_")).toString(), QStringLiteral("*"));
    EXPECT_EQ(ds.fieldValue(QStringLiteral("VCKEY5_")).toString(), QStringLiteral("*"));

    // The new row can be edited at once: its key came back from the insert.
    ds.edit();
    ds.setFieldValue(QStringLiteral("VCKEY3_"), QStringLiteral("Renamed"));
    ds.post();
    // Reads the row again from the database, so the new name below is the stored one and not just
    // the value left in the field.
    ds.refresh();
    EXPECT_EQ(ds.fieldValue(QStringLiteral("VCKEY3_")).toString(), QStringLiteral("Renamed"));
    ASSERT_TRUE(dm.CloseTextBausteine());

    // Closing and opening shows that insert and edit were stored. The same is done after the
    // removal, where rowCount alone would only describe the rows held in the model.
    ASSERT_TRUE(dm.OpenTextBausteine(QStringLiteral("E")));
    ASSERT_EQ(ds.rowCount(), 1);
    EXPECT_EQ(ds.value(0, QStringLiteral("VCSURROGAT_")).toString(), key);
    ds.remove();
    EXPECT_EQ(ds.rowCount(), 0);
    ASSERT_TRUE(dm.CloseTextBausteine());
    ASSERT_TRUE(dm.OpenTextBausteine(QStringLiteral("E")));
    EXPECT_EQ(ds.rowCount(), 0);
    dm.CloseTextBausteine();
}

// The count covers all languages while the list shows one: with a zone each in D and E the count
// is 2 and the list has one row. It has to follow each post and each removal without the list
// being reopened.
TEST_F(ListsDbTest, TrainingZonesAreCountedAfterEveryChangeAndClearedInAllLanguages) {
    exec({QStringLiteral("insert into tbSystem_ (vcKey1_, vcKey2_, vcKey3_, vcKey4_, vcKey5_) values "
                         "('TRAININGSBEREICH', 'D', '01', '*', '*')"),
          QStringLiteral("insert into tbSystem_ (vcKey1_, vcKey2_, vcKey3_, vcKey4_, vcKey5_) values "
                         "('TRAININGSBEREICH', 'E', '01', '*', '*')")});
    ASSERT_TRUE(dm.OpenTrainingsBereiche(QStringLiteral("D")));
    EXPECT_EQ(dm.nAnzahlTrainingsBereiche, 2);
    FbQueryModel& ds = dm.ibdsTrainingsBereiche;
    ASSERT_EQ(ds.rowCount(), 1);
    ds.insert();
    ds.setFieldValue(QStringLiteral("VCKEY3_"), QStringLiteral("02"));
    // Set by hand, so the post must leave it alone. The language and VCKEY4_ are not set and are
    // filled in.
    ds.setFieldValue(QStringLiteral("VCKEY5_"), QStringLiteral("frei"));
    ds.post();
    EXPECT_EQ(dm.nAnzahlTrainingsBereiche, 3);
    EXPECT_EQ(ds.fieldValue(QStringLiteral("VCKEY2_")).toString(), QStringLiteral("D"));
    EXPECT_EQ(ds.fieldValue(QStringLiteral("VCKEY4_")).toString(), QStringLiteral("*"));
    EXPECT_EQ(ds.fieldValue(QStringLiteral("VCKEY5_")).toString(), QStringLiteral("frei"));
    ds.remove();
    EXPECT_EQ(dm.nAnzahlTrainingsBereiche, 2);

    // Removes the zones of D and E alike, so the count falls to 0. The list stays open in the
    // language it was opened with.
    ASSERT_TRUE(dm.ClearTrainingsBereiche());
    EXPECT_TRUE(ds.active());
    EXPECT_EQ(ds.paramValue(QStringLiteral("VCSprache")).toString(), QStringLiteral("D"));
    EXPECT_EQ(dm.nAnzahlTrainingsBereiche, 0);
    EXPECT_TRUE(dm.CloseTrainingsBereiche());
    EXPECT_EQ(boxes.count(), 0);
}

// Text modules and training zones at two workstations, each through its own data module and connection:
// "dm" is the one that acts first, "dmB" the one that read the row before.
class ListsTwoDesksTest : public ListsDbTest {
protected:
    // The second data module opens the same file after the base fixture has connected the first,
    // so the two stand for two programs with separate transactions.
    void SetUp() override {
        ListsDbTest::SetUp();
        ownerB.makeUpdate = false;
        ASSERT_TRUE(dmB.ConnectDB(database.path(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"),
                                  true, false, false, nullptr));
    }
    // One text module "Befundtext" and one zone "Ausdauer", nothing else of either.
    void oneRowEach() {
        // Clears both kinds of rows first. That removes rows the schema may bring along and those
        // left by the previous case, so each list holds exactly one row and the counts below are
        // exact.
        exec({QStringLiteral("delete from tbSystem_ where vcKey1_ in ('TEXTBAUSTEIN', 'TRAININGSBEREICH')"),
              QStringLiteral("insert into tbSystem_ (vcKey1_, vcKey2_, vcKey3_, vcKey4_, vcKey5_, blInhalt_) "
                             "values ('TEXTBAUSTEIN', 'E', 'Befundtext', '*', '*', 'Text')"),
              QStringLiteral(
                  "insert into tbSystem_ (vcKey1_, vcKey2_, vcKey3_, vcKey4_, vcKey5_, vcInhalt_, "
                  "nInhalt_, dpInhalt_) values ('TRAININGSBEREICH', 'D', '1', '*', '0', 'Ausdauer', "
                  "50, 60)")});
    }
    // The languages have to agree with the rows written by oneRowEach, a zone in D and a text
    // module in E; with another language the list would be empty.
    static bool openList(TdmPat& d, bool zone) {
        return zone ? d.OpenTrainingsBereiche(QStringLiteral("D")) : d.OpenTextBausteine(QStringLiteral("E"));
    }
    static bool closeList(TdmPat& d, bool zone) {
        return zone ? d.CloseTrainingsBereiche() : d.CloseTextBausteine();
    }
    static FbQueryModel& list(TdmPat& d, bool zone) {
        return zone ? d.ibdsTrainingsBereiche : d.ibdsTextBausteine;
    }
    // The words by which a refusal names the row to staff, with its German quotation marks. They
    // fit the rows of oneRowEach before anyone renames them.
    static QString rowName(bool zone) {
        return zone ? QStringLiteral("Der Trainingsbereich \u201EAusdauer\u201C")
                    : QStringLiteral("Der Textbaustein \u201EBefundtext\u201C");
    }
    // What `expression` gives over the rows of the module or the zone, as stored now.
    QVariant stored(const QString& expression, bool zone) {
        // Uses a new connection, so it sees committed values only. The tests therefore close the
        // list before they ask. Without a row the text "<keine Zeile>" is returned, while an
        // expression such as count(*) gives a row in any case.
        fb::Attachment db;
        db.setDatabaseName(database.path());
        db.setParams(embeddedLogin());
        db.connect();
        fb::Transaction tr(&db);
        fb::Statement st(tr, QStringLiteral("select %1 from tbSystem_ where vcKey1_ = '%2'")
                                 .arg(expression, zone ? "TRAININGSBEREICH" : "TEXTBAUSTEIN"));
        st.execute();
        return st.next() ? st.field(0).asVariant() : QVariant(QStringLiteral("<keine Zeile>"));
    }

    // Stands before the data module that is given its address, so it is built earlier and
    // destroyed later.
    FakeOwner ownerB;
    TdmPat dmB{&ownerB};
};

// A field changed at one survives a change of another field at the other; the same field changed at
// both, or a row deleted at one, is refused at the other with the user's edit kept.
TEST_F(ListsTwoDesksTest, RowsEditedAtTwoWorkstationsKeepTheOtherFieldsOrAreRefusedByName) {
    struct Case {
        const char* name;
        bool zone;
        const char* fieldA; // empty: A deletes the row
        QVariant valueA;
        const char* fieldB;
        QVariant valueB;
        bool refused;
    };
    const Case cases[] = {
        {"module, other fields", false, "BLINHALT_", QByteArray("Text A"), "VCKEY3_",
         QStringLiteral("Name B"), false},
        {"module, same field", false, "BLINHALT_", QByteArray("Text A"), "BLINHALT_", QByteArray("Text B"),
         true},
        {"module, deleted there", false, "", {}, "VCKEY3_", QStringLiteral("Name B"), true},
        {"zone, other fields", true, "NINHALT_", 55, "VCINHALT_", QStringLiteral("Zone B"), false},
        {"zone, same field", true, "NINHALT_", 55, "NINHALT_", 66, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        oneRowEach();
        // B reads the row before A touches it, so B edits from an outdated copy. This order is
        // what every case depends on.
        ASSERT_TRUE(openList(dmB, c.zone));
        FbQueryModel& dsB = list(dmB, c.zone);
        ASSERT_EQ(dsB.rowCount(), 1);
        dsB.first();

        ASSERT_TRUE(openList(dm, c.zone));
        FbQueryModel& dsA = list(dm, c.zone);
        dsA.first();
        if (*c.fieldA) {
            dsA.edit();
            dsA.setFieldValue(QLatin1String(c.fieldA), c.valueA);
            dsA.post();
        } else {
            dsA.remove();
        }
        // A's change or removal is finished and stored before B begins to edit, so B does not wait
        // for a lock but meets a changed row.
        ASSERT_TRUE(closeList(dm, c.zone));

        dsB.edit();
        dsB.setFieldValue(QLatin1String(c.fieldB), c.valueB);
        if (c.refused) {
            try {
                dsB.post();
                ADD_FAILURE() << "not refused";
            } catch (const Error& e) {
                EXPECT_TRUE(e.message().contains(rowName(c.zone))) << e.message().toStdString();
            }
            // After a refusal the row is still being edited and still holds what the user typed,
            // so the text is not lost. The edit has to be cancelled before the list can be closed.
            EXPECT_EQ(dsB.state(), dsEdit);
            EXPECT_EQ(dsB.fieldValue(QLatin1String(c.fieldB)), c.valueB);
            dsB.cancel();
        } else {
            EXPECT_NO_THROW(dsB.post());
        }
        ASSERT_TRUE(closeList(dmB, c.zone));
        if (*c.fieldA) {
            // A's value stays in both outcomes: a refused post stores nothing, and an accepted one
            // writes B's field without setting A's back. For the zone with different fields, 55
            // and "Zone B" then stand side by side.
            EXPECT_EQ(stored(QLatin1String(c.fieldA), c.zone).toString(), c.valueA.toString());
        } else {
            EXPECT_EQ(stored(QStringLiteral("vcKey1_"), c.zone).toString(), QStringLiteral("<keine Zeile>"));
        }
        if (!c.refused) {
            EXPECT_EQ(stored(QLatin1String(c.fieldB), c.zone).toString(), c.valueB.toString());
        }
    }
}

// A row deleted at one workstation after the other changed or deleted it: a changed row is kept with the
// other's value and staff are told by its name; a row already gone is nothing to do, without an error,
// and the list shows what is stored; an unchanged row is deleted.
TEST_F(ListsTwoDesksTest, RowsDeletedAfterAChangeAtAnotherWorkstationAreKeptAndNamed) {
    // What the other workstation did to the row after this one had read it. It decides the
    // expected outcome: Changed is refused, the other two end with the row gone.
    enum class There { Nothing, Changed, Deleted };
    struct Case {
        const char* name;
        bool zone;
        There there;
        const char* field; // changed there
        QVariant value;
    };
    const Case cases[] = {
        {"module, unchanged", false, There::Nothing, "", {}},
        {"module, text changed there", false, There::Changed, "BLINHALT_", QByteArray("Text A")},
        {"module, renamed there", false, There::Changed, "VCKEY3_", QStringLiteral("Befund neu")},
        {"module, deleted there", false, There::Deleted, "", {}},
        {"zone, unchanged", true, There::Nothing, "", {}},
        {"zone, value changed there", true, There::Changed, "NINHALT_", 55},
        {"zone, deleted there", true, There::Deleted, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        oneRowEach();
        ASSERT_TRUE(openList(dmB, c.zone));
        FbQueryModel& dsB = list(dmB, c.zone);
        ASSERT_EQ(dsB.rowCount(), 1);
        // The cursor stands on the row as it was before the other workstation acts; the removal
        // below starts from this copy.
        dsB.first();

        if (c.there != There::Nothing) {
            ASSERT_TRUE(openList(dm, c.zone));
            FbQueryModel& dsA = list(dm, c.zone);
            dsA.first();
            if (c.there == There::Changed) {
                dsA.edit();
                dsA.setFieldValue(QLatin1String(c.field), c.value);
                dsA.post();
            } else {
                dsA.remove();
            }
            ASSERT_TRUE(closeList(dm, c.zone));
        }

        if (c.there == There::Changed) {
            try {
                dsB.remove();
                ADD_FAILURE() << "deleted a row changed there";
            } catch (const Error& e) {
                EXPECT_TRUE(e.message().contains(rowName(c.zone))) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QStringLiteral("nichts gelöscht")))
                    << e.message().toStdString();
                // The message is meant for staff, so the table name must not appear in it.
                EXPECT_FALSE(e.message().contains(QStringLiteral("TBSYSTEM"), Qt::CaseInsensitive));
            }
            // The refused row stays in the list as it does in the database.
            EXPECT_EQ(dsB.rowCount(), 1);
        } else {
            EXPECT_NO_THROW(dsB.remove());
            EXPECT_EQ(dsB.rowCount(), 0);
            EXPECT_EQ(dsB.state(), dsBrowse);
        }
        ASSERT_TRUE(closeList(dmB, c.zone));
        // One row is left if it was changed elsewhere, and none if it was deleted by either side.
        EXPECT_EQ(stored(QStringLiteral("count(*)"), c.zone).toLongLong(), c.there == There::Changed ? 1 : 0);
        EXPECT_EQ(boxes.count(), 0);
    }
}

// Staff post row after row: the lock, update, delete and refresh statements of a list are prepared once
// per connection and taken again from the attachment, and each post still stores what it says.
TEST_F(ListsTwoDesksTest, PostsAfterTheFirstTakeTheirStatementsAgainAndStoreEachValue) {
    struct Case {
        const char* name;
        bool zone;
        const char* field;
        QVariant first;
        QVariant second;
    };
    const Case cases[] = {
        {"module, text", false, "BLINHALT_", QByteArray("Text 1"), QByteArray("Text 2")},
        {"module, name", false, "VCKEY3_", QStringLiteral("Name 1"), QStringLiteral("Name 2")},
        {"zone, value", true, "NINHALT_", 51, 52},
    };
    // The cache belongs to the connection, not to a list, and so lives through the closing and
    // opening of the lists in this loop.
    const fb::StatementCache& cache = dm.ibdbZelkova.statementCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oneRowEach();
        ASSERT_TRUE(openList(dm, c.zone));
        FbQueryModel& ds = list(dm, c.zone);
        ds.first();
        // One round of staff work. The refresh is part of it, because its statement is one of the
        // three counted below.
        auto post = [&](const QVariant& value) {
            ds.edit();
            ds.setFieldValue(QLatin1String(c.field), value);
            ds.post();
            ds.refresh();
        };
        // Whatever still has to be prepared is prepared by this first round. The counts are taken
        // after it, so the difference shows the second round alone.
        post(c.first);
        const fb::StatementCache::Counts before = cache.counts();
        post(c.second);
        // Counters alone would also be satisfied by a statement run again with its old value, so
        // the second value is checked in the list and in the database as well.
        EXPECT_EQ(cache.counts().prepared, before.prepared);
        // The row's lock, its update and the refresh.
        EXPECT_EQ(cache.counts().reused, before.reused + 3);
        EXPECT_EQ(ds.fieldValue(QLatin1String(c.field)).toString(), c.second.toString());
        ASSERT_TRUE(closeList(dm, c.zone));
        EXPECT_EQ(stored(QLatin1String(c.field), c.zone).toString(), c.second.toString());
    }
}

// Another workstation widens a column (a structure update does) while this one keeps the list's
// statements prepared from its earlier posts: a longer text is stored, as changed or as a new row, without
// a box, and the list shows it.
TEST_F(ListsTwoDesksTest, APostAfterAnotherWorkstationWidenedTheColumnStoresTheLongerText) {
    struct Case {
        const char* name;
        bool zone;
        const char* field;
        const char* ddl;
        // Fits the widened column, 45 characters in 60 and 280 in 300, and serves to test the
        // statements prepared before the widening.
        int length;
        bool insert; // also a new row, else only the changed one
    };
    const Case cases[] = {
        {"module name", false, "VCKEY3_", "alter table tbSystem_ alter column vcKey3_ type varchar(60)", 45,
         true},
        {"zone name", true, "VCINHALT_", "alter table tbSystem_ alter column vcInhalt_ type varchar(300)",
         280, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oneRowEach();
        ASSERT_TRUE(openList(dm, c.zone));
        FbQueryModel& ds = list(dm, c.zone);
        const QString field = QLatin1String(c.field);
        auto post = [&](bool insert, const QString& value) {
            if (insert) {
                ds.insert();
                ds.setFieldValue(QStringLiteral("BLINHALT_"), QByteArray("Text"));
            } else {
                // Puts the cursor on an existing row first; after an insert it would otherwise
                // stand on the new one.
                ds.locate(QStringLiteral("VCKEY1_"), c.zone ? "TRAININGSBEREICH" : "TEXTBAUSTEIN");
                ds.edit();
            }
            ds.setFieldValue(field, value);
            ds.post();
            ds.refresh();
        };
        // Kept from here on: the row's lock, its update (and the insert) and the refresh.
        post(false, QStringLiteral("kurz"));
        if (c.insert)
            post(true, QStringLiteral("neu"));
        // The list is closed while the column changes, but the connection stays up and with it the
        // statements it has kept.
        ASSERT_TRUE(closeList(dm, c.zone));
        exec({QString::fromLatin1(c.ddl)});
        ASSERT_TRUE(openList(dm, c.zone));

        const QString longer(c.length, QChar(0xFC));
        post(false, longer);
        // The appended digit makes this name differ from the one just stored, and with 46
        // characters it still fits into 60.
        if (c.insert)
            post(true, longer + QLatin1Char('2'));
        EXPECT_EQ(boxes.count(), 0) << boxes.last().text.toStdString();
        EXPECT_EQ(ds.fieldValue(field).toString(), c.insert ? longer + QLatin1Char('2') : longer);
        ASSERT_TRUE(closeList(dm, c.zone));
        // Counts the stored rows that hold the text in full length; a shortened one would not be
        // counted. With the insert there are two, the changed row with 45 characters and the new
        // one with 46. Without it there is one.
        EXPECT_EQ(
            stored(QStringLiteral("sum(iif(char_length(%1) >= %2, 1, 0))").arg(field).arg(c.length), c.zone)
                .toInt(),
            c.insert ? 2 : 1);
    }
}

// The list keeps its row lock prepared from an earlier post while another workstation widens the zone's
// name (a structure update does) or drops its value and adds it again, and then stores a value there. A
// post here of the same field must see that value and refuse in staff's words, and the value stays. A
// lock compiled before the change fails on the longer text with the engine's English, or locks the row
// as it was compiled: it reads the dropped column and, once the list's transaction commits, the row holds
// that column again and the added one is empty, the other workstation's value gone.
TEST_F(ListsTwoDesksTest, AnEditAfterAnotherWorkstationChangedTheColumnAndThenItsValueIsRefused) {
    struct Case {
        const char* name;
        const char* field;
        QStringList ddl;
        // The value stored by the other workstation, which must remain; "here" is the one this
        // workstation tries to post over it.
        QVariant there;
        QVariant here;
    };
    const Case cases[] = {
        {"name widened",
         "VCINHALT_",
         {QStringLiteral("alter table tbSystem_ alter column vcInhalt_ type varchar(300)")},
         QString(280, QChar(0xFC)),
         QStringLiteral("Kraft")},
        {"value dropped and added again",
         "DPINHALT_",
         {QStringLiteral("alter table tbSystem_ drop dpInhalt_"),
          QStringLiteral("alter table tbSystem_ add dpInhalt_ double precision")},
         70.0,
         80.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        oneRowEach();
        const QString field = QLatin1String(c.field);
        ASSERT_TRUE(openList(dm, true));
        FbQueryModel& ds = list(dm, true);
        ds.first();
        // Kept from here on: the row's lock.
        ds.edit();
        ds.setFieldValue(QStringLiteral("VCINHALT_"), QStringLiteral("Ausdauer"));
        ds.setFieldValue(QStringLiteral("DPINHALT_"), 65.0);
        ds.post();
        ASSERT_TRUE(closeList(dm, true));
        exec(c.ddl);
        ASSERT_TRUE(openList(dm, true));
        // The row is read after the structure change but before the other value arrives. The post
        // below then has a real conflict to detect and not just an altered column.
        ds.first();
        exec({QStringLiteral("update tbSystem_ set %1 = ? where vcKey1_ = 'TRAININGSBEREICH'").arg(field)},
             {c.there});

        ds.edit();
        ds.setFieldValue(field, c.here);
        try {
            ds.post();
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Trainingsbereich")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("an anderer Stelle")))
                << e.message().toStdString();
            // Pieces of the engine's own wording and the table name; one of them in the message
            // would mean that the server's error was passed on to staff.
            for (const char* never : {"truncation", "string", "Dynamic SQL", "tbSystem_", "33554"})
                EXPECT_FALSE(e.message().contains(QLatin1String(never))) << e.message().toStdString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        ds.cancel();
        ASSERT_TRUE(closeList(dm, true));
        EXPECT_EQ(stored(field, true).toString(), c.there.toString());
        EXPECT_EQ(boxes.count(), 0) << boxes.last().text.toStdString();
    }
}

// The connection ends while staff post (the administrator cut it, the server went away): the post is
// refused with nothing stored and the edit kept, and after the program connected anew a post stores the
// value through statements of the new connection.
TEST_F(ListsTwoDesksTest, APostOnACutConnectionStoresNothingAndTheNextConnectionPostsAnew) {
    for (const bool zone : {false, true}) {
        SCOPED_TRACE(zone ? "zone" : "module");
        const char* field = zone ? "NINHALT_" : "VCKEY3_";
        // Both values are what oneRowEach has stored. The first post therefore leaves the row as
        // it is, and the check after the cut compares with the same value.
        const QVariant kept = zone ? QVariant(50) : QVariant(QStringLiteral("Befundtext"));
        const QVariant wanted = zone ? QVariant(77) : QVariant(QStringLiteral("Neu"));
        oneRowEach();
        ASSERT_TRUE(openList(dm, zone));
        FbQueryModel& ds = list(dm, zone);
        ds.first();
        // Posted once, so that the statements are kept on this connection.
        ds.edit();
        ds.setFieldValue(QLatin1String(field), kept);
        ds.post();

        // Asked while the connection is alive; the number picks out this attachment, so the one
        // used to cut it is not hit.
        const qint64 id = orv::test::connectionNumber(dm.ibdbZelkova);
        ASSERT_GT(id, 0);
        {
            // Deleting its row in mon$attachments makes Firebird end that connection. It is done
            // from the second data module, whose own connection goes on.
            fb::Transaction tr(&dmB.ibdbZelkova);
            fb::Statement cut(tr,
                              QStringLiteral("delete from mon$attachments where mon$attachment_id = :ID"));
            cut.param(QStringLiteral("ID")).setValue(id);
            cut.execute();
            tr.commit();
        }
        ds.edit();
        ds.setFieldValue(QLatin1String(field), wanted);
        // The kind of exception is left open, since the failure can arise at any of the statements
        // the post sends. What counts is that the edit stays open with the typed value.
        EXPECT_THROW(ds.post(), std::exception);
        EXPECT_EQ(ds.state(), dsEdit);
        EXPECT_EQ(ds.fieldValue(QLatin1String(field)), wanted);
        ds.cancel();
        // Read through a connection of its own, because the list's connection no longer answers.
        EXPECT_EQ(stored(QLatin1String(field), zone).toString(), kept.toString());

        try {
            closeList(dm, zone);
        } catch (const std::exception&) {
            // The list's transaction ended with the connection.
        }
        try {
            dm.ibdbZelkova.disconnect();
        } catch (const std::exception&) {
            // Detaching a connection the server ended fails; it is closed on this side either way.
        }
        // The data module and its lists are the same objects as before, so statements kept from
        // the ended connection must not be used again. The post below would fail with them.
        dm.ibdbZelkova.connect();
        ASSERT_TRUE(openList(dm, zone));
        ds.first();
        ds.edit();
        ds.setFieldValue(QLatin1String(field), wanted);
        EXPECT_NO_THROW(ds.post());
        ASSERT_TRUE(closeList(dm, zone));
        EXPECT_EQ(stored(QLatin1String(field), zone).toString(), wanted.toString());
    }
}

// The language comes from the owning database component; other languages search the column as typed.
TEST(ListsLanguage, OtherLanguagesSearchAsTypedAndTheListsTakeTheComponentsLanguage) {
    // Builds the component itself instead of using the fixture, since the language is a property
    // of TExtDB and its data module has to be the one the component owns.
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    BaseSchemaDatabase database{true};
    TExtDB ext;
    ext.asTxtSprache = QStringLiteral("E");
    TdmPat& dm = *ext.GetdmPat();
    dm.ibdbZelkova.setDatabaseName(database.path());
    dm.ibdbZelkova.setParams(embeddedLogin());
    dm.ibdbZelkova.connect();
    {
        fb::Transaction tr(&dm.ibdbZelkova);
        fb::Statement st(tr,
                         QStringLiteral("insert into tbPatient_ (vcSurrogat_, vcName_, vcVorname_) values "
                                        "('P1', 'O''Neill', 'Sean')"));
        st.execute();
        tr.commit();
    }
    dm.mdPatList.open();
    // In English the column is compared without upper(), and the text is bound as typed in one
    // spelling for each part. "O'Neill, Se" finds the row stored as O'Neill, Sean.
    dm.SetPatListSQL({plsName}, true, plsName, QStringLiteral("O'Neill, Se"));
    EXPECT_EQ(
        sqlLines(dm.mdPatList).value(2),
        QStringLiteral("where (vcName_ starting with cast(:SUCHE0 as varchar(255))) and (vcVorname_ starting "
                       "with cast(:VORNAME0 as varchar(255)))"));
    dm.mdPatList.fetchAll();
    EXPECT_EQ(dm.mdPatList.rowCount(), 1);
    // The same name in small letters finds nothing, because without upper() the case has to agree.
    dm.SetPatListSQL({plsName}, true, plsName, QStringLiteral("o'neill"));
    dm.mdPatList.fetchAll();
    EXPECT_EQ(dm.mdPatList.rowCount(), 0);

    dm.SetUListSQL({ulsDatum});
    EXPECT_EQ(dm.mdUList.paramValue(QStringLiteral("vcSprache_")).toString(), QStringLiteral("E"));
    dm.SetTrListSQL({tlsDatum});
    EXPECT_EQ(dm.ibquTrList.paramValue(QStringLiteral("vcSprache_")).toString(), QStringLiteral("E"));
    // The language is read anew at each call and not remembered: once it is empty, the next call
    // falls back to "D".
    ext.asTxtSprache.clear();
    dm.SetTrListSQL({tlsDatum});
    EXPECT_EQ(dm.ibquTrList.paramValue(QStringLiteral("vcSprache_")).toString(), QStringLiteral("D"));
    EXPECT_EQ(boxes.count(), 0);
}

} // namespace

} // namespace liststest
