// The free training profile of the training-parameter editor: steps, kinds, the blob and the "*.TRF"
// files, with the file dialog answered by the test.

#include "ui/training/edfPatTrKDatNeu.h"

#include "controls/extdbgrid.h"
#include "controls/JvSpinEdit.h"
#include "controls/QtEditControls.h"
#include "db/extdb.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/support/ScopedConfigFolder.h"
#include "training/edcpattrkdat.h"
#include "ui/training/edfrLP.h"
#include "ui/training/ProfileFiles.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orv::freeprofiletest {
namespace {

using Rows = std::vector<std::vector<qint32>>;

// Answers each box with the default for its flags, so no test stops at a dialog. Texts and
// captions grow together, and the same index in both belongs to one box.
class RecordingMessages : public MessageService {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override {
        texts.push_back(text);
        captions.push_back(caption);
        return defaultMessageResult(flags);
    }
    QStringList texts;
    QStringList captions;
};

// Builds a stored profile: a 32-bit count, the step values, then the marker bytes F0 0F with a
// 16-bit duration. Without a duration the trailer is left out. The count is given separately from
// the values, so blobs whose count does not match their content can be made too.
QByteArray blobOf(qint32 count, const std::vector<qint32>& values, std::optional<qint16> dauer) {
    QByteArray blob;
    auto put = [&blob](qint32 v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
    put(count);
    for (qint32 v : values)
        put(v);
    if (dauer)
        blob.append(char(0xF0)).append(char(0x0F)).append(reinterpret_cast<const char*>(&*dauer), 2);
    return blob;
}

class FreeProfileTest : public ::testing::Test {
protected:
    // The editor is a member and so already exists when these hooks are set; they take effect on
    // what it does afterwards. The old message service and data folder are kept for TearDown.
    void SetUp() override {
        installQtEditControlAccess();
        previous_ = setMessageService(&messages_);
        previousData_ = TExtDB::setDefaultDataFolderForTesting(data_.path());
        // Takes the place of the file dialog: it notes what was asked for and returns answer_. An
        // empty answer_ is a cancelled dialog.
        setProfileFileDialogService([this](const ProfileFileDialogRequest& r) {
            requests_.push_back(r);
            return answer_;
        });
    }
    void TearDown() override {
        // The service holds a pointer to this fixture and must be gone before the fixture is.
        setProfileFileDialogService({});
        TExtDB::setDefaultDataFolderForTesting(previousData_);
        setMessageService(previous_);
        setEditControlAccess(nullptr);
    }
    TFreeList& list() { return ed_.FreiLast(); }
    MemoryDataSet& ds() { return ed_.FreiLast().DataSet(); }
    // A row holds number, rise time, load, duration and kind, in that order. Kind 0 is rest, 1 a
    // normal step and 2 recovery.
    Rows rows() {
        Rows r;
        for (int i = 0; i < list().RowCount(); ++i)
            r.push_back(list().At(i));
        return r;
    }
    // Replaces the whole list and makes the first step current, so each test starts from a known
    // position. An empty argument just clears the list.
    void fill(const Rows& r) {
        list().Clear();
        for (const auto& row : r)
            list().Append(row);
        list().SetCurrent(0);
    }
    // Edits one field of a row as the grid does (edit, set, post).
    void set(int row, const char* field, qint32 value) {
        // Rows count from 0, as in At(). The post at the end matters, because that is where the
        // kind is checked.
        ds().setRecNo(row);
        ds().edit();
        ds().setFieldValue(QLatin1String(field), value);
        ds().post();
    }
    QByteArray load(const QByteArray& blob) {
        // The buffer works on a modifiable array, so it gets a copy and the caller's blob stays as
        // it is.
        QByteArray copy = blob;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        ed_.LadeFreiesProfil(&in);
        return copy;
    }
    // The argument is what the stream held before. The result is its whole content afterwards, so
    // bytes left over from a longer old profile would show up in a comparison.
    QByteArray store(QByteArray before = {}) {
        QBuffer out(&before);
        out.open(QIODevice::ReadWrite);
        ed_.SpeichereFreiesProfil(&out);
        return before;
    }
    QString file(const char* name, const QByteArray& content) {
        const QString path = files_.filePath(QLatin1String(name));
        QFile f(path);
        // Opening for writing empties an existing file. The file is closed when the function
        // returns, so the content is on disk before a caller uses the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    static QString setting(const char* key) {
        Registry reg(RegRoot::LocalMachine);
        // A key or value that does not exist gives a text of its own, so it cannot be mistaken for
        // a stored empty folder.
        if (!reg.openKey(QLatin1String(key), false) || !reg.valueExists(QStringLiteral("asDir")))
            return QStringLiteral("<missing>");
        return reg.readString(QStringLiteral("asDir"));
    }

    test::ScopedConfigFolder config_;
    QTemporaryDir data_;
    QTemporaryDir files_;
    RecordingMessages messages_;
    MessageService* previous_ = nullptr;
    QString previousData_;
    std::vector<ProfileFileDialogRequest> requests_;
    QString answer_;
    // Declared last, so the settings folder exists before the editor is built and is still there
    // when it is destroyed.
    TfmPatTrKDatNeu ed_;
};

TEST_F(FreeProfileTest, ControlsOfThePage) {
    auto* grid = qobject_cast<TExtDBGrid*>(ed_.Control(QStringLiteral("dbgLPFrei")));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->columnCount(), 5);
    for (const char* name :
         {"DBNavigator1", "DBEdit2", "DBEdit3", "DBEdit4", "sbtnAufwaerts", "sbtnAbwaerts", "memHin",
          "SuperButton1", "SuperButton2", "acTRBFFreiImport", "acTRBFFreiExport", "alTRImportExport"})
        EXPECT_TRUE(ed_.Control(QLatin1String(name))) << name;
    EXPECT_TRUE(
        ed_.Control(QStringLiteral("gbFRLPProfil"))->findChild<TExtDBGrid*>(QStringLiteral("dbgLPFrei")));
    // "Art" is chosen from 0, 1 and 2; the choice is posted with the kind check.
    list().Clear();
    // The first new step gets kind 0 and the second kind 1, so row 0 starts as a rest.
    list().Insert();
    list().Insert();
    QAbstractItemDelegate* pick = grid->itemDelegateForColumn(4);
    ASSERT_TRUE(pick);
    const QModelIndex art = grid->model()->index(0, 4);
    // The cell's editor is made through the delegate directly, which avoids opening and closing
    // one in a grid that is not shown.
    std::unique_ptr<QWidget> editor(pick->createEditor(grid->viewport(), QStyleOptionViewItem(), art));
    auto* box = qobject_cast<QComboBox*>(editor.get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(2), QStringLiteral("2"));
    box->setCurrentIndex(2);
    // Puts the 2 into row 0 without posting it. Making row 1 current then posts the edit, and as
    // step 1 cannot be recovery the check stores 1.
    pick->setModelData(box, grid->model(), art);
    list().SetCurrent(1);
    EXPECT_EQ(list().At(0)[4], 1);
}

TEST_F(FreeProfileTest, InsertPlacesTheNewStepAfterTheCurrentOne) {
    list().Insert();
    EXPECT_EQ(rows(), (Rows{{1, 0, 0, 0, 0}}));
    list().Insert();
    EXPECT_EQ(rows(), (Rows{{1, 0, 0, 0, 0}, {2, 0, 0, 0, 1}}));
    EXPECT_EQ(list().Current(), 1);
    // After step 1 of three: the new step is step 2, the others move behind it.
    fill({{1, 10, 50, 60, 0}, {2, 10, 60, 60, 1}, {3, 10, 70, 60, 2}});
    // The new step gets number 2 with empty values and kind 1; the former steps 2 and 3 keep their
    // values and become 3 and 4.
    list().SetCurrent(0);
    list().Insert();
    EXPECT_EQ(rows(), (Rows{{1, 10, 50, 60, 0}, {2, 0, 0, 0, 1}, {3, 10, 60, 60, 1}, {4, 10, 70, 60, 2}}));
    EXPECT_EQ(list().Current(), 1);
    auto* grid = qobject_cast<TExtDBGrid*>(ed_.Control(QStringLiteral("dbgLPFrei")));
    // The number in column 0 is given by the list, so typing starts one column further on.
    EXPECT_EQ(grid->currentIndex().column(), 1);
    // After the last step, whose recovery kind no longer fits.
    list().SetCurrent(3);
    // Step 4 was the last one and held kind 2. With step 5 behind it, it is no longer last and
    // falls back to kind 1.
    list().Insert();
    EXPECT_EQ(list().At(3), (std::vector<qint32>{4, 10, 70, 60, 1}));
    EXPECT_EQ(list().At(4), (std::vector<qint32>{5, 0, 0, 0, 1}));
    EXPECT_EQ(list().Current(), 4);
}

TEST_F(FreeProfileTest, KindCheckedOnEveryPost) {
    // Each case posts one kind into a list of three normal steps and names the kind that must be
    // stored. What is allowed depends on the row: rest only as step 1, recovery only as the last
    // step.
    struct Case {
        int row;
        qint32 kind;
        qint32 stored;
    } const cases[] = {
        {0, 2, 1}, // recovery as step 1
        {1, 2, 1}, // recovery in the middle
        {1, 0, 1}, // rest after step 1
        {2, 0, 1}, // rest as the last step
        {2, 2, 2}, // recovery as the last step
        {0, 0, 0}, // rest as step 1
        {1, 3, 3}, // other kinds are not touched
    };
    for (const Case& c : cases) {
        // Filled anew for each case, so that a kind stored by one case cannot change the outcome
        // of the next.
        fill({{1, 10, 50, 60, 1}, {2, 10, 60, 60, 1}, {3, 10, 70, 60, 1}});
        set(c.row, "rxmdFreiLastStufenArt", c.kind);
        EXPECT_EQ(list().At(c.row)[4], c.stored) << c.row << " kind " << c.kind;
    }
    // A single step: recovery refused, rest kept.
    fill({{1, 10, 50, 60, 1}});
    set(0, "rxmdFreiLastStufenArt", 2);
    // The only step is first and last at once; the rule for step 1 wins, so the 2 becomes 1.
    EXPECT_EQ(list().At(0)[4], 1);
}

TEST_F(FreeProfileTest, MovesStopAtBothEnds) {
    const Rows start{{1, 1, 10, 60, 0}, {2, 2, 20, 60, 1}, {3, 3, 30, 60, 1}};
    fill(start);
    list().SetCurrent(0);
    // Step 1 has nothing above it, so the call must leave both the values and the order untouched.
    ed_.sbtnAufwaertsClick();
    EXPECT_EQ(rows(), start);
    list().SetCurrent(2);
    ed_.sbtnAbwaertsClick();
    EXPECT_EQ(rows(), start);
    // A move swaps the values of two neighbours while the numbers stay in their rows. Row 2 with
    // load 30 takes the place of load 20, and the current row goes along to 1.
    ed_.sbtnAufwaertsClick();
    EXPECT_EQ(rows(), (Rows{{1, 1, 10, 60, 0}, {2, 3, 30, 60, 1}, {3, 2, 20, 60, 1}}));
    EXPECT_EQ(list().Current(), 1);
    ed_.sbtnAbwaertsClick();
    EXPECT_EQ(rows(), start);
    EXPECT_EQ(list().Current(), 2);
    // Step 1 moved down loses its rest kind, as step 2 may not rest.
    list().SetCurrent(0);
    // The rest with load 10 arrives in row 1, where kind 0 is not allowed, and becomes kind 1.
    ed_.sbtnAbwaertsClick();
    EXPECT_EQ(rows(), (Rows{{1, 2, 20, 60, 1}, {2, 1, 10, 60, 1}, {3, 3, 30, 60, 1}}));
}

TEST_F(FreeProfileTest, EnteringThePageSortsAndDataEditsFollowTheCurrentStep) {
    fill({{1, 1, 10, 60, 1}, {2, 2, 20, 60, 1}});
    set(0, "rxmdFreiLastStufenNr", 5);
    // Posting a new number does not move the row; the list may stay out of order until it is
    // sorted.
    EXPECT_EQ(list().At(0)[0], 5);
    auto* pages = qobject_cast<QTabWidget*>(ed_.Control(QStringLiteral("pcProgramme")));
    // Entering the page sorts by number but does not renumber: 5 and 2 become 2 and 5, with the
    // gap left in place.
    pages->setCurrentWidget(qobject_cast<QWidget*>(ed_.Control(QStringLiteral("tsLastFrei"))));
    EXPECT_EQ(rows(), (Rows{{2, 2, 20, 60, 1}, {5, 1, 10, 60, 1}}));

    // Row 1 is now the step with number 5, whose load of 10 the edit field has to show.
    list().SetCurrent(1);
    auto* last = qobject_cast<QLineEdit*>(ed_.Control(QStringLiteral("DBEdit3")));
    EXPECT_EQ(last->text(), QStringLiteral("10"));
    last->setText(QStringLiteral("75"));
    // Setting the text in code does not signal the end of the input, so the test does it; only
    // then does the value go into the current step.
    emit last->editingFinished();
    EXPECT_EQ(list().At(1)[2], 75);
    // Text that is no number is dropped: the step keeps 75 and the field shows 75 again.
    last->setText(QStringLiteral("viel"));
    emit last->editingFinished();
    EXPECT_EQ(list().At(1)[2], 75);
    EXPECT_EQ(last->text(), QStringLiteral("75"));
}

TEST_F(FreeProfileTest, BloodPressureAtTheEndOfEachStepDisablesTheInterval) {
    auto* box = qobject_cast<QCheckBox*>(ed_.Control(QStringLiteral("cbxBDMLastStufe")));
    // With a measurement at the end of each step the interval has no meaning, so its field and
    // both labels are disabled together, and enabled again when the box is cleared.
    box->setChecked(true);
    for (const char* name : {"cseFRLPBD", "lbFLPBDM", "lbFLPBDMMin"})
        EXPECT_FALSE(qobject_cast<QWidget*>(ed_.Control(QLatin1String(name)))->isEnabled()) << name;
    box->setChecked(false);
    for (const char* name : {"cseFRLPBD", "lbFLPBDM", "lbFLPBDMMin"})
        EXPECT_TRUE(qobject_cast<QWidget*>(ed_.Control(QLatin1String(name)))->isEnabled()) << name;
}

TEST_F(FreeProfileTest, BlobLayouts) {
    // Older layout, three steps (56 bytes): kind 1 everywhere; stored again in the current layout.
    const QByteArray alt = blobOf(3, {1, 10, 50, 60, 2, 10, 60, 60, 3, 10, 70, 60}, 30);
    // Four values a step instead of five: 4 bytes for the count, 3 times 16 for the steps and 4
    // for the trailer make 56.
    ASSERT_EQ(alt.size(), 56);
    load(alt);
    EXPECT_EQ(rows(), (Rows{{1, 10, 50, 60, 1}, {2, 10, 60, 60, 1}, {3, 10, 70, 60, 1}}));
    // The one stored duration is shown in two fields, which have to agree.
    EXPECT_EQ(ed_.spin("cseFreiEKGTPDauer")->value(), 30);
    EXPECT_EQ(ed_.spin("cseLKTPDauer")->value(), 30);
    // The stream held 200 bytes before, but the new profile needs only 4 + 3 times 20 + 4 = 68.
    // The comparison fails if the rest is not cut off.
    const QByteArray neu = store(QByteArray(200, 'x'));
    EXPECT_EQ(neu.toHex(), blobOf(3, {1, 10, 50, 60, 1, 2, 10, 60, 60, 1, 3, 10, 70, 60, 1}, 30).toHex());

    // Stored numbers 2 and 1: the second step comes first.
    load(blobOf(2, {2, 1, 1, 1, 2, 1, 5, 5, 5, 0}, 12));
    // After sorting, the steps are numbered from 1 again and keep their own kinds.
    EXPECT_EQ(rows(), (Rows{{1, 5, 5, 5, 0}, {2, 1, 1, 1, 2}}));

    // An all-zero step vanishes on store and the rest are renumbered; 8 + 20·n bytes.
    load(blobOf(3, {1, 5, 5, 5, 0, 2, 0, 0, 0, 1, 3, 7, 7, 7, 2}, 12));
    // Changed after loading, so the blob stored next must carry 25 from the field and not the 12
    // it was read with.
    ed_.spin("cseFreiEKGTPDauer")->setValue(25);
    const QByteArray kurz = store(neu);
    // A step counts as empty when rise time, load and duration are 0; its number 2 and kind 1 do
    // not save it. Two steps remain, 48 bytes in a stream that held 68.
    EXPECT_EQ(kurz.toHex(), blobOf(2, {1, 5, 5, 5, 0, 2, 7, 7, 7, 2}, 25).toHex());
    // Storing tidies the list itself as well, so the screen shows what was saved.
    EXPECT_EQ(rows(), (Rows{{1, 5, 5, 5, 0}, {2, 7, 7, 7, 2}}));

    // Without the trailer, empty, or with a count no stream holds: the default of 15 minutes.
    struct Case {
        // These blobs do not keep what their count promises. The huge count leaves no steps, yet
        // the trailer behind it is read and gives 20. The negative one ends the reading, so its
        // trailer is not used and 15 applies. With one step short, the two that are there are
        // kept.
        const char* what;
        QByteArray blob;
        size_t steps;
        double dauer;
    } const cases[] = {
        {"no marker", blobOf(1, {1, 5, 5, 5, 0}, std::nullopt), 1, 15},
        {"empty", QByteArray(), 0, 15},
        {"count 2^31-1 over eight bytes", blobOf(0x7FFFFFFF, {}, 20), 0, 20},
        {"negative count", blobOf(-3, {1, 5, 5, 5, 0}, 20), 0, 15},
        {"short by one step", blobOf(3, {1, 5, 5, 5, 0, 2, 6, 6, 6, 1}, std::nullopt), 2, 15},
    };
    for (const Case& c : cases) {
        // Set to a value that no case expects, so the result must have been written by the load
        // and cannot be left over.
        ed_.spin("cseFreiEKGTPDauer")->setValue(40);
        load(c.blob);
        EXPECT_EQ(rows().size(), c.steps) << c.what;
        EXPECT_EQ(ed_.spin("cseFreiEKGTPDauer")->value(), c.dauer) << c.what;
    }
    // A missing stream has to be accepted in both directions; the test passes if the calls return.
    ed_.LadeFreiesProfil(nullptr);
    ed_.SpeichereFreiesProfil(nullptr);
}

TEST_F(FreeProfileTest, ARecordGivesItsDefaultDurationToBlobsWithoutOne) {
    {
        Registry reg(RegRoot::LocalMachine);
        // The setting must be stored before the record is built, since the record takes its
        // default from there.
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\Trainingskenndaten"), true));
        reg.writeInteger(QStringLiteral("FreiEKGDauer"), 35);
    }
    TPatTrKDat rec(nullptr);
    ASSERT_EQ(rec.nFreiEKGDauerDefault, 35);
    // The editor now refers to a local record, so the link is taken back at the end of the test,
    // before the record goes away.
    ed_.SetPatTrKDat(&rec);
    // The record's 35 steps in wherever a blob gives no usable duration, including the negative
    // count, whose trailer of 20 is not reached. Only a blob with a readable marker keeps its own
    // 20.
    struct Case {
        const char* what;
        QByteArray blob;
        double dauer;
    } const cases[] = {
        {"no marker", blobOf(1, {1, 5, 5, 5, 0}, std::nullopt), 35},
        {"empty", QByteArray(), 35},
        {"negative count", blobOf(-3, {1, 5, 5, 5, 0}, 20), 35},
        {"marker", blobOf(1, {1, 5, 5, 5, 0}, 20), 20},
        {"older layout without marker", blobOf(2, {1, 10, 50, 60, 2, 10, 60, 60}, std::nullopt), 35},
    };
    for (const Case& c : cases) {
        ed_.spin("cseFreiEKGTPDauer")->setValue(40);
        load(c.blob);
        EXPECT_EQ(ed_.spin("cseFreiEKGTPDauer")->value(), c.dauer) << c.what;
        EXPECT_EQ(ed_.spin("cseLKTPDauer")->value(), c.dauer) << c.what;
    }
    // Stored again, the default becomes the blob's own trailer.
    load(blobOf(1, {1, 5, 5, 5, 1}, std::nullopt));
    // The stream starts empty here, so the trailer with 35 was written by the store and does not
    // come from an earlier blob.
    EXPECT_EQ(store().toHex().toStdString(), blobOf(1, {1, 5, 5, 5, 1}, 35).toHex().toStdString());
    ed_.SetPatTrKDat(nullptr);
}

TEST_F(FreeProfileTest, TrfFilesBothWays) {
    fill({{1, 30, 50, 120, 0}, {2, 0, 0, 0, 1}, {3, 30, 75, 120, 2}});
    const QString path = files_.filePath(QStringLiteral("a.TRF"));
    // Longer than the two lines written next, so anything left of it would show when the file is
    // read back.
    file("a.TRF", "old content that is longer than the new one ..........................................");
    ASSERT_TRUE(ed_.SpeichereTRF(path));
    // The empty step 2 is dropped and step 3 moves up to number 2. Each line ends with CR and LF,
    // the last one too.
    EXPECT_EQ(read(path), QByteArray("1,30,50,120,0\r\n2,30,75,120,2\r\n"));
    EXPECT_EQ(rows(), (Rows{{1, 30, 50, 120, 0}, {2, 30, 75, 120, 2}}));
    // The duration is not part of the file; the steps come back as they were.
    fill({});
    // The list was emptied first, so the steps compared next come from the file.
    ASSERT_TRUE(ed_.LadeTRF(path));
    EXPECT_EQ(rows(), (Rows{{1, 30, 50, 120, 0}, {2, 30, 75, 120, 2}}));

    // In "2,,3,4,1" the two commas are one separator, which leaves 2, 3, 4 and 1 as number, rise
    // time, load and duration. The kind is missing and becomes 1, and the only step is renumbered:
    // 1, 3, 4, 1, 1.
    struct Case {
        const char* what;
        QByteArray content;
        Rows steps;
    } const cases[] = {
        {"numbers 2 and 1", "2,10,80,60,1\r\n1,5,50,120,0\r\n", {{1, 5, 50, 120, 0}, {2, 10, 80, 60, 1}}},
        {"four numbers are a normal step", "1,10,80,60\n", {{1, 10, 80, 60, 1}}},
        {"blanks, blank lines, LF and CR",
         " 1 , 10,80 ,60, 0\n\n  \r2,1,1,1,2\r\n\r\n",
         {{1, 10, 80, 60, 0}, {2, 1, 1, 1, 2}}},
        {"negative load and kind 3 as written", "1,10,-80,60,3\r\n", {{1, 10, -80, 60, 3}}},
        {"equal numbers keep the file's order",
         "1,1,1,1,1\r\n1,2,2,2,1\r\n",
         {{1, 1, 1, 1, 1}, {2, 2, 2, 2, 1}}},
        {"all-zero steps dropped", "1,0,0,0,0\r\n2,3,3,3,1\r\n", {{1, 3, 3, 3, 1}}},
        // Runs of commas are one separator: an empty field vanishes and the numbers after it move up.
        {"two commas in a row", "2,,3,4,1\r\n", {{1, 3, 4, 1, 1}}},
        {"leading commas and runs", ",,1,,10,80,,,60,,0\r\n", {{1, 10, 80, 60, 0}}},
        {"further fields ignored", "1,10,80,60,0,7,Aufwärmen\r\n", {{1, 10, 80, 60, 0}}},
        {"a kind that is no number is a normal step", "1,10,80,60,Ruhe\r\n", {{1, 10, 80, 60, 1}}},
        {"spreadsheet: empty columns and an empty row",
         "1,10,80,60,0,,,\r\n,,,,,,,\r\n2,30,75,120,2,,,\r\n",
         {{1, 10, 80, 60, 0}, {2, 30, 75, 120, 2}}},
    };
    for (const Case& c : cases) {
        // Emptied before each file, so steps from the case before cannot make up for ones that
        // were not read.
        fill({});
        ASSERT_TRUE(ed_.LadeTRF(file("b.trf", c.content))) << c.what;
        EXPECT_EQ(rows(), c.steps) << c.what;
    }
    // Written back unchanged.
    ASSERT_TRUE(ed_.LadeTRF(file("c.trf", "1,10,-80,60,3\r\n")));
    // A negative load and a kind outside 0 to 2 are not corrected on either way, so an unusual
    // file survives loading and saving.
    ASSERT_TRUE(ed_.SpeichereTRF(path));
    EXPECT_EQ(read(path), QByteArray("1,10,-80,60,3\r\n"));
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FreeProfileTest, BadTrfFilesAreRefusedWholeNamingTheLine) {
    struct Case {
        const char* what;
        QByteArray content;
        int line;
        const char* field;
    } const cases[] = {
        {"a run of commas leaves too few", "1,2,3,4,1\r\n2,,3,4\r\n", 2, "Dauer (s)"},
        {"semicolons", "1;2;3;4;1\r\n", 1, "Nr."},
        {"too few", "1,2,3,4,1\r\n\r\n3,4,5\r\n", 3, "Dauer (s)"},
        {"blank field", "1, ,3,4,1\r\n", 1, "Anstiegszeit (s)"},
        {"letters", "1,2,3,4,1\r\n2,3,x4,5,1\r\n", 2, "Last (W)"},
        {"beyond 32 bits", "1,2,3,4294967296,1\r\n", 1, "Dauer (s)"},
        {"binary", QByteArray("\x01\x00\xff\xfe,\x00\x00", 7), 1, "Nr."},
    };
    const Rows before{{1, 30, 50, 120, 0}};
    for (const Case& c : cases) {
        // The same step is put back for each case. Some files begin with a good line, and the list
        // must still be unchanged, so nothing may be taken over before the whole file has been
        // read.
        fill(before);
        messages_.texts.clear();
        const QString path = file("bad.TRF", c.content);
        EXPECT_FALSE(ed_.LadeTRF(path)) << c.what;
        EXPECT_EQ(rows(), before) << c.what;
        // Exactly one box for each file, however many lines are bad. As an assertion it also
        // guards the access to the first text below.
        ASSERT_EQ(messages_.texts.size(), 1) << c.what;
        EXPECT_TRUE(messages_.texts[0].contains(path)) << c.what;
        EXPECT_TRUE(messages_.texts[0].contains(QStringLiteral("Zeile %1 ").arg(c.line)))
            << c.what << ": " << messages_.texts[0].toStdString();
        EXPECT_TRUE(messages_.texts[0].contains(QStringLiteral("Feld \"%1\"").arg(QLatin1String(c.field))))
            << c.what << ": " << messages_.texts[0].toStdString();
        EXPECT_EQ(messages_.captions[0], QStringLiteral("Fehler"));
    }
    // A missing file and an unwritable target.
    messages_.texts.clear();
    // A file that cannot be opened and a folder that does not exist are each reported once, which
    // makes two texts in all.
    EXPECT_FALSE(ed_.LadeTRF(files_.filePath(QStringLiteral("none.TRF"))));
    EXPECT_EQ(rows(), before);
    EXPECT_FALSE(ed_.SpeichereTRF(files_.filePath(QStringLiteral("no/such/folder/x.TRF"))));
    ASSERT_EQ(messages_.texts.size(), 2);
    EXPECT_TRUE(messages_.texts[1].contains(QStringLiteral("x.TRF")));
}

TEST_F(FreeProfileTest, FileDialogAndItsFolder) {
    const char* key = "\\Software\\Orvelle\\Extdb\\LP\\TRBFFrei";
    // First use: "LP" below the data folder, created and stored; a cancel writes it back.
    answer_.clear();
    // 6 asks for a file to load and 7 for one to save. The cancelled dialog gives an empty name.
    EXPECT_EQ(ed_.TRFDateiWaehlen(6), QString());
    const QString lp = QDir(data_.path()).filePath(QStringLiteral("LP"));
    EXPECT_TRUE(QDir(lp).exists());
    // The first folder is stored without a slash at the end, while the folder of a chosen file is
    // stored with one.
    EXPECT_EQ(setting(key), lp);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_FALSE(requests_[0].save);
    EXPECT_EQ(requests_[0].folder, lp);
    EXPECT_EQ(requests_[0].title, QStringLiteral("Freies Trainingsprofil laden"));
    EXPECT_EQ(requests_[0].filter, QStringLiteral("Freies Trainingsprofil (*.TRF *.trf);;Alle Dateien (*)"));
    EXPECT_EQ(requests_[0].defaultSuffix, QStringLiteral("TRF"));

    // A chosen file: its folder with "/" is stored; a name without suffix gets ".TRF".
    answer_ = files_.filePath(QStringLiteral("profil"));
    // The suffix is added to the returned name, not by the dialog, whose answer had none.
    EXPECT_EQ(ed_.TRFDateiWaehlen(7), files_.filePath(QStringLiteral("profil.TRF")));
    EXPECT_TRUE(requests_[1].save);
    EXPECT_EQ(requests_[1].title, QStringLiteral("Freies Trainingsprofil speichern"));
    EXPECT_EQ(setting(key), files_.path() + QLatin1Char('/'));
    answer_.clear();
    ed_.TRFDateiWaehlen(6);
    // The next dialog opens in the folder of the last chosen file even though that one was for
    // saving; loading and saving share one setting. The cancel leaves it as it was.
    EXPECT_EQ(requests_[2].folder, files_.path() + QLatin1Char('/'));
    EXPECT_EQ(setting(key), files_.path() + QLatin1Char('/'));

    // The actions: export replaces an existing file without a question, import reads it back.
    fill({{1, 30, 50, 120, 0}});
    // Two steps stand in the file before the export and only one may be left after it.
    file("profil.TRF", "9,9,9,9,1\r\n9,9,9,9,1\r\n");
    answer_ = files_.filePath(QStringLiteral("profil.TRF"));
    ed_.acTRBFFreiExportExecute();
    EXPECT_EQ(read(answer_), QByteArray("1,30,50,120,0\r\n"));
    fill({});
    ed_.acTRBFFreiImportExecute();
    // The list was emptied, so this step was read back from the file the export wrote.
    EXPECT_EQ(rows(), (Rows{{1, 30, 50, 120, 0}}));
    answer_.clear();
    ed_.acTRBFFreiImportExecute();
    // With the dialog cancelled, the import must end before it touches the list.
    EXPECT_EQ(rows(), (Rows{{1, 30, 50, 120, 0}}));
    EXPECT_TRUE(messages_.texts.isEmpty());
}

// ---- The load-profile frame's free lists as "*.FRF", "*.LBD" and "*.EBD" files.

class LastProfileFilesTest : public FreeProfileTest {
protected:
    // Does the same as rows(), but takes the list as an argument, because the frame has three of
    // them.
    static Rows rowsOf(TFreeList& l) {
        Rows r;
        for (int i = 0; i < l.RowCount(); ++i)
            r.push_back(l.At(i));
        return r;
    }
    static void fillList(TFreeList& l, const Rows& r) {
        l.Clear();
        for (const auto& row : r)
            l.Append(row);
        l.SetCurrent(0);
    }
    // Built after the members of the base fixture and destroyed before them, so the settings
    // folder is there for its whole life.
    TfrLastprofil frame_;
};

TEST_F(LastProfileFilesTest, ExportAndImportOfEachList) {
    TFreeList& fr = frame_.FRFreiLast();
    // Steps of this list have four values and no kind.
    fillList(fr, {{1, 30, 50, 120}, {2, 30, 75, 120}});
    const QString frf = files_.filePath(QStringLiteral("stufen.FRF"));
    file("stufen.FRF", "an existing file is replaced without a question, whatever it held before\r\n");
    ASSERT_TRUE(frame_.ExportiereFRFrei(frf));
    EXPECT_EQ(read(frf), QByteArray("1,30,50,120\r\n2,30,75,120\r\n"));

    // The step with only zeros is dropped, and the one numbered 7 becomes step 1.
    ASSERT_TRUE(frame_.ImportiereFRFrei(file("a.FRF", "3,0,0,0\r\n7,10,100,60\r\n")));
    EXPECT_EQ(rowsOf(fr), (Rows{{1, 10, 100, 60}}));
    // A negative load is taken as written and exported back unchanged; a blank last line is fine.
    ASSERT_TRUE(frame_.ImportiereFRFrei(file("b.frf", "1, 10, -100, 60\r\n  \r\n")));
    EXPECT_EQ(rowsOf(fr), (Rows{{1, 10, -100, 60}}));
    ASSERT_TRUE(frame_.ExportiereFRFrei(frf));
    EXPECT_EQ(read(frf), QByteArray("1,10,-100,60\r\n"));

    // Time points: numbered by time, negative and repeated times dropped.
    for (auto [list, name] : {std::pair{&frame_.FreiLBD(), "z.LBD"}, {&frame_.FreiEBD(), "z.EBD"}}) {
        // The times are 12, 4, 12 and -5. The second 12 and the negative one go, the others are
        // sorted, and so 4 gets number 1 and 12 number 2.
        const QString path = file(name, "1,12\r\n2,4\r\n3,12\r\n4,-5\r\n");
        // The two lists share the test data but have their own import and export calls, which are
        // picked by comparing addresses.
        ASSERT_TRUE(list == &frame_.FreiLBD() ? frame_.ImportiereLBDFrei(path)
                                              : frame_.ImportiereEBDFrei(path));
        EXPECT_EQ(rowsOf(*list), (Rows{{1, 4}, {2, 12}})) << name;
        ASSERT_TRUE(list == &frame_.FreiLBD() ? frame_.ExportiereLBDFrei(path)
                                              : frame_.ExportiereEBDFrei(path));
        EXPECT_EQ(read(path), QByteArray("1,4\r\n2,12\r\n")) << name;
    }
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LastProfileFilesTest, CommaRunsFurtherFieldsAndSpreadsheetFilesAreRead) {
    // The flag chooses the list and with it how many values a line needs: four for a load step,
    // two for a time point. What follows them is ignored, so the text in "1,5,Belastung," does no
    // harm, and a line of commas alone counts as empty.
    struct Case {
        const char* what;
        QByteArray content;
        bool stages;
        Rows rows;
    } const cases[] = {
        {"a run of commas is one separator", "1,,,30,50,,120\r\n", true, {{1, 30, 50, 120}}},
        {"leading commas skipped, CR line ends",
         ",,1,30,50,120\r,2,30,75,120\r",
         true,
         {{1, 30, 50, 120}, {2, 30, 75, 120}}},
        {"further fields ignored", "1,30,50,120,9,Aufwärmen\n", true, {{1, 30, 50, 120}}},
        {"empty line skipped",
         "1,30,50,120\r\n\r\n2,30,75,120\r\n",
         true,
         {{1, 30, 50, 120}, {2, 30, 75, 120}}},
        {"spreadsheet: trailing empty columns and an empty row",
         "1,30,50,120,,,\r\n,,,,,,\r\n2,30,75,120,,,\r\n",
         true,
         {{1, 30, 50, 120}, {2, 30, 75, 120}}},
        {"spreadsheet: time points with extra columns",
         "1,5,Belastung,\n2,10,,Stufe 2\n",
         false,
         {{1, 5}, {2, 10}}},
        {"time points: empty line and a run of commas", "1,,5\r\n\r\n2,10,3\r\n", false, {{1, 5}, {2, 10}}},
    };
    for (const Case& c : cases) {
        // Both lists are emptied, so the rows compared below come from this case's file.
        fillList(frame_.FRFreiLast(), {});
        fillList(frame_.FreiLBD(), {});
        // The suffix is none of the three known ones; the import goes by the content and not by
        // the name.
        const QString path = file("tabelle.csv", c.content);
        ASSERT_TRUE(c.stages ? frame_.ImportiereFRFrei(path) : frame_.ImportiereLBDFrei(path)) << c.what;
        EXPECT_EQ(rowsOf(c.stages ? frame_.FRFreiLast() : frame_.FreiLBD()), c.rows) << c.what;
    }
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LastProfileFilesTest, BadFilesLeaveTheListAsItWas) {
    // In "1,30,,120" the two commas count as one, so only three values are left and the duration
    // is missing. 2147483648 is one more than a signed 32-bit number can hold. The binary text is
    // split after its first byte because the E would otherwise be read as part of the hex escape,
    // and its length is given because of the zero bytes.
    struct Case {
        const char* what;
        QByteArray content;
        bool stages;
        int line;
        const char* field;
    } const cases[] = {
        {"empty field", "1,30,,120\r\n", true, 1, "Dauer (s)"},
        {"semicolons", "1;4\r\n", false, 1, "Nr."},
        {"too few", "1,30,50,120\r\n2,30,50\r\n", true, 2, "Dauer (s)"},
        {"letters", "1,4\r\n2,fuenf\r\n", false, 2, "Zeit seit Beginn der Untersuchung (min)"},
        {"beyond 32 bits", "1,30,50,2147483648\r\n", true, 1, "Dauer (s)"},
        {"binary",
         QByteArray("\x7f"
                    "ELF\x02\x01\x00\x00,\x00",
                    10),
         false, 1, "Nr."},
    };
    const Rows stufen{{1, 30, 50, 120}};
    const Rows punkte{{1, 3}, {2, 6}};
    for (const Case& c : cases) {
        fillList(frame_.FRFreiLast(), stufen);
        // Both lists get known content, since a failed import may change neither its own list nor
        // the other one.
        fillList(frame_.FreiLBD(), punkte);
        messages_.texts.clear();
        const QString path = file("bad.txt", c.content);
        EXPECT_FALSE(c.stages ? frame_.ImportiereFRFrei(path) : frame_.ImportiereLBDFrei(path)) << c.what;
        EXPECT_EQ(rowsOf(frame_.FRFreiLast()), stufen) << c.what;
        EXPECT_EQ(rowsOf(frame_.FreiLBD()), punkte) << c.what;
        ASSERT_EQ(messages_.texts.size(), 1) << c.what;
        EXPECT_TRUE(messages_.texts[0].contains(path)) << c.what;
        EXPECT_TRUE(messages_.texts[0].contains(QStringLiteral("Zeile %1 ").arg(c.line))) << c.what;
        EXPECT_TRUE(messages_.texts[0].contains(QStringLiteral("Feld \"%1\"").arg(QLatin1String(c.field))))
            << c.what << ": " << messages_.texts[0].toStdString();
    }
    messages_.texts.clear();
    EXPECT_FALSE(frame_.ImportiereEBDFrei(files_.filePath(QStringLiteral("fehlt.EBD"))));
    // The target is a folder, which cannot be opened as a file for writing, so the export has to
    // fail with a message.
    EXPECT_FALSE(frame_.ExportiereFRFrei(files_.path()));
    ASSERT_EQ(messages_.texts.size(), 2);
    EXPECT_EQ(messages_.captions[1], QStringLiteral("Fehler"));
}

TEST_F(LastProfileFilesTest, DialogsRememberTheirFolderPerKind) {
    // Arguments run in pairs, the even one to load and the odd one to save, and both of a pair
    // share one stored folder. The order of the cases matters, because each saving case relies on
    // what the loading case before it left.
    struct Case {
        int argument;
        const char* key;
        const char* title;
        const char* filter;
        bool save;
    } const cases[] = {
        {0, "\\Software\\Orvelle\\Extdb\\LP\\FRFrei", "Lastprofil laden",
         "Freie Fahrradlastprofile (*.FRF *.frf);;Alle Dateien (*)", false},
        {1, "\\Software\\Orvelle\\Extdb\\LP\\FRFrei", "Lastprofil speichern",
         "Freie Fahrradlastprofile (*.FRF *.frf);;Alle Dateien (*)", true},
        {2, "\\Software\\Orvelle\\Extdb\\LP\\LBDFrei", "Blutdruckmessprofil (Belastung) laden",
         "Freie Blutdruckprofile (Belastung) (*.LBD *.lbd);;Alle Dateien (*)", false},
        {3, "\\Software\\Orvelle\\Extdb\\LP\\LBDFrei", "Blutdruckmessprofil (Belastung) speichern",
         "Freie Blutdruckprofile (Belastung) (*.LBD *.lbd);;Alle Dateien (*)", true},
        {4, "\\Software\\Orvelle\\Extdb\\LP\\EBDFrei", "Blutdruckmessprofil (Erholung) laden",
         "Freie Blutdruckprofile (Erholung) (*.EBD *.ebd);;Alle Dateien (*)", false},
        {5, "\\Software\\Orvelle\\Extdb\\LP\\EBDFrei", "Blutdruckmessprofil (Erholung) speichern",
         "Freie Blutdruckprofile (Erholung) (*.EBD *.ebd);;Alle Dateien (*)", true},
    };
    const QString lp = QDir(data_.path()).filePath(QStringLiteral("LP"));
    for (const Case& c : cases) {
        // Cleared for each case, so the first request below is the one this case made.
        requests_.clear();
        answer_.clear();
        EXPECT_EQ(frame_.DateiAuswaehlen(c.argument), QString());
        ASSERT_EQ(requests_.size(), 1u);
        EXPECT_EQ(requests_[0].title, QLatin1String(c.title));
        EXPECT_EQ(requests_[0].filter, QLatin1String(c.filter));
        EXPECT_EQ(requests_[0].save, c.save);
        // Cancelled: the folder (the first use's "LP", or the one chosen before) is written back.
        const QString before = c.argument % 2 == 0 ? lp : files_.path() + QLatin1Char('/');
        // Argument 2 is the first use of its key and gets the LP folder, although 0 and 1 have
        // already chosen another one under theirs. Argument 3 then finds the folder that 2 chose.
        EXPECT_EQ(requests_[0].folder, before) << c.argument;
        EXPECT_EQ(setting(c.key), before) << c.argument;
        answer_ = files_.filePath(QStringLiteral("liste"));
        const char* const ext[] = {"FRF", "LBD", "EBD"};
        // Dividing the argument by 2 gives the kind: 0 and 1 are FRF, 2 and 3 LBD, 4 and 5 EBD.
        // The answer has no suffix, so the one returned was added for the kind.
        EXPECT_EQ(frame_.DateiAuswaehlen(c.argument),
                  files_.filePath(QStringLiteral("liste.") + QLatin1String(ext[c.argument / 2])));
        EXPECT_EQ(setting(c.key), files_.path() + QLatin1Char('/'));
    }
    EXPECT_TRUE(QDir(lp).exists());

    // The actions run the dialog and then the file work; the menus carry them with their hints.
    fillList(frame_.FRFreiLast(), {{1, 30, 50, 120}});
    // The name already has its suffix, so the same answer serves the export and then the import.
    answer_ = files_.filePath(QStringLiteral("menu.FRF"));
    frame_.findChild<QAction*>(QStringLiteral("acExportFRFreiLast"))->trigger();
    EXPECT_EQ(read(answer_), QByteArray("1,30,50,120\r\n"));
    fillList(frame_.FRFreiLast(), {});
    frame_.findChild<QAction*>(QStringLiteral("acImportFRFreiLast"))->trigger();
    // The list was emptied in between, so the step has made the way through the file.
    EXPECT_EQ(rowsOf(frame_.FRFreiLast()), (Rows{{1, 30, 50, 120}}));
    EXPECT_EQ(frame_.findChild<QAction*>(QStringLiteral("acImportLBDFrei"))->toolTip(),
              QStringLiteral("Freies Blutdruckprofil (Belastung) aus Datei laden"));
    EXPECT_TRUE(messages_.texts.isEmpty());
}

TEST_F(LastProfileFilesTest, MenuItemsShowAndRunTheirActions) {
    // Menu entry and action are two separate objects with different names, so the entry has to
    // take over the action's texts and state and pass its own trigger on.
    struct Item {
        const char* menu;
        const char* item;
        const char* action;
    } const items[] = {
        {"pmFRLPFrei", "Import1", "acImportFRFreiLast"}, {"pmFRLPFrei", "Export1", "acExportFRFreiLast"},
        {"pmFreiLBD", "Import2", "acImportLBDFrei"},     {"pmFreiLBD", "Export2", "acExportLBDFrei"},
        {"pmFreiEBD", "Import3", "acImportEBDFrei"},     {"pmFreiEBD", "Export3", "acExportEBDFrei"},
    };
    for (const Item& i : items) {
        auto* item = frame_.findChild<QAction*>(QLatin1String(i.item));
        auto* action = frame_.findChild<QAction*>(QLatin1String(i.action));
        ASSERT_TRUE(item && action) << i.item;
        ASSERT_NE(item, action);
        ASSERT_TRUE(item->parent());
        EXPECT_EQ(item->parent()->objectName(), QLatin1String(i.menu));
        EXPECT_EQ(item->text(), action->text()) << i.item;
        EXPECT_EQ(item->toolTip(), action->toolTip()) << i.item;
        EXPECT_EQ(item->statusTip(), action->statusTip()) << i.item;
        // Enabled as the action, whatever the display rules decide.
        action->setEnabled(false);
        EXPECT_FALSE(item->isEnabled()) << i.item;
        // Also leaves the action enabled, which the entries triggered further down depend on.
        action->setEnabled(true);
        EXPECT_TRUE(item->isEnabled()) << i.item;
    }
    auto item = [this](const char* name) { return frame_.findChild<QAction*>(QLatin1String(name)); };

    // Choosing an entry runs its action: the dialog, then the file work.
    fillList(frame_.FRFreiLast(), {{1, 30, 50, 120}});
    answer_ = files_.filePath(QStringLiteral("eintrag.FRF"));
    // The trigger returns after the file is written, so the content can be read at once.
    item("Export1")->trigger();
    EXPECT_EQ(read(answer_), QByteArray("1,30,50,120\r\n"));
    fillList(frame_.FRFreiLast(), {});
    item("Import1")->trigger();
    EXPECT_EQ(rowsOf(frame_.FRFreiLast()), (Rows{{1, 30, 50, 120}}));

    // The file is written first and its path then serves as the dialog's answer.
    answer_ = file("p.LBD", "1,5\r\n2,10\r\n");
    item("Import2")->trigger();
    EXPECT_EQ(rowsOf(frame_.FreiLBD()), (Rows{{1, 5}, {2, 10}}));
    answer_ = file("p.EBD", "1,3\r\n");
    item("Import3")->trigger();
    EXPECT_EQ(rowsOf(frame_.FreiEBD()), (Rows{{1, 3}}));
    // The import of recovery times must leave the load times alone; both lists have the same form,
    // so a mix-up would otherwise go unnoticed.
    EXPECT_EQ(rowsOf(frame_.FreiLBD()), (Rows{{1, 5}, {2, 10}}));
    // A new name, so the content read back was written by the export and is not the file imported
    // above.
    answer_ = files_.filePath(QStringLiteral("q.LBD"));
    item("Export2")->trigger();
    EXPECT_EQ(read(answer_), QByteArray("1,5\r\n2,10\r\n"));
    answer_ = files_.filePath(QStringLiteral("q.EBD"));
    item("Export3")->trigger();
    EXPECT_EQ(read(answer_), QByteArray("1,3\r\n"));

    // A disabled action's entry runs nothing, not even the dialog.
    item("acImportFRFreiLast")->setEnabled(false);
    requests_.clear();
    // The file is valid and differs from the list, so an import that ran after all would change
    // the rows checked below.
    answer_ = file("r.FRF", "1,1,1,1\r\n");
    item("Import1")->trigger();
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(rowsOf(frame_.FRFreiLast()), (Rows{{1, 30, 50, 120}}));
    EXPECT_TRUE(messages_.texts.isEmpty()) << messages_.texts.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace orv::freeprofiletest
