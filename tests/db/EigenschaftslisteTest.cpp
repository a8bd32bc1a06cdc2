#include "db/edcEigenschaftsliste.h"

#include "db/edcEigenschaft.h"
#include "db/RawDataSettings.h"
#include "tests/db/PropsFixture.h"

#include <QBuffer>

namespace orv::eigenschaftslistetest {
namespace {

class EigenschaftslisteTest : public test::PropsFixture {
protected:
    // The value defaults to integer 0, so a property that a read should fill starts with something
    // other than the expected result.
    static std::unique_ptr<TEigenschaft> property(const QString& name, const QVariant& value = QVariant(0)) {
        auto e = std::make_unique<TEigenschaft>(name, name + "_", QString(), false, false, -1, 0, nullptr,
                                                nullptr, false);
        e->vWert = value;
        return e;
    }

    TEigenschaftsListe list;
};

TEST_F(EigenschaftslisteTest, LookupByNameIgnoresCaseAndFindsTheFirst) {
    // AddE returns the index, and Objects turns it into a pointer that stays valid only while the
    // list owns the property.
    TEigenschaft* surrogat = list.Objects(list.AddE(property("Surrogat")));
    TEigenschaft* first = list.Objects(list.AddE(property("Wert")));
    // A name differing only in case is accepted as a second entry; lookups keep returning the
    // earlier one.
    list.AddE(property("WERT"));
    EXPECT_EQ(list.EigenschaftPerName("surrogat"), surrogat);
    EXPECT_EQ(list.EigenschaftPerName("wert"), first);
    EXPECT_EQ(list.EigenschaftPerName("WERT"), first);
    EXPECT_EQ(first->elListe, &list);
}

// Lookup tries the names given at adding before the current ones. "Tierart" therefore finds the
// property added as such, although another one now bears that name, while "tiername" matches only
// through the second step.
TEST_F(EigenschaftslisteTest, RenamedPropertyIsFoundByItsNewAndItsRegisteredName) {
    TEigenschaft* name = list.Objects(list.AddE(property("Name")));
    TEigenschaft* tierart = list.Objects(list.AddE(property("Tierart")));
    TEigenschaft* geschlecht = list.Objects(list.AddE(property("Geschlecht")));
    name->asName = QStringLiteral("Tiername");
    geschlecht->asName = QStringLiteral("Tierart");
    EXPECT_EQ(list.EigenschaftPerName("tiername"), name);
    EXPECT_EQ(list.EigenschaftPerName("Name"), name);
    // The name a property was added under wins over another property's new name.
    EXPECT_EQ(list.EigenschaftPerName("Tierart"), tierart);
    EXPECT_EQ(list.EigenschaftPerName("Geschlecht"), geschlecht);
    EXPECT_THROW(list.EigenschaftPerName("Vorname"), EEigenschaftNichtGefunden);
}

TEST_F(EigenschaftslisteTest, MissingNameOrNumberRaisesWithItInTheMessage) {
    list.AddE(property("Name"));
    try {
        // The trailing blank must survive into the message: the name is reported exactly as it was
        // asked for.
        list.EigenschaftPerName("Vorname ");
        FAIL();
    } catch (const EEigenschaftNichtGefunden& e) {
        EXPECT_EQ(e.message(), "Eigenschaft nicht gefunden: Vorname ");
    }
    try {
        list.EigenschaftPerNummer(42);
        FAIL();
    } catch (const EEigenschaftNichtGefunden& e) {
        EXPECT_EQ(e.message(), "Eigenschaft nicht gefunden: 42");
    }
}

// Adding replaces the number -1 with the position and leaves other numbers alone. A gets 0, B
// keeps its 3, C gets 2 and D, at position 3, gets 3 as well, so a lookup by number returns B.
TEST_F(EigenschaftslisteTest, NumbersArePositionsUnlessGivenSoTheyMayRepeat) {
    list.AddE(property("A"));
    auto b = property("B");
    b->nNummer = 3;
    TEigenschaft* pb = b.get();
    list.AddE(std::move(b));
    list.AddE(property("C"));
    TEigenschaft* pd = list.Objects(list.AddE(property("D")));
    EXPECT_EQ(pd->nNummer, 3);
    EXPECT_EQ(list.EigenschaftPerNummer(3), pb); // the first with that number
    EXPECT_EQ(list.EigenschaftPerNummer(2)->asName, "C");
    list.AddE(std::make_unique<TEigenschaft>()); // a default property keeps its number 0
    EXPECT_EQ(list.Objects(4)->nNummer, 0);
}

TEST_F(EigenschaftslisteTest, EmptyListWritesAndReadsNothing) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    EXPECT_TRUE(list.WriteToStream(&buffer, true));
    EXPECT_EQ(buffer.size(), 0);
    // With bytes waiting in the buffer, the unchanged position proves that an empty list reads
    // nothing, not even a header.
    buffer.write("xyz");
    buffer.seek(0);
    EXPECT_TRUE(list.LoadFromStream(&buffer, true, true));
    EXPECT_EQ(buffer.pos(), 0);
}

TEST_F(EigenschaftslisteTest, FramesFollowEachOtherInListOrder) {
    list.AddE(property("Alter", 42));
    list.AddE(property("Name", QStringLiteral("Müller")));
    list.AddE(property("Gewicht", 71.5));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(list.WriteToStream(&buffer, true));

    TEigenschaftsListe back;
    back.AddE(property("Alter"));
    back.AddE(property("Name"));
    back.AddE(property("Gewicht"));
    buffer.seek(0);
    ASSERT_TRUE(back.LoadFromStream(&buffer, true, true));
    // Reaching the end exactly shows that each property consumed its own frame and no more.
    EXPECT_TRUE(buffer.atEnd());
    EXPECT_EQ(back.Objects(0)->vWert, QVariant(42));
    EXPECT_EQ(back.Objects(1)->vWert, QVariant(QStringLiteral("Müller")));
    EXPECT_EQ(back.Objects(2)->vWert, QVariant(71.5));
}

// There is no rollback: A has already taken its new value 1 when the name check fails at X, and C
// keeps -1 because it is not reached.
TEST_F(EigenschaftslisteTest, ReadingStopsAtTheFirstPropertyThatFails) {
    list.AddE(property("A", 1));
    list.AddE(property("B", 2));
    list.AddE(property("C", 3));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(list.WriteToStream(&buffer, true));

    TEigenschaftsListe back;
    back.AddE(property("A", -1));
    back.AddE(property("X", -1)); // another layout
    back.AddE(property("C", -1));
    buffer.seek(0);
    EXPECT_FALSE(back.LoadFromStream(&buffer, true, true));
    EXPECT_EQ(back.Objects(0)->vWert, QVariant(1));
    EXPECT_EQ(back.Objects(2)->vWert, QVariant(-1));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "Stream-Lesefehler: Eigenschaftsname erwartet: X, gefunden: B");
}

// The record a property reaches its database component through.
class FakeOwner : public PropertyListOwner, public RawDataSettings {
public:
    // Serves only as a non-null marker. The object is no TExtDB, so the pointer may be compared
    // with nullptr but must not be used to call anything.
    TExtDB* ownerExtDB() const override { return reinterpret_cast<TExtDB*>(const_cast<FakeOwner*>(this)); }
    const RawDataSettings* ownerRawDataSettings() const override { return this; }
    bool GetbUseAltDB() const override { return useAlt; }
    QString GetasAltDBRAWPath() const override { return altPath; }
    QString GetasRawFilePath() const override { return ownPath; }
    bool useAlt = false;
    QString altPath;
    QString ownPath;
};

TEST_F(EigenschaftslisteTest, PropertyReachesTheOwnersDatabaseComponent) {
    TEigenschaft* e = list.Objects(list.AddE(property("Inhalt")));
    EXPECT_EQ(e->GetedbAkt(), nullptr);
    FakeOwner owner;
    // The property itself is not touched here; it finds the owner through its list, so setting it
    // once serves every property in that list.
    list.dboOwner = &owner;
    EXPECT_NE(e->GetedbAkt(), nullptr);

    // One path lacks the closing slash and the other has it: the first must gain one and the
    // second must not get another. Switching useAlt takes effect on the next call, so the path is
    // not remembered from the first.
    owner.ownPath = rawFolder + "eigen";
    owner.altPath = rawFolder + "alt/";
    EXPECT_EQ(e->GetasRawFilePath(), rawFolder + "eigen/");
    owner.useAlt = true;
    EXPECT_EQ(e->GetasRawFilePath(), rawFolder + "alt/");
    // Without a list there is no way to an owner, and the answer is null instead of a failure.
    TEigenschaft loose;
    EXPECT_EQ(loose.GetedbAkt(), nullptr);
}

} // namespace
} // namespace orv::eigenschaftslistetest
