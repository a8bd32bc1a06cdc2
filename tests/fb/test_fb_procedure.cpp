/*
 * Checks calls of stored procedures by name, with inputs and outputs addressed by their names, and
 * the temporary move of a procedure object to another database and transaction. The fixture
 * creates two procedures that return one set of outputs and one that yields rows through suspend.
 * The first kind runs through StoredProcedure::execProc, the other is read with an ordinary
 * select. ProcedureBinding switches the target for the length of a scope and puts the old one back
 * when the scope ends.
 */
#include "fb/FbError.h"
#include "fb/StoredProcedure.h"
#include "tests/support/FbTestDatabase.h"

#include <gtest/gtest.h>

using namespace orv::fb;
using orv::test::FbEmbeddedTest;

namespace test_fb_procedure {
namespace {

class FbProcedureTest : public FbEmbeddedTest {
protected:
    void SetUp() override {
        FbEmbeddedTest::SetUp();
        // SPGETSURMUL_ takes a new generator number for each key asked for, up to three, and
        // leaves the other outputs null. The generator starts at 0, so the first key is K1.
        testDb().execute(
            {"create generator genSur_",
             "create procedure SPGETSURMUL_ (NANZAHL_ integer) returns (VCNEWSUR0_ varchar(30), "
             "VCNEWSUR1_ varchar(30), VCNEWSUR2_ varchar(30)) as\n"
             "declare variable i integer = 0;\n"
             "begin\n"
             "  VCNEWSUR0_ = 'K' || gen_id(genSur_, 1);\n"
             "  if (NANZAHL_ > 1) then VCNEWSUR1_ = 'K' || gen_id(genSur_, 1);\n"
             "  if (NANZAHL_ > 2) then VCNEWSUR2_ = 'K' || gen_id(genSur_, 1);\n"
             "end",
             "create procedure SPGETTEXT_ (VCPSPRACHE_ varchar(5), VCPKUERZEL_ varchar(30)) returns "
             "(VCTXTKURZ_ varchar(60), VCTXTLANG_ varchar(200)) as begin\n"
             "  VCTXTKURZ_ = VCPKUERZEL_ || '/' || VCPSPRACHE_; VCTXTLANG_ = 'Länge ' || "
             "char_length(VCPKUERZEL_);\n"
             "end",
             "create procedure SPZAHLEN_ (NBIS_ integer) returns (N_ integer, VCTEXT_ varchar(10)) as begin\n"
             "  N_ = 1; while (N_ <= NBIS_) do begin VCTEXT_ = 'Nr. ' || N_; suspend; N_ = N_ + 1; end\n"
             "end"});
        db_ = testDb().attach();
        sys_ = std::make_unique<Transaction>(db_.get());
    }
    void TearDown() override {
        sys_.reset();
        db_.reset();
        FbEmbeddedTest::TearDown();
    }

    std::unique_ptr<Attachment> db_;
    std::unique_ptr<Transaction> sys_;
};

} // namespace

TEST_F(FbProcedureTest, ExecutableProcedureDeliversOutputsByName) {
    StoredProcedure sp(db_.get(), sys_.get(), "SPGETSURMUL_");
    // Names match whatever their case: the procedure declares NANZAHL_.
    sp.param("nAnzahl_").setInteger(2);
    sp.execProc();
    EXPECT_EQ(sp.output("VCNEWSUR0_").asString(), "K1");
    EXPECT_EQ(sp.output("vcNewSur1_").asString(), "K2");
    // An input of 2 fails the test for more than 2, so the third output was never set.
    EXPECT_TRUE(sp.output("VCNEWSUR2_").isNull());
    sp.param("NANZAHL_").setInteger(1);
    sp.execProc();
    // The same object runs again with a new input, and the generator goes on from K2.
    EXPECT_EQ(sp.output("VCNEWSUR0_").asString(), "K3");

    StoredProcedure text(db_.get(), sys_.get(), "SPGETTEXT_");
    // The input names are unknown until the object is first used; no error is raised for asking
    // early.
    EXPECT_EQ(text.inputNames(), QStringList());
    text.param("VCPKUERZEL_").setString("Größe");
    text.param("VCPSPRACHE_").setString("D");
    text.execProc();
    // The order is that of the declaration, although the test set the parameters the other way
    // round.
    EXPECT_EQ(text.inputNames(), QStringList({"VCPSPRACHE_", "VCPKUERZEL_"}));
    EXPECT_EQ(text.output("VCTXTKURZ_").asString(), "Größe/D");
    // The length is counted in characters: "Größe" has 5, but 7 bytes in UTF-8.
    EXPECT_EQ(text.output("VCTXTLANG_").asString(), "Länge 5");
    EXPECT_THROW(text.param("VCPNICHTDA_"), FbError);
}

TEST_F(FbProcedureTest, SelectableProcedureReadsRowByRow) {
    // The procedure suspends once per value from 1 to the bound, so 3 gives three rows and the
    // loop ends when next() returns false.
    Statement st(*sys_, "select N_, VCTEXT_ from SPZAHLEN_(:bis)");
    st.param("bis").setInteger(3);
    st.execute();
    QStringList texts;
    while (st.next()) {
        texts.append(st.field("vcText_").asString());
    }
    EXPECT_EQ(texts, QStringList({"Nr. 1", "Nr. 2", "Nr. 3"}));
}

TEST_F(FbProcedureTest, BindingToAnotherTransactionIsRestoredAfterwardsAlsoOnError) {
    StoredProcedure sp(db_.get(), sys_.get(), "SPGETSURMUL_");
    Transaction own(db_.get());
    {
        ProcedureBinding bind(sp, db_.get(), &own);
        EXPECT_EQ(sp.transaction(), &own);
        sp.param("NANZAHL_").setInteger(1);
        sp.execProc();
        EXPECT_EQ(sp.output("VCNEWSUR0_").asString(), "K1");
    }
    EXPECT_EQ(sp.transaction(), sys_.get());
    EXPECT_EQ(sp.database(), db_.get());
    EXPECT_TRUE(own.active()); // the caller's transaction is the caller's to end
    own.rollback();

    orv::test::FbTestDatabase other; // no such procedure there
    auto db2 = other.attach();
    Transaction otherTr(db2.get());
    try {
        ProcedureBinding bind(sp, db2.get(), &otherTr);
        // The procedure does not exist in the other database, so the call throws. Unwinding
        // destroys bind before the handler runs, and the old target is back by then.
        sp.execProc();
        FAIL();
    } catch (const FbError&) {
    }
    EXPECT_EQ(sp.database(), db_.get());
    EXPECT_EQ(sp.transaction(), sys_.get());
    sp.param("NANZAHL_").setInteger(1);
    sp.execProc();
    // The exact key is left open: generator numbers are not given back by the rollback above.
    EXPECT_FALSE(sp.output("VCNEWSUR0_").asString().isEmpty());
}

} // namespace test_fb_procedure
