/*
 * Builds the dialog in which the parameters of a training programme are edited, with a page per
 * programme, and keeps values shared by several pages equal. The constructor builds the widgets,
 * indexes them by object name and then connects the handlers, which find their fields through the
 * name tables at the top. A change reaches SeitenAbgleich, directly or by way of speedChanged, and
 * is copied through gruppen_, while two flags stop the echo. The free profile lives in
 * rxmdFreiLast_, shared by the grid, the three edits, the stream and the text file. Closing passes
 * FormCloseQuery and yields the modal result.
 */
#include "ui/training/edfPatTrKDatNeu.h"

#include "controls/CategoryButtons.h"
#include "controls/JvSpinEdit.h"
#include "controls/SuperButtonKomp.h"
#include "platform/BinaryStream.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "training/edcpattrkdat.h"
#include "ui/training/edfmHFCalc.h"
#include "ui/training/edfmPTKSimple.h"
#include "ui/training/edfrLP.h"
#include "ui/training/ProfileFiles.h"
#include "controls/ExtDBNavigator.h"
#include "controls/extdbgrid.h"
#include "ui/training/PassWord.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QFileDevice>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QtEndian>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>

namespace orv {

namespace {

constexpr int kStrFehler = 15101;

// The pick list of the free profile's "Art" column: "0", "1", "2".
class ArtPickList : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The view hands in the parent, which owns the editor. The entries are the kind values
    // themselves, so no mapping between text and number is needed.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("cbxArtPickList"));
        box->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
        return box;
    }
    // On a list without free input, setCurrentText selects the matching entry. A stored kind
    // outside 0 to 2 matches none and leaves the first entry, "0", selected.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    // The text, for instance "2", goes to the model's edit role. Whether that kind is allowed for
    // the step is decided later, when the post runs FreiStufenArtPruefen.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }
};
// Modal results: the buttons hand them to close, done ends the dialog with them and ShowModal
// returns them. kResultOk equals QDialog::Accepted, but kResultSave has no counterpart in QDialog,
// so a test against Accepted alone misses a save.
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;
constexpr int kResultSave = 8;
const QString kKeyEinstellungen = QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen");

// Indexed by Seite, so the order must be that of the enumeration. The abbreviations are parts of
// object names: changing one changes both the names that build gives and those the patterns below
// look up.
const char* const kAbk[TfmPatTrKDatNeu::nSeiten] = {"PSS", "PI",    "PRI",  "LK",   "LI",     "LRI",
                                                    "LB",  "LBPSS", "FRLP", "STKG", "FreiEKG"};

// The limits of the page fields: maximum, minimum, step. Members of one value group share theirs; a
// field not listed has no limits.
struct Limit {
    const char* pattern; // "%" stands for each page abbreviation in pages
    // An empty list means that the pattern is already a full object name, as with "cseLKTPLast".
    std::initializer_list<TfmPatTrKDatNeu::Seite> pages;
    double min;
    double max;
    double step;
};
using S = TfmPatTrKDatNeu;
// Copies of an initializer_list share the elements of the first one instead of copying them, so
// these two lists have to stay at namespace scope, above the tables that use them.
const std::initializer_list<S::Seite> kPulsLast = {S::PSS, S::PI, S::PRI, S::LK, S::LI, S::LRI};
const std::initializer_list<S::Seite> kZehn = {S::PSS, S::PI, S::PRI,   S::LK,   S::LI,
                                               S::LRI, S::LB, S::LBPSS, S::FRLP, S::STKG};

// makeSpin walks the whole table and applies every matching row, so a name matched twice would end
// with the later limits. The members of a value group need the same range here: SeitenAbgleich
// copies with setValue, which clamps, and a narrower target would show another number than its
// source.
const Limit kLimits[] = {
    {"cse%AP1Last", kPulsLast, 0, 900, 1},
    {"cse%AP2LastAnstieg", kPulsLast, 1, 100, 1},
    {"cse%TPDauer",
     {S::PSS, S::PI, S::PRI, S::LK, S::LI, S::LRI, S::LB, S::LBPSS, S::STKG, S::FreiEKG},
     0,
     990,
     1},
    {"cse%TPHF", {S::PSS, S::PI, S::PRI}, 0, 300, 1},
    {"cseLKLBHF", {}, 0, 300, 1},
    {"cseLILBHF", {}, 0, 300, 1},
    {"cseLKLBHFLB", {}, 0, 300, 1},
    {"cseSTKGGBHF", {}, 0, 300, 1},
    {"cse%TPRampe", kPulsLast, 0, 100, 1},
    {"cse%TPIntervall1", {S::PI, S::PRI, S::LI, S::LRI}, 1, 300, 1},
    {"cse%TPIntervall2", {S::PI, S::LI}, 1, 300, 1},
    {"cse%TPLastAnstieg", {S::PRI, S::LRI}, 0, 100, 1},
    {"cseLKTPLast", {}, 0, 900, 1},
    {"cse%TPLastOben", {S::LI, S::LRI}, 0, 900, 1},
    {"cse%LGLast", {S::PSS, S::PI, S::PRI}, 0, 900, 1},
    {"cse%BD", kZehn, 0, 60, 1},
    {"cse%AGHF", kZehn, 0, 300, 1},
    {"cse%AGSys", kZehn, 0, 300, 1},
    {"cse%AGDia", kZehn, 0, 300, 1},
    {"fse%IDE", kZehn, 1, 10000, 0.1},
    {"cseLBPSSHFMin", {}, 0, 300, 1},
    {"cseLBPSSHFMax", {}, 0, 300, 1},
};
const char* const kMs[] = {"fseA1Vms",      "fseA2dVms",      "fseTPVms",
                           "fseLBPSSA1Vms", "fseLBPSSA2dVms", "fseLBPSSMaxVms"};
// 10 m/s is 36 km/h, so the upper limits of the two speed lists describe the same speed, and a
// conversion in speedChanged does not run into the clamp of the partner field.
const char* const kKmh[] = {"fseA1Vkmh",      "fseA2dVkmh",      "fseTPVkmh",
                            "fseLBPSSA1Vkmh", "fseLBPSSA2dVkmh", "fseLBPSSMaxVkmh"};
const char* const kSteigung[] = {"fseA1M", "fseA2dM", "fseTPM", "fseLBPSSA1M", "fseLBPSSA2dM"};

// Each "%" in the pattern is replaced: "cse%BD" becomes "cseLBBD" for the constant treadmill page
// and "cseLBPSSBD" for the pulse-controlled one.
QByteArray expand(const char* pattern, S::Seite seite) {
    return QByteArray(pattern).replace('%', kAbk[seite]);
}

// The value groups: the same value on several pages.
struct Gruppe {
    const char* pattern;
    std::initializer_list<S::Seite> pages;
};
// Each row becomes one entry of gruppen_ in connectHandlers. A page may stand in a row once at
// most, because SeitenAbgleich takes one source per page and group. The free load profile is
// absent from the duration row, as its page has no such field.
const Gruppe kGruppen[] = {
    {"fse%IDE", kZehn},
    {"cse%AP1Last", kPulsLast},
    {"cse%AP2LastAnstieg", kPulsLast},
    {"cse%TPDauer", {S::PSS, S::PI, S::PRI, S::LK, S::LI, S::LRI, S::LB, S::LBPSS, S::STKG, S::FreiEKG}},
    {"cse%TPRampe", kPulsLast},
    {"cse%LGLast", {S::PSS, S::PI, S::PRI}},
    {"cse%TPIntervall1", {S::PI, S::PRI, S::LI, S::LRI}},
    {"cse%TPIntervall2", {S::PI, S::LI}},
    {"cse%TPLastAnstieg", {S::PRI, S::LRI}},
    {"cse%AGHF", kZehn},
    {"cse%AGSys", kZehn},
    {"cse%AGDia", kZehn},
    {"cse%BD", kZehn},
};
// Groups whose members are named apart.
struct Mitglied {
    S::Seite seite;
    const char* feld;
};
// The training heart rate of the pulse pages is the same value as the heart rate at which the
// load, treadmill and stair pages reduce: 130 entered in csePSSTPHF appears in cseLKLBHF too.
// Pages without such a single field are left out. cseLKLBHFLB belongs to the treadmill page, in
// spite of the LK in its name.
const std::initializer_list<Mitglied> kHFGrenze = {
    {S::PSS, "csePSSTPHF"}, {S::PI, "csePITPHF"},   {S::PRI, "csePRITPHF"},  {S::LK, "cseLKLBHF"},
    {S::LI, "cseLILBHF"},   {S::LB, "cseLKLBHFLB"}, {S::STKG, "cseSTKGGBHF"}};
const std::initializer_list<Mitglied> kTrainingslast = {
    {S::LK, "cseLKTPLast"}, {S::LI, "cseLITPLastOben"}, {S::LRI, "cseLRITPLastOben"}};
// Only warm-up values are paired. fseTPVms and fseLBPSSMaxVms have no partner here, so the
// training speed of the constant programme and the top speed of the pulse-controlled one stay
// independent of each other.
const char* const kLaufbandPaare[][2] = {
    {"fseA1Vms", "fseLBPSSA1Vms"},   {"fseA1Vkmh", "fseLBPSSA1Vkmh"},   {"fseA1M", "fseLBPSSA1M"},
    {"fseA2dVms", "fseLBPSSA2dVms"}, {"fseA2dVkmh", "fseLBPSSA2dVkmh"}, {"fseA2dM", "fseLBPSSA2dM"},
};

// The fields of the treadmill, free-profile and stair pages whose change runs their page's handler (on
// the pulse and load pages every spin edit does).
struct SeitenFelder {
    S::Seite seite;
    std::initializer_list<const char*> felder;
};
// The speed fields are left out because speedChanged calls SeitenAbgleich itself, after the
// conversion. Listed here as well, they would start a copy to the other page while the partner
// field on their own page still held the old speed.
const SeitenFelder kSeitenFelder[] = {
    {S::LB,
     {"cseLBTPDauer", "cseLBBD", "cseLBAGHF", "cseLBAGSys", "cseLBAGDia", "cseLKLBHFLB", "fseA1M", "fseA2dM",
      "fseLBIDE"}},
    {S::LBPSS,
     {"cseLBPSSTPDauer", "cseLBPSSBD", "cseLBPSSAGHF", "cseLBPSSAGSys", "cseLBPSSAGDia", "cseLBPSSHFMin",
      "cseLBPSSHFMax", "fseLBPSSA1M", "fseLBPSSA2dM", "fseLBPSSIDE"}},
    {S::FRLP, {"fseFRLPIDE", "cseFRLPBD", "cseFRLPAGHF", "cseFRLPAGSys", "cseFRLPAGDia"}},
    {S::STKG,
     {"fseSTKGIDE", "cseSTKGTPRelGRed", "cseSTKGTPDauer", "fseSTKGTPGang", "cseSTKGGBHF", "cseSTKGAGHF",
      "cseSTKGAGSys", "cseSTKGAGDia", "cseSTKGBD"}},
};

// The six speed pairs (m/s, km/h) and the page whose handler runs after a conversion.
struct Geschwindigkeit {
    const char* ms;
    const char* kmh;
    S::Seite seite;
};
// connectHandlers makes two connections per row, one for each direction. A new pair of speed
// fields needs a row here, and rows in kLaufbandPaare as well if both treadmill pages are to share
// it.
const Geschwindigkeit kGeschwindigkeiten[] = {
    {"fseA1Vms", "fseA1Vkmh", S::LB},
    {"fseA2dVms", "fseA2dVkmh", S::LB},
    {"fseTPVms", "fseTPVkmh", S::LB},
    {"fseLBPSSA1Vms", "fseLBPSSA1Vkmh", S::LBPSS},
    {"fseLBPSSA2dVms", "fseLBPSSA2dVkmh", S::LBPSS},
    {"fseLBPSSMaxVms", "fseLBPSSMaxVkmh", S::LBPSS},
};

// The programme pages in the order of the category bar.
const char* const kBarPages[5][4] = {
    {"tsPulsSteadyState", "tsPulsImpuls", "tsPulsRampeIntervall", nullptr},
    {"tsLastKonstant", "tsLastImpuls", "tsLastRampeIntervall", "tsLastFrei"},
    {"tsLaufband", "tsLBPSS", nullptr, nullptr},
    {"tsStairKonstant", nullptr, nullptr, nullptr},
    {"tsFreiEKG", nullptr, nullptr, nullptr},
};

const QColor kPatTrKDatNeuDark(51, 51, 51);

// A picture of our own for a page: a round badge in the category's colour with the page's sign.
QPixmap seitenBild(const QColor& colour, const QString& sign) {
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(QPen(Qt::white, 2));
    // The margin of 2 pixels keeps the outline, which is 2 pixels wide, inside the pixmap.
    p.drawEllipse(QRect(2, 2, 44, 44));
    QFont f = p.font();
    f.setBold(true);
    // Signs of more than two letters, such as "LBPSS", get the smaller type, as the size of the
    // badge is fixed.
    f.setPixelSize(sign.size() > 2 ? 12 : 16);
    p.setFont(f);
    p.drawText(QRect(2, 2, 44, 44), Qt::AlignCenter, sign);
    return pm;
}

// Gives up to 15 significant digits without trailing zeros and with a decimal comma, whatever the
// system's locale: 4500 becomes "4500" and 1350.5 becomes "1350,5". QString::number itself writes
// a point.
QString generalText(double value) {
    return QString::number(value, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

// The order of the steps matters: build creates and names the widgets, the loop indexes the names,
// and connectHandlers looks them up through spin. The two guards are set last, so that the pages
// and units start to follow each other once the dialog is complete.
TfmPatTrKDatNeu::TfmPatTrKDatNeu(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmPatTrKDatNeu"));
    setWindowTitle(QStringLiteral("Trainingskenndaten"));
    build();
    for (QObject* o : findChildren<QObject*>()) {
        if (o->objectName().isEmpty())
            continue;
        // The embedded frame's controls are the frame's: the editor's own names come first.
        bool inFrame = false;
        // The whole chain of parents is walked, since a control of the frame can sit several
        // levels below it.
        for (QObject* p = o->parent(); p; p = p->parent())
            if (p == frLastprofil_)
                inFrame = true;
        // The first object found under a name keeps it; a later one with the same name cannot be
        // reached through Control or spin.
        if (!inFrame && !byName_.contains(o->objectName()))
            byName_.insert(o->objectName(), o);
    }
    // Set before the handlers are connected, so the 2 minutes stay on this page. Later on, the
    // same assignment would spread to the blood-pressure interval of the nine other pages in the
    // group.
    spin("cseLBPSSBD")->setValue(2);
    connectHandlers();
    // FormCreate: limits and steps are set while building; the free profile sorts itself; the frame
    // hides its general tab; then the guards go on.
    frLastprofil_->SetbAllgemeinSichtbar(false);
    bEinheitenAbgleich = true;
    bSeitenAbgleich = true;
}

TfmPatTrKDatNeu::~TfmPatTrKDatNeu() = default;

// Gives null for an unknown name. The index is filled in the constructor, so a widget renamed or
// created after that is not found under its new name.
QObject* TfmPatTrKDatNeu::Control(const QString& objectName) const {
    return byName_.value(objectName);
}

LastProfilFrame* TfmPatTrKDatNeu::frLastprofil() {
    return frLastprofil_;
}

// Null when the name is unknown or belongs to another kind of widget. The callers in this class
// use the result without a test, which holds as long as the names in the tables and in build
// agree. A misspelt member of a value group trips the assertion in connectHandlers in a debug
// build.
TJvSpinEdit* TfmPatTrKDatNeu::spin(const char* name) const {
    return qobject_cast<TJvSpinEdit*>(byName_.value(QLatin1String(name)));
}

// Creates the widget tree and with it the object names that the rest of the class relies on.
// byName_ is still empty here, so lookups go through findChild and need the widget to hang in the
// tree already. The lambdas make the recurring parts, and the blocks after them put the pages
// together.
void TfmPatTrKDatNeu::build() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPatTrKDatNeuDark);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    resize(1010, 800);

    // Returns the widget it has named, so that creating, naming and adding fit into one
    // expression.
    auto named = [](auto* c, const QByteArray& name) {
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    auto makeSpin = [&](const QByteArray& name) {
        // The prefix of the name decides the kind of value: "fse" gives a field with decimals,
        // anything else a whole number. A new field has to follow this rule to get the right type.
        const bool isFloat = name.startsWith("fse");
        auto* s = new TJvSpinEdit(isFloat ? TJvSpinEdit::vtFloat : TJvSpinEdit::vtInteger);
        named(s, name);
        s->setMinimumWidth(70);
        s->setMaximumWidth(90);
        // Maximum, then minimum, then step.
        for (const Limit& l : kLimits) {
            bool match = false;
            if (l.pages.size() == 0)
                match = name == QByteArray(l.pattern);
            // One hit among the pages is enough: "cseLITPRampe" matches the pattern "cse%TPRampe"
            // at its fifth page and gets 0 to 100 in steps of 1.
            for (S::Seite p : l.pages)
                match = match || expand(l.pattern, p) == name;
            if (match) {
                s->SetMaxValue(l.max);
                s->SetMinValue(l.min);
                s->SetIncrement(l.step);
            }
        }
        for (const char* n : kMs)
            if (name == n) {
                s->SetMaxValue(10);
                s->SetMinValue(0);
                s->SetIncrement(0.1);
            }
        for (const char* n : kKmh)
            if (name == n) {
                s->SetMaxValue(36);
                s->SetMinValue(0);
                s->SetIncrement(0.1);
            }
        for (const char* n : kSteigung)
            if (name == n) {
                s->SetMaxValue(24);
                s->SetMinValue(0);
                s->SetIncrement(0.1);
            }
        return s;
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ScrollBox1"));
    // The category bar and the pages scroll together, while the button row is added to the outer
    // layout at the end and stays in view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(true);
    auto* il = new QHBoxLayout(inner);
    il->setContentsMargins(0, 0, 0, 0);
    CategoryButtons1_ = named(new TCategoryButtons, "CategoryButtons1");
    const QString cats[6] = {QStringLiteral("Puls"),           QStringLiteral("Last"),
                             QStringLiteral("Laufband"),       QStringLiteral("Stair"),
                             QString::fromUtf8("Überwachung"), QStringLiteral("Ergometrie")};
    const TColor colours[6] = {12078897, 16160512, 16165376, 14007296, 15400959, 4566784};
    const QStringList items[6] = {
        {QStringLiteral("Puls Steady State"), QStringLiteral("Impuls"), QStringLiteral("Rampen-Intervall")},
        {QStringLiteral("Konstantlast"), QStringLiteral("Impuls"), QStringLiteral("Rampen-Intervall"),
         QStringLiteral("Freies Profil")},
        {QStringLiteral("Konstantprogramm"), QStringLiteral("Puls Steady State")},
        {QStringLiteral("Konstantgang")},
        {QStringLiteral("Freies Training")},
        {QStringLiteral("Fahrrad-Ergometrie"), QStringLiteral("Laufband-Ergometrie"),
         QStringLiteral("Fitness-Test"), QStringLiteral("Leistungstest")},
    };
    // The position of a category and of an item in these lists is what
    // CategoryButtons1ButtonClicked works with, so the lists have to keep step with kBarPages and
    // with the four ergometry views.
    for (int i = 0; i < 6; ++i)
        CategoryButtons1_->AddCategory(cats[i], colours[i], i == 4 ? clBlack : clWhite, items[i]);
    il->addWidget(CategoryButtons1_, 0, Qt::AlignTop);

    pcProgramme_ = named(new QTabWidget, "pcProgramme");
    // The tabs themselves are hidden; CategoryButtons1ButtonClicked chooses the page.
    pcProgramme_->tabBar()->setVisible(false);
    pcProgramme_->setDocumentMode(true);
    il->addWidget(pcProgramme_, 1);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    // No programme chosen: an empty page area.
    auto* leer = new QWidget;
    // Added first and therefore at index 0, which is selected when build ends.
    leer->setObjectName(QStringLiteral("tsKeinProgramm"));
    pcProgramme_->addTab(leer, QString());

    // One training page: title panel, then its sections in two columns.
    struct Zeile {
        const char* caption;
        QByteArray field;
        const char* unit;
        QByteArray field2 = {};
        const char* unit2 = nullptr;
    };
    // Builds the outline of a page and returns its two columns, left and right, for the sections
    // to go into. The abbreviation enters the names, as in "pnLKTitel", "imgLK" and "lbLKTitel",
    // and is drawn on the badge; category picks the colour.
    auto seite = [&](const char* name, const char* abk, const QString& title, int category) {
        auto* page = new QWidget;
        page->setObjectName(QLatin1String(name));
        page->setAutoFillBackground(true);
        pcProgramme_->addTab(page, title);
        auto* pl = new QVBoxLayout(page);
        auto* titel = named(new QFrame, QByteArray("pn") + abk + "Titel");
        auto* tl = new QHBoxLayout(titel);
        auto* bild = named(new QLabel, QByteArray("img") + abk);
        bild->setPixmap(seitenBild(colorFromTColor(colours[category]), QString::fromLatin1(abk)));
        tl->addWidget(bild);
        auto* lt = named(new QLabel(title), QByteArray("lb") + abk + "Titel");
        QFont f = lt->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.5);
        lt->setFont(f);
        tl->addWidget(lt, 1);
        pl->addWidget(titel);
        auto* cols = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        left->setAlignment(Qt::AlignTop);
        right->setAlignment(Qt::AlignTop);
        cols->addLayout(left, 1);
        cols->addLayout(right, 1);
        pl->addLayout(cols);
        pl->addStretch();
        return std::pair{left, right};
    };
    // Lays out a row per entry: caption, field, unit and, if field2 is given, a second field with
    // its unit. The labels are named after the field: "cseLKTPRampe" yields "lbcseLKTPRampe" and
    // "lbcseLKTPRampeEinheit", names that later code looks up. The box is returned so that a
    // caller can add rows of its own below.
    auto section = [&](QVBoxLayout* into, const QByteArray& name, const QString& title,
                       std::initializer_list<Zeile> rows) {
        auto* g = named(new QGroupBox(title), name);
        auto* gl = new QGridLayout(g);
        int r = 0;
        for (const Zeile& z : rows) {
            gl->addWidget(named(new QLabel(QString::fromUtf8(z.caption)), "lb" + z.field), r, 0);
            QWidget* field = nullptr;
            // A name starting with "ed" stands for a computed value, shown in a line edit that
            // takes no input; edLBStrecke is the one case.
            if (z.field.startsWith("ed")) {
                auto* e = named(new QLineEdit, z.field);
                e->setReadOnly(true);
                e->setMaximumWidth(90);
                field = e;
            } else {
                field = makeSpin(z.field);
            }
            gl->addWidget(field, r, 1);
            gl->addWidget(named(new QLabel(QString::fromUtf8(z.unit)), "lb" + z.field + "Einheit"), r, 2);
            if (!z.field2.isEmpty()) {
                gl->addWidget(makeSpin(z.field2), r, 3);
                gl->addWidget(named(new QLabel(QString::fromUtf8(z.unit2)), "lb" + z.field2 + "Einheit"), r,
                              4);
            }
            ++r;
        }
        // Columns 0 to 4 are in use. The empty column 5 takes the spare width, so the fields stay
        // together on the left.
        gl->setColumnStretch(5, 1);
        into->addWidget(g);
        return g;
    };
    auto blutdruck = [&](QVBoxLayout* into, const char* abk) {
        const QByteArray a(abk);
        return section(into, "gb" + a + "BD", QStringLiteral("Blutdruckmessung"),
                       {{"Blutdruckmessung alle", "cse" + a + "BD", "min"}});
    };
    auto alarm = [&](QVBoxLayout* into, const char* abk) {
        const QByteArray a(abk);
        QGroupBox* g = section(into, "gb" + a + "AG", QStringLiteral("Alarmgrenzen"),
                               {{"Herzfrequenz:", "cse" + a + "AGHF", "1 / min"}});
        // The cast holds because section gives its boxes a QGridLayout. Row 0 has the heart rate
        // already; the two blood-pressure limits go into row 1, with a colon in the column where
        // row 0 has its unit.
        auto* gl = static_cast<QGridLayout*>(g->layout());
        gl->addWidget(named(new QLabel(QStringLiteral("Blutdruck:")), "lb" + a + "AGBD"), 1, 0);
        gl->addWidget(makeSpin("cse" + a + "AGSys"), 1, 1);
        gl->addWidget(named(new QLabel(QStringLiteral(":")), "lb" + a + "AGTrenner"), 1, 2);
        gl->addWidget(makeSpin("cse" + a + "AGDia"), 1, 3);
        gl->addWidget(named(new QLabel(QStringLiteral("mm Hg")), "lb" + a + "AGmmHg"), 1, 4);
        return g;
    };
    auto ide = [&](QVBoxLayout* into, const char* abk) {
        const QByteArray a(abk);
        auto* g = named(new QGroupBox(QStringLiteral("IDE - Training")), "gb" + a + "IDE");
        auto* gl = new QHBoxLayout(g);
        auto* box = named(new QCheckBox(QStringLiteral("Abbruch nach Verbrauch von")), "cbx" + a + "IDE");
        // Collected because cbxIDEClick sets the boxes of all pages alike. The number fields
        // beside them stay equal in another way, through their value group.
        ideBoxes_.push_back(box);
        gl->addWidget(box);
        gl->addWidget(makeSpin("fse" + a + "IDE"));
        gl->addWidget(named(new QLabel(QStringLiteral("IDE")), "lb" + a + "IDE"));
        into->addWidget(g);
        // Hidden on every page; the values still travel with the record.
        g->setVisible(false);
    };
    auto aufwaermen = [&](QVBoxLayout* into, const char* abk) {
        const QByteArray a(abk);
        section(into, "gb" + a + "AP1", QString::fromUtf8("Aufwärmphase 1"),
                {{"Last:", "cse" + a + "AP1Last", "W"}});
        section(into, "gb" + a + "AP2", QString::fromUtf8("Aufwärmphase 2"),
                {{"Lastanstieg:", "cse" + a + "AP2LastAnstieg", "W/min"}});
    };

    // Puls Steady State
    {
        auto [l, r] = seite("tsPulsSteadyState", "PSS", QStringLiteral("Puls Steady State"), 0);
        aufwaermen(l, "PSS");
        section(l, "gbPSSTP", QStringLiteral("Trainingsphase"),
                {{"Trainingsdauer:", "csePSSTPDauer", "min"},
                 {"Trainingsherzfrequenz: ", "csePSSTPHF", "1 / min"},
                 {"relative Lastreduzierung:", "csePSSTPRampe", "%"}});
        blutdruck(r, "PSS");
        alarm(r, "PSS");
        section(r, "gbPSSLG", QStringLiteral("Lastbegrenzung"), {{"Maximale Last:", "csePSSLGLast", "W"}});
        ide(r, "PSS");
    }
    // Impuls (pulsgesteuert)
    {
        auto [l, r] = seite("tsPulsImpuls", "PI", QStringLiteral("Impuls (pulsgesteuert)"), 0);
        aufwaermen(l, "PI");
        section(l, "gbPITP", QStringLiteral("Trainingsphase"),
                {{"Trainingsdauer:", "csePITPDauer", "min"},
                 {"Trainingsherzfrequenz: ", "csePITPHF", "1 / min"},
                 {"relative Lastreduzierung:", "csePITPRampe", "%"},
                 {"Mindestzeit (oberes Lastniveau):", "csePITPIntervall1", "s"},
                 {"Zeit (unteres Lastniveau):", "csePITPIntervall2", "s"}});
        blutdruck(r, "PI");
        alarm(r, "PI");
        section(r, "gbPILG", QStringLiteral("Lastbegrenzung"), {{"Maximale Last:", "csePILGLast", "W"}});
        ide(r, "PI");
    }
    // Rampen-Intervall (pulsgesteuert)
    {
        auto [l, r] =
            seite("tsPulsRampeIntervall", "PRI", QStringLiteral("Rampen-Intervall\n(pulsgesteuert)"), 0);
        aufwaermen(l, "PRI");
        section(l, "gbPRITP", QStringLiteral("Trainingsphase"),
                {{"Trainingsdauer:", "csePRITPDauer", "min"},
                 {"Trainingsherzfrequenz: ", "csePRITPHF", "1 / min"},
                 {"relative Lastreduzierung:", "csePRITPRampe", "%"},
                 {"Absenkzeit (fallende Flanke):", "csePRITPIntervall1", "s"},
                 {"Anstiegsrate (steigende Flanke):", "csePRITPLastAnstieg", "W/min"}});
        blutdruck(r, "PRI");
        alarm(r, "PRI");
        section(r, "gbPRILG", QStringLiteral("Lastbegrenzung"), {{"Maximale Last:", "csePRILGLast", "W"}});
        ide(r, "PRI");
    }
    // Konstantlast
    {
        auto [l, r] = seite("tsLastKonstant", "LK", QStringLiteral("Konstantlast"), 1);
        aufwaermen(l, "LK");
        section(l, "gbLKTP", QStringLiteral("Trainingsphase"),
                {{"Trainingsdauer:", "cseLKTPDauer", "min"},
                 {"Trainingslast: ", "cseLKTPLast", "W"},
                 {"relative Lastreduzierung:", "cseLKTPRampe", "%"}});
        // Not offered for constant load: hidden and disabled with its labels.
        for (const char* n : {"cseLKTPRampe", "lbcseLKTPRampe", "lbcseLKTPRampeEinheit"}) {
            // findChild works at this point because section has already put its box into the page.
            // The hidden field remains a member of its value group, so a reduction entered on
            // another page still arrives in it.
            auto* w = findChild<QWidget*>(QLatin1String(n));
            w->setVisible(false);
            w->setEnabled(false);
        }
        blutdruck(r, "LK");
        alarm(r, "LK");
        section(r, "gbLKLB", QStringLiteral("Lastbegrenzung"),
                {{"Lastreduzierung bei Herzfrequenz:", "cseLKLBHF", "1 / min"}});
        ide(r, "LK");
    }
    // Impuls (lastgesteuert)
    {
        auto [l, r] = seite("tsLastImpuls", "LI", QStringLiteral("Impuls (lastgesteuert)"), 1);
        aufwaermen(l, "LI");
        section(l, "gbLITP", QStringLiteral("Trainingsphase"),
                {{"Trainingsdauer:", "cseLITPDauer", "min"},
                 {"oberes Lastniveau:", "cseLITPLastOben", "W"},
                 {"relative Lastreduzierung:", "cseLITPRampe", "%"},
                 {"Zeit (oberes Lastniveau):", "cseLITPIntervall1", "s"},
                 {"Zeit (unteres Lastniveau):", "cseLITPIntervall2", "s"}});
        blutdruck(r, "LI");
        alarm(r, "LI");
        // The frame lets the section be shown or hidden as one piece. It starts hidden, and
        // LBStreckeAnzeigen shows it when bLILastReduktionErlaubt is set. Its field keeps
        // following the shared heart rate while out of sight.
        auto* pn = named(new QFrame, "pnLILG");
        auto* pnl = new QVBoxLayout(pn);
        pnl->setContentsMargins(0, 0, 0, 0);
        section(pnl, "gbLILB", QStringLiteral("Lastbegrenzung"),
                {{"Lastreduzierung bei Herzfrequenz:", "cseLILBHF", "1 / min"}});
        r->addWidget(pn);
        pn->setVisible(false);
        ide(r, "LI");
    }
    // Rampen-Intervall (lastgesteuert)
    {
        auto [l, r] =
            seite("tsLastRampeIntervall", "LRI", QStringLiteral("Rampen-Intervall\n(lastgesteuert)"), 1);
        aufwaermen(l, "LRI");
        section(l, "gbLRITP", QStringLiteral("Trainingsphase"),
                {{"Trainingsdauer:", "cseLRITPDauer", "min"},
                 {"oberes Lastniveau:", "cseLRITPLastOben", "W"},
                 {"relative Lastreduzierung:", "cseLRITPRampe", "%"},
                 {"Absenkzeit (fallende Flanke):", "cseLRITPIntervall1", "s"},
                 {"Anstiegsrate (steigende Flanke):", "cseLRITPLastAnstieg", "W/min"}});
        blutdruck(r, "LRI");
        alarm(r, "LRI");
        ide(r, "LRI");
    }
    // Freies Lastprofil
    {
        auto [l, r] = seite("tsLastFrei", "FRLP", QStringLiteral("Freies Lastprofil"), 1);
        auto* profil = named(new QGroupBox(QStringLiteral("Profil")), "gbFRLPProfil");
        auto* pl = new QVBoxLayout(profil);
        dbgLPFrei_ = named(new TExtDBGrid, "dbgLPFrei");
        dbgLPFrei_->SetDataSource(&rxmdFreiLast_.DataSet());
        // Titles are matched to fields by position, so there must be one for every field of
        // rxmdFreiLast_. The order is number, rise time, load, duration and kind, the same as in
        // the stored steps.
        const QString titel[] = {QStringLiteral("Nr."), QStringLiteral("Anstiegszeit (s)"),
                                 QStringLiteral("Last (W)"), QStringLiteral("Dauer (s)"), QStringLiteral("Art")};
        for (int f = 0; f < rxmdFreiLast_.FieldCount(); ++f)
            dbgLPFrei_->AddColumn(rxmdFreiLast_.FieldName(f), titel[f])->Width = f == 0 ? 40 : f == 4 ? 40 : 88;
        dbgLPFrei_->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                               dgTabs | dgConfirmDelete | dgCancelOnExit);
        // "Art" is picked from its three kinds.
        dbgLPFrei_->setItemDelegateForColumn(4, new ArtPickList(dbgLPFrei_));
        dbgLPFrei_->setMinimumHeight(160);
        pl->addWidget(dbgLPFrei_);
        auto* nl = new QHBoxLayout;
        nl->setContentsMargins(0, 0, 0, 0);
        auto* nav = named(new TExtDBNavigator, "DBNavigator1");
        nav->SetDataSource(&rxmdFreiLast_.DataSet());
        for (TNavigateBtn b : {nbEdit, nbPost, nbCancel, nbRefresh})
            nav->SetVisibleButton(b, false);
        // Room for six buttons of 24 pixels, without the four hidden above.
        nav->setFixedSize(6 * 24, 25);
        nl->addWidget(nav);
        for (const char* name : {"sbtnAufwaerts", "sbtnAbwaerts"}) {
            auto* t = named(new TSuperButton, name);
            // string_view compares the characters; == between two const char* would compare
            // addresses.
            t->SetCaption(QString::fromUtf8(name == std::string_view("sbtnAufwaerts") ? "Aufwärts" : "Abwärts"));
            t->setFixedSize(80, 25);
            nl->addWidget(t);
        }
        nl->addStretch();
        pl->addLayout(nl);
        auto* el = new QGridLayout;
        const char* const editNamen[] = {"DBEdit2", "DBEdit3", "DBEdit4"};
        for (int i = 0; i < 3; ++i) {
            // The offset of 1 skips the number, so the three edits stand for rise time, load and
            // duration. connectHandlers and dbEditsAnzeigen rely on this order.
            auto* label = named(new QLabel(titel[i + 1] + QLatin1Char(':')), QByteArray("lb") + editNamen[i]);
            dbEdits_[size_t(i)] = named(new QLineEdit, editNamen[i]);
            dbEdits_[size_t(i)]->setMaximumWidth(100);
            el->addWidget(label, i, 0);
            el->addWidget(dbEdits_[size_t(i)], i, 1);
        }
        el->setColumnStretch(2, 1);
        pl->addLayout(el);
        // The import and export of the profile as a file.
        auto* actions = new QObject(this);
        actions->setObjectName(QStringLiteral("alTRImportExport"));
        auto* bl = new QHBoxLayout;
        bl->setContentsMargins(0, 0, 0, 0);
        for (const auto& [action, button, caption] :
             {std::tuple{"acTRBFFreiImport", "SuperButton1", "Import ..."},
              std::tuple{"acTRBFFreiExport", "SuperButton2", "Export ..."}}) {
            auto* a = named(new QAction(QLatin1String(caption), actions), action);
            auto* b = named(new TSuperButton, button);
            b->SetAction(a);
            b->SetCaption(QLatin1String(caption));
            b->setFixedSize(100, 25);
            bl->addWidget(b);
        }
        bl->addStretch();
        pl->addLayout(bl);
        memHin_ = named(new QPlainTextEdit, "memHin");
        memHin_->setReadOnly(true);
        memHin_->setPlainText(
            QStringLiteral("Art:\n0 - Ruhephase vor Training\n1 - normale Laststufe\n2 - Erholphase"));
        memHin_->setMaximumHeight(80);
        pl->addWidget(memHin_);
        l->addWidget(profil);
        QGroupBox* bd = section(r, "gbFRLPBD", QStringLiteral("Blutdruckmessung"),
                                {{"Blutdruckmessung alle", "cseFRLPBD", "min"}});
        // The labels under the names the free profile switches.
        bd->findChild<QLabel*>(QStringLiteral("lbcseFRLPBD"))->setObjectName(QStringLiteral("lbFLPBDM"));
        bd->findChild<QLabel*>(QStringLiteral("lbcseFRLPBDEinheit"))
            ->setObjectName(QStringLiteral("lbFLPBDMMin"));
        static_cast<QGridLayout*>(bd->layout())
            ->addWidget(named(new QCheckBox(QStringLiteral("gegen Ende jeder Stufe")), "cbxBDMLastStufe"), 1,
                        0, 1, 3);
        alarm(r, "FRLP");
        ide(r, "FRLP");
    }
    // Laufband Konstant
    {
        auto [l, r] = seite("tsLaufband", "LB", QStringLiteral("Laufband Konstant"), 2);
        section(l, "gbLBAP1", QString::fromUtf8("Aufwärmphase 1"),
                {{"Geschwindigkeit:", "fseA1Vms", "m/s", "fseA1Vkmh", "km/h"}, {"Steigung:", "fseA1M", "%"}});
        section(l, "gbLBAP2", QString::fromUtf8("Aufwärmphase 2"),
                {{"Erhöhung pro min", "fseA2dVms", "m/s", "fseA2dVkmh", "km/h"}, {"", "fseA2dM", "%"}});
        // The distance is no input: streckeAktualisieren computes it from the speed and the
        // duration of this section.
        section(l, "gbLBTP", QStringLiteral("Trainingsphase"),
                {{"Steigung:", "fseTPM", "%"},
                 {"Geschwindigkeit:", "fseTPVms", "m/s", "fseTPVkmh", "km/h"},
                 {"Strecke: ", "edLBStrecke", "m"},
                 {"Trainingsdauer:", "cseLBTPDauer", "min"}});
        blutdruck(r, "LB");
        alarm(r, "LB");
        section(r, "gbLBGB", QStringLiteral("Geschwindigkeitsbegrenzung"),
                {{"Geschw. -reduzierung bei Herzfrequenz:", "cseLKLBHFLB", "1 / min"}});
        ide(r, "LB");
    }
    // Laufband Puls Steady State
    {
        auto [l, r] = seite("tsLBPSS", "LBPSS", QStringLiteral("Laufband\nPuls Steady State"), 2);
        section(l, "gbLBPSSAP1", QString::fromUtf8("Aufwärmphase 1"),
                {{"Geschwindigkeit:", "fseLBPSSA1Vms", "m/s", "fseLBPSSA1Vkmh", "km/h"},
                 {"Steigung:", "fseLBPSSA1M", "%"}});
        section(l, "gbLBPSSAP2", QString::fromUtf8("Aufwärmphase 2"),
                {{"Erhöhung pro min", "fseLBPSSA2dVms", "m/s", "fseLBPSSA2dVkmh", "km/h"},
                 {"", "fseLBPSSA2dM", "%"}});
        QGroupBox* tp =
            section(l, "gbLBPSSTP", QStringLiteral("Trainingsphase"),
                    {{"Max. Geschwindigkeit:", "fseLBPSSMaxVms", "m/s", "fseLBPSSMaxVkmh", "km/h"},
                     {"Trainingsdauer:", "cseLBPSSTPDauer", "min"}});
        auto* korridor = named(new QGroupBox(QStringLiteral("Ziel-Herzfrequenz-Korridor")), "gbLBPSSHF");
        auto* kl = new QHBoxLayout(korridor);
        kl->addWidget(named(new QLabel(QStringLiteral("Min.")), "lbLBPSSHFMin"));
        kl->addWidget(makeSpin("cseLBPSSHFMin"));
        kl->addWidget(named(new QLabel(QStringLiteral("Max")), "lbLBPSSHFMax"));
        kl->addWidget(makeSpin("cseLBPSSHFMax"));
        kl->addWidget(named(new QLabel(QStringLiteral("1 / min")), "lbLBPSSHFEinheit"));
        // The section has used rows 0 and 1, so the corridor goes into row 2, across the five
        // columns in use.
        static_cast<QGridLayout*>(tp->layout())->addWidget(korridor, 2, 0, 1, 5);
        blutdruck(r, "LBPSS");
        alarm(r, "LBPSS");
        ide(r, "LBPSS");
    }
    // Stair Konstantgang
    {
        auto [l, r] = seite("tsStairKonstant", "STKG", QStringLiteral("Stair Konstantgang"), 3);
        section(l, "gbSTKGAP1", QString::fromUtf8("Aufwärmphase 1"), {{"Gang:", "fseSTKGAP1Gang", "m/min"}});
        section(l, "gbSTKGAP2", QString::fromUtf8("Aufwärmphase 2"),
                {{"Lastanstieg:", "fseSTKGAP2GangAnstieg", "m/min²"}});
        section(l, "gbSTKGTP", QStringLiteral("Trainingsphase"),
                {{"Trainingsgang:", "fseSTKGTPGang", "m/min"},
                 {"relative Gangreduzierung:", "cseSTKGTPRelGRed", "%"},
                 {"Trainingsdauer:", "cseSTKGTPDauer", "min"}});
        blutdruck(r, "STKG");
        alarm(r, "STKG");
        section(r, "gbSTKGGB", QStringLiteral("Gangbegrenzung"),
                {{"Reduzierung bei Herzfrequenz:", "cseSTKGGBHF", "1 / min"}});
        ide(r, "STKG");
    }
    // Freies Training mit EKG-Überwachung
    {
        auto [l, r] =
            seite("tsFreiEKG", "FreiEKG", QString::fromUtf8("Freies Training mit EKG-Überwachung"), 4);
        section(l, "gbFreiEKGTP", QStringLiteral("Trainingsphase"),
                {{"Trainingsdauer:", "cseFreiEKGTPDauer", "min"}});
        (void)r;
    }
    // Ergometrie
    {
        // Made without the page lambda because this page shows one of four views, switched by
        // CategoryButtons1ButtonClicked. The four badges are added first and the four titles after
        // them, so the visible badge and title stand side by side.
        auto* page = named(new QWidget, "tsErgometrie");
        page->setAutoFillBackground(true);
        pcProgramme_->addTab(page, QStringLiteral("Ergometrie"));
        auto* pl = new QVBoxLayout(page);
        auto* titel = new QHBoxLayout;
        const char* const views[4][3] = {{"imgFRErgo", "lbFRErgo", "Fahrrad-Ergometrie"},
                                         {"imgLBErgo", "lbLBErgo", "Laufband-Ergometrie"},
                                         {"imgIPN", "lbIPN", "Fitness-Test"},
                                         {"imgQarvLT", "lbQarvLT", "Leistungstest (Qarv)"}};
        const char* const signs[4] = {"FR", "LB", "FT", "LT"};
        for (int i = 0; i < 4; ++i) {
            auto* img = named(new QLabel, views[i][0]);
            img->setPixmap(seitenBild(colorFromTColor(colours[5]), QLatin1String(signs[i])));
            titel->addWidget(img);
        }
        for (int i = 0; i < 4; ++i) {
            auto* lb = named(new QLabel(QLatin1String(views[i][2])), views[i][1]);
            QFont f = lb->font();
            f.setBold(true);
            f.setPointSizeF(f.pointSizeF() * 1.5);
            lb->setFont(f);
            titel->addWidget(lb);
        }
        titel->addStretch();
        pl->addLayout(titel);
        auto* body = new QHBoxLayout;
        frLastprofil_ = new TfrLastprofil;
        body->addWidget(frLastprofil_, 1);
        auto* qarv = named(new QGroupBox(QStringLiteral("Leistungstest")), "pnQARV");
        auto* ql = new QGridLayout(qarv);
        // These are plain QSpinBox fields, so the loop at the end of connectHandlers, which looks
        // for TJvSpinEdit, passes them over and Backspace deletes characters here as usual.
        auto csed = [&](const char* name, int max, int step) {
            auto* s = named(new QSpinBox, name);
            s->setRange(0, max);
            s->setSingleStep(step);
            s->setProperty("editKind", QStringLiteral("CSpinEdit"));
            s->setFixedWidth(80);
            return s;
        };
        const std::tuple<const char*, const char*, int, int, const char*> rows[] = {
            {"Anfangslast", "csedALW", 900, 5, "W"},
            {"Höhe", "csedStufenhoehe", 900, 5, "W"},
            {"Dauer", "csedStufenDauer", 60, 1, "min"},
            {"max. Last", "csedMaxLast", 900, 5, "W"},
        };
        int row = 0;
        for (const auto& [caption, name, max, step, unit] : rows) {
            ql->addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
            ql->addWidget(csed(name, max, step), row, 1);
            ql->addWidget(new QLabel(QLatin1String(unit)), row, 2);
            ++row;
        }
        // The loop has left row at 4, below the four listed values, so the heart-rate limit
        // becomes the fifth row and the empty row after it takes the spare height.
        ql->addWidget(named(new QCheckBox(QStringLiteral("Herzfrequenz")), "cbxAGHF"), row, 0);
        ql->addWidget(csed("csedAGHF", 900, 5), row, 1);
        ql->addWidget(new QLabel(QStringLiteral("bpm")), row, 2);
        ql->setRowStretch(row + 1, 1);
        ql->setColumnStretch(3, 1);
        qarv->setFixedWidth(320);
        body->addWidget(qarv);
        body->addStretch();
        pl->addLayout(body, 1);
        // The page starts with the view of item 0; the badges and titles of the other three items
        // are hidden, and so is the panel below.
        for (int i = 1; i < 4; ++i) {
            findChild<QWidget*>(QLatin1String(views[i][0]))->setVisible(false);
            findChild<QWidget*>(QLatin1String(views[i][1]))->setVisible(false);
        }
        qarv->setVisible(false);
    }
    pcProgramme_->setCurrentIndex(0);
    edLBStrecke_ = findChild<QLineEdit*>(QStringLiteral("edLBStrecke"));

    // Buttons and the heart-rate source.
    auto* unten = new QHBoxLayout;
    auto* gb20 = named(new QGroupBox(QStringLiteral("Herzfrequenz von")), "GroupBox20");
    auto* gbl = new QHBoxLayout(gb20);
    cbxHFBest_ = named(new QComboBox, "cbxHFBest");
    // The position in this list is what nTPHFBest holds: 0 is the ECG, 1 the training device and 2
    // the training device without an ECG.
    cbxHFBest_->addItems({QStringLiteral("EKG"), QString::fromUtf8("Trainingsgerät"),
                          QString::fromUtf8("Trainingsgerät, kein EKG")});
    gbl->addWidget(cbxHFBest_);
    unten->addWidget(gb20);
    unten->addStretch();
    // A null hint means no tooltip and a null handler leaves a click without effect, as for the
    // help button, which is hidden as well.
    auto button = [&](const char* name, const char* caption, const char* hint,
                      void (TfmPatTrKDatNeu::*handler)()) {
        auto* b = named(new TSuperButton, name);
        b->SetCaption(QString::fromUtf8(caption));
        b->setFixedSize(150, 25);
        if (hint)
            b->setToolTip(QString::fromUtf8(hint));
        if (handler)
            b->SetOnClick([this, handler](QObject*) { (this->*handler)(); });
        unten->addWidget(b);
        return b;
    };
    button("bbtnHelp", "Hilfe", nullptr, nullptr)->setVisible(false);
    button("bbtnHFCalc", "&Herzfrequenz-Rechner", nullptr, &TfmPatTrKDatNeu::bbtnHFCalcClick);
    button("bbtnUndo", "&Rückgängig", nullptr, &TfmPatTrKDatNeu::bbtnUndoClick);
    button("bbtnOK", "&Übernehmen", "Daten für aktuelles Training übernehmen", &TfmPatTrKDatNeu::bbtnOKClick);
    button("bbtnSave", "&Speichern", "Daten für aktuelles und künftige Trainings übernehmen",
           &TfmPatTrKDatNeu::bbtnSaveClick);
    button("bbtnCancel", "&Abbrechen", nullptr, &TfmPatTrKDatNeu::bbtnCancelClick);
    outer->addLayout(unten);
}

// Ties the widgets to their handlers, once, after the index exists. gruppen_ is filled first,
// since SeitenAbgleich walks it. A copy made by a handler fires valueChanged on its target too;
// the guards, and the fact that Qt sends no signal for an unchanged value, bring that chain to an
// end.
void TfmPatTrKDatNeu::connectHandlers() {
    CategoryButtons1_->OnButtonClicked = [this](int c, int i) { CategoryButtons1ButtonClicked(c, i); };

    // The value groups.
    auto member = [this](S::Seite p, const QByteArray& name) { return std::pair{p, spin(name.constData())}; };
    for (const Gruppe& g : kGruppen) {
        std::vector<std::pair<Seite, TJvSpinEdit*>> members;
        for (S::Seite p : g.pages)
            members.push_back(member(p, expand(g.pattern, p)));
        gruppen_.push_back(std::move(members));
    }
    for (const auto& list : {kHFGrenze, kTrainingslast}) {
        std::vector<std::pair<Seite, TJvSpinEdit*>> members;
        for (const Mitglied& m : list)
            members.push_back(member(m.seite, m.feld));
        gruppen_.push_back(std::move(members));
    }
    for (const auto& pair : kLaufbandPaare)
        gruppen_.push_back({member(LB, pair[0]), member(LBPSS, pair[1])});
    for (const auto& g : gruppen_)
        for (const auto& m : g)
            Q_ASSERT(m.second);

    // Page handlers: every spin edit of the pulse and load pages, the listed fields of the others.
    auto onChange = [this](TJvSpinEdit* s, Seite p) {
        connect(s, &QDoubleSpinBox::valueChanged, this, [this, p] { SeitenAbgleich(p); });
    };
    const char* const pulsLastSeiten[] = {"tsPulsSteadyState", "tsPulsImpuls", "tsPulsRampeIntervall",
                                          "tsLastKonstant",    "tsLastImpuls", "tsLastRampeIntervall"};
    // Relies on the first six pages of Seite being in the order of the array. A field added to one
    // of these pages gets its handler without an entry in a table, but its value is shared only if
    // it also stands in a group.
    for (int p = PSS; p <= LRI; ++p)
        for (TJvSpinEdit* s :
             findChild<QWidget*>(QLatin1String(pulsLastSeiten[p]))->findChildren<TJvSpinEdit*>())
            onChange(s, static_cast<Seite>(p));
    for (const SeitenFelder& sf : kSeitenFelder)
        for (const char* f : sf.felder)
            onChange(spin(f), sf.seite);
    connect(spin("cseFreiEKGTPDauer"), &QDoubleSpinBox::valueChanged, this,
            [this] { cseFreiEKGTPDauerChange(); });

    // Free training profile.
    rxmdFreiLast_.DataSet().beforePost = [this](MemoryDataSet&) { FreiStufenArtPruefen(); };
    // A new row starts at column 1, the rise time, and not at its number.
    rxmdFreiLast_.OnInserted = [this] {
        dbgLPFrei_->setCurrentIndex(dbgLPFrei_->model()->index(rxmdFreiLast_.Current(), 1));
    };
    findChild<TSuperButton*>(QStringLiteral("sbtnAufwaerts"))->SetOnClick([this](QObject*) { sbtnAufwaertsClick(); });
    findChild<TSuperButton*>(QStringLiteral("sbtnAbwaerts"))->SetOnClick([this](QObject*) { sbtnAbwaertsClick(); });
    connect(findChild<QAction*>(QStringLiteral("acTRBFFreiImport")), &QAction::triggered, this,
            [this] { acTRBFFreiImportExecute(); });
    connect(findChild<QAction*>(QStringLiteral("acTRBFFreiExport")), &QAction::triggered, this,
            [this] { acTRBFFreiExportExecute(); });
    connect(findChild<QCheckBox*>(QStringLiteral("cbxBDMLastStufe")), &QCheckBox::toggled, this,
            [this] { cbxBDMLastStufeClick(); });
    connect(pcProgramme_, &QTabWidget::currentChanged, this, [this] {
        if (pcProgramme_->currentWidget() == findChild<QWidget*>(QStringLiteral("tsLastFrei")))
            tsLastFreiEnter();
    });
    // The data edits show the current step and write what is typed into it.
    const char* const editFelder[] = {"rxmdFreiLastAnstiegszeit", "rxmdFreiLastLast", "rxmdFreiLastDauer"};
    // An event may mean that the current row has moved or that its values have changed, so the
    // edits are filled anew. Destroyed is left out because the data set is going away and must not
    // be read then.
    dbEditsWatch_ = rxmdFreiLast_.DataSet().watch([this](DataSet::Event e) {
        if (e != DataSet::Destroyed)
            dbEditsAnzeigen();
    });
    for (int i = 0; i < 3; ++i) {
        QLineEdit* edit = dbEdits_[size_t(i)];
        const QString feld = QLatin1String(editFelder[i]);
        // editingFinished also comes when the field is left without any typing. Comparing with the
        // stored text first saves a needless post in that case.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, feld] {
            MemoryDataSet& ds = rxmdFreiLast_.DataSet();
            if (ds.recNo() < 0)
                return;
            const QString text = edit->text();
            if (text == ds.value(ds.recNo(), feld).toString())
                return;
            try {
                // The row may already be open for editing in the grid. The value then joins that
                // edit, and the post stores both together.
                if (!ds.editing())
                    ds.edit();
                ds.setFieldValue(feld, text);
                ds.post();
            } catch (const std::exception&) {
                // Not a whole number: the step keeps its value.
                if (ds.editing())
                    ds.cancel();
            }
            dbEditsAnzeigen();
        });
    }
    rxmdFreiLast_.SortBy(0);

    // Speed conversions.
    for (const Geschwindigkeit& g : kGeschwindigkeiten) {
        TJvSpinEdit* ms = spin(g.ms);
        TJvSpinEdit* kmh = spin(g.kmh);
        const Seite p = g.seite;
        // Captured by value, because the two pointers and the page are locals of the loop, while
        // the slots run long after it. The flag in speedChanged keeps the two opposite connections
        // from answering each other.
        connect(ms, &QDoubleSpinBox::valueChanged, this, [=, this] { speedChanged(ms, kmh, 3.6, p); });
        connect(kmh, &QDoubleSpinBox::valueChanged, this,
                [=, this] { speedChanged(kmh, ms, 0.2777777777777778, p); });
    }
    // The treadmill distance follows its duration and speed, whichever page changed them.
    for (const char* n : {"cseLBTPDauer", "fseTPVms"})
        connect(spin(n), &QDoubleSpinBox::valueChanged, this, [this] { streckeAktualisieren(); });

    for (QCheckBox* box : ideBoxes_)
        connect(box, &QCheckBox::toggled, this, [this, box] { cbxIDEClick(box); });

    // The spin-edit handlers on every page spin edit (the special-test panel keeps the plain ones).
    for (TJvSpinEdit* s : pcProgramme_->findChildren<TJvSpinEdit*>()) {
        // Qt delivers some events to the spin edit and others to the line edit inside it, so the
        // filter is needed on both. eventFilter sorts out which of the two counts for a given
        // event.
        s->installEventFilter(this);
        s->findChild<QLineEdit*>()->installEventFilter(this);
        s->OnArrowClick = [this](QObject* sender) { JvSpinEditArrowClick(sender); };
    }
}

// Copies the values of one page to the pages that share them. It is not told which field has
// changed and goes through all groups in which the page has a member; where nothing changed, the
// targets already hold the value. Example: 45 in cseLKTPDauer reaches the nine other duration
// fields, while the handlers of those fields return at the guard.
void TfmPatTrKDatNeu::SeitenAbgleich(Seite seite) {
    if (!bSeitenAbgleich)
        return;
    bSeitenAbgleich = false;
    for (const auto& g : gruppen_) {
        TJvSpinEdit* quelle = nullptr;
        for (const auto& [p, s] : g)
            if (p == seite)
                quelle = s;
        if (!quelle)
            continue;
        const double v = quelle->value();
        for (const auto& [p, s] : g)
            if (s != quelle)
                s->setValue(v);
    }
    // The distance is derived and stands in no group, so it is refreshed separately.
    if (seite == LB)
        streckeAktualisieren();
    bSeitenAbgleich = true;
}

// The chain ends by itself. When the first field changes, SeitenAbgleich passes the number on to
// the whole group, this field included, and an equal value sends no further signal. If the change
// came from a running SeitenAbgleich, the nine fields are set while their own handlers return at
// the guard.
void TfmPatTrKDatNeu::cseFreiEKGTPDauerChange() {
    // No guard: the free-ECG duration always reaches the nine other duration fields.
    const double v = spin("cseFreiEKGTPDauer")->value();
    for (Seite p : {PSS, PI, PRI, LK, LI, LRI, LB, LBPSS, STKG})
        spin(expand("cse%TPDauer", p).constData())->setValue(v);
}

// Converts one speed field into its partner and then shares the page's values. The flag keeps the
// partner from converting back, which would replace the typed number by a rounded one: 10 km/h
// gives 2.8 m/s, and 2.8 m/s would give 10.1 km/h.
void TfmPatTrKDatNeu::speedChanged(TJvSpinEdit* from, TJvSpinEdit* to, double factor, Seite seite) {
    if (!bEinheitenAbgleich)
        return;
    bEinheitenAbgleich = false;
    to->setValue(Runden(1, from->value() * factor));
    bEinheitenAbgleich = true;
    // Called after the conversion, so that both units are up to date when they are copied, and
    // with the flag set again, so that a speed arriving on the other page converts its own partner
    // there.
    SeitenAbgleich(seite);
}

// Rounds halves up by way of floor: 2.7778 with one decimal becomes 27.778, plus 0.5 is 28.278,
// floor gives 28 and the result is 2.8. Negative halves go up too, -0.25 to -0.2; the speeds
// converted here start at 0.
double TfmPatTrKDatNeu::Runden(int decimals, double value) {
    const double f = std::pow(10.0, decimals);
    return std::floor(value * f + 0.5) / f;
}

// Setting another box fires its toggled signal, which leads back here; ideSperre_ makes those
// inner calls return at once. Whichever box was clicked thus decides the state of all of them.
void TfmPatTrKDatNeu::cbxIDEClick(QCheckBox* sender) {
    if (ideSperre_)
        return;
    ideSperre_ = true;
    for (QCheckBox* box : ideBoxes_)
        if (box != sender)
            box->setChecked(sender->isChecked());
    ideSperre_ = false;
    LBStreckeAnzeigen();
}

// Metres are m/s times minutes times 60: 2.5 m/s for 30 minutes gives 4500.
void TfmPatTrKDatNeu::streckeAktualisieren() {
    if (edLBStrecke_)
        edLBStrecke_->setText(generalText(spin("fseTPVms")->value() * spin("cseLBTPDauer")->value() * 60));
}

// Besides the distance this switches the load-limit frame of the load-controlled impulse page.
// FormShow calls it after LadeEinstellungen, since the flag has to be read before it is used here.
void TfmPatTrKDatNeu::LBStreckeAnzeigen() {
    streckeAktualisieren();
    if (auto* pn = findChild<QWidget*>(QStringLiteral("pnLILG")))
        pn->setVisible(bLILastReduktionErlaubt);
}

// Serves the undo on a new record. Index -1 leaves the heart-rate source without a choice.
void TfmPatTrKDatNeu::EditFelderLeeren() {
    edLBStrecke_->clear();
    memHin_->clear();
    cbxHFBest_->setCurrentIndex(-1);
}

// A sender that is null or no TJvSpinEdit is ignored, as qobject_cast gives null for it. With the
// whole text selected, the next digit typed replaces the old number.
void TfmPatTrKDatNeu::SpinEditSelectAll(QObject* sender) {
    if (auto* s = qobject_cast<TJvSpinEdit*>(sender))
        s->selectAll();
}

void TfmPatTrKDatNeu::JvSpinEditClick(QObject* sender) {
    SpinEditSelectAll(sender);
}

void TfmPatTrKDatNeu::JvSpinEditEnter(QObject* sender) {
    SpinEditSelectAll(sender);
}

// Checks the typed text once a key is released and tells eventFilter whether to swallow the event,
// which is the case for Backspace and Delete. It looks at TextValue, the text on screen, because
// that can differ from the value the spin edit holds.
bool TfmPatTrKDatNeu::JvSpinEdittKeyUp(QObject* sender, int key) {
    auto* s = qobject_cast<TJvSpinEdit*>(sender);
    if (!s)
        return false;
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        SpinEditSelectAll(sender);
        return true;
    }
    if (s->TextValue() <= 0) {
        // Shows the field's minimum where that is above 0.
        s->setValue(0);
        s->ShowValue();
        SpinEditSelectAll(sender);
    } else if (s->TextValue() > s->maximum()) {
        // The page shows the value its group holds (and the record stores), not the typed one.
        s->ShowValue();
    }
    return false;
}

// Applies the same lower bound as the key handler after a click on an arrow. The text ends up
// selected here too, so typing after stepping replaces the number.
void TfmPatTrKDatNeu::JvSpinEditArrowClick(QObject* sender) {
    auto* s = qobject_cast<TJvSpinEdit*>(sender);
    if (!s)
        return;
    if (s->TextValue() <= 0) {
        s->setValue(0);
        s->ShowValue();
    }
    SpinEditSelectAll(sender);
}

// Serves the spin edits of the pages. The event may come from the spin edit or from its line edit;
// s is the spin edit in both cases, and watched tells which of the two it was. Returning true
// keeps the event from the widget, and whatever is not handled here goes on to QDialog.
bool TfmPatTrKDatNeu::eventFilter(QObject* watched, QEvent* event) {
    TJvSpinEdit* s = qobject_cast<TJvSpinEdit*>(watched);
    if (!s && watched->parent())
        s = qobject_cast<TJvSpinEdit*>(watched->parent());
    if (s) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Backspace and Delete never delete a character: they select the whole text.
            if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
                SpinEditSelectAll(s);
                return true;
            }
            break;
        }
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(event);
            // Each release is handled once, on the spin edit or on its line edit.
            if (ke->isAutoRepeat() || watched != s)
                break;
            if (JvSpinEdittKeyUp(s, ke->key()))
                return true;
            break;
        }
        case QEvent::MouseButtonRelease:
            // A click into the text arrives at the line edit and selects everything. Clicks on the
            // arrows arrive at the spin edit itself and are left to OnArrowClick.
            if (watched != s)
                JvSpinEditClick(s);
            break;
        case QEvent::FocusIn:
            // Queued, so that the selection is made after Qt has finished its own focus handling,
            // which could otherwise undo it. The call is bound to this dialog and is dropped if
            // the dialog no longer exists by then.
            if (watched == s)
                QMetaObject::invokeMethod(
                    this, [this, s] { JvSpinEditEnter(s); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Categories 0 to 4 choose a page through kBarPages, and category 5 shows the ergometry page with
// one of its four views. An index out of range, or an empty slot such as item 2 of category 2,
// leaves the current page as it is.
void TfmPatTrKDatNeu::CategoryButtons1ButtonClicked(int category, int item) {
    if (category >= 0 && category < 5) {
        if (item < 0 || item >= 4 || !kBarPages[category][item])
            return;
        pcProgramme_->setCurrentWidget(findChild<QWidget*>(QLatin1String(kBarPages[category][item])));
        return;
    }
    if (category != 5 || item < 0 || item > 3)
        return;
    pcProgramme_->setCurrentWidget(findChild<QWidget*>(QStringLiteral("tsErgometrie")));
    const char* const images[] = {"imgFRErgo", "imgLBErgo", "imgIPN", "imgQarvLT"};
    const char* const labels[] = {"lbFRErgo", "lbLBErgo", "lbIPN", "lbQarvLT"};
    for (int i = 0; i < 4; ++i) {
        findChild<QWidget*>(QLatin1String(images[i]))->setVisible(i == item);
        findChild<QWidget*>(QLatin1String(labels[i]))->setVisible(i == item);
    }
    QWidget* pnQARV = qobject_cast<QWidget*>(byName_.value(QStringLiteral("pnQARV")));
    // Chooses the ergometry kind through the frame's own radio button. A name that the frame does
    // not know, or that is no button, is passed over.
    auto check = [this](const char* name) {
        if (auto* rb = qobject_cast<QAbstractButton*>(frLastprofil_->Control(QLatin1String(name))))
            rb->setChecked(true);
    };
    auto* pcLP = qobject_cast<QTabWidget*>(frLastprofil_->Control(QStringLiteral("pcLP")));
    switch (item) {
    case 0:
    case 1:
        pnQARV->setVisible(false);
        frLastprofil_->setVisible(true);
        check(item == 0 ? "rbFahrradErgo" : "rbLaufbandErgo");
        frLastprofil_->SetbAllgemeinSichtbar(false);
        if (auto* p = qobject_cast<QWidget*>(
                frLastprofil_->Control(QLatin1String(item == 0 ? "tsProfil" : "tsLBProfil"))))
            pcLP->setCurrentWidget(p);
        break;
    // Items 2 and 3 hide the frame but still set its radio button, so the kind selected inside the
    // frame changes with the item even when it cannot be seen.
    case 2:
        pnQARV->setVisible(false);
        check("rbIPNTest");
        frLastprofil_->SetbAllgemeinSichtbar(false);
        frLastprofil_->setVisible(false);
        break;
    default:
        pnQARV->setVisible(true);
        check("rbFahrradErgo");
        frLastprofil_->SetbAllgemeinSichtbar(false);
        frLastprofil_->setVisible(false);
        break;
    }
}

// Common end of the three buttons. An nTPHFBest outside the list, such as 3 with its three
// entries, is replaced by -1, which means no choice. If FormCloseQuery refuses, done is not called
// and the dialog stays open.
void TfmPatTrKDatNeu::close(int modalResult) {
    // Without the source list the configured source is stored, whatever the list held.
    if (!bShowTPHFBest)
        cbxHFBest_->setCurrentIndex(nTPHFBest >= -1 && nTPHFBest < cbxHFBest_->count() ? nTPHFBest : -1);
    if (FormCloseQuery(modalResult))
        done(modalResult);
}

void TfmPatTrKDatNeu::bbtnOKClick() {
    close(kResultOk);
}

void TfmPatTrKDatNeu::bbtnSaveClick() {
    close(kResultSave);
}

void TfmPatTrKDatNeu::bbtnCancelClick() {
    close(kResultCancel);
}

// Ends with kResultCancel and not with QDialog::Rejected, which is 0, so a cancel looks the same
// to the caller whether it came from the button or from the close box.
void TfmPatTrKDatNeu::reject() {
    // Escape and the window's close box.
    if (FormCloseQuery(kResultCancel))
        done(kResultCancel);
}

// The record's check of its mandatory fields applies to kResultOk. Saving and cancelling pass
// without it, and so does every result when no record is attached.
bool TfmPatTrKDatNeu::FormCloseQuery(int modalResult) {
    if (PatTrKDat && modalResult == kResultOk)
        return PatTrKDat->MussFelderChecken();
    return true;
}

// Goes back to the record's values. A new record has none, so its fields are cleared; an existing
// one is asked to fill them again. Without a record nothing happens.
void TfmPatTrKDatNeu::bbtnUndoClick() {
    if (!PatTrKDat)
        return;
    if (PatTrKDat->bNeu)
        EditFelderLeeren();
    else
        PatTrKDat->EditFelderFuellen();
}

// Opens the heart-rate calculator and takes over its results if it ends with kResultOk. The
// calculator gets the record's patOwner, or null when no record is attached. An exception ends the
// transfer and is shown in a box; fields already set by then keep their new value.
void TfmPatTrKDatNeu::bbtnHFCalcClick() {
    try {
        TfmHFCalc calc(this);
        calc.SetPatient(PatTrKDat ? PatTrKDat->patOwner : nullptr);
        calc.Platzieren(bZentriert_, x(), y());
        if (calc.ShowModal() != kResultOk)
            return;
        // An alarm heart rate that is none (an empty rule gives 0) must not replace the prescribed one.
        if (calc.HatAlarmHF()) {
            const int alarm = calc.GetnAlarmHF();
            // These are the ten pages of the alarm heart-rate group, and the seven names below are
            // the members of kHFGrenze. The first assignment already spreads to the group, and the
            // following ones find the value in place.
            for (Seite p : {PSS, PI, PRI, LK, LI, LRI, LB, LBPSS, FRLP, STKG})
                spin(expand("cse%AGHF", p).constData())->setValue(alarm);
        }
        // Without a target value (no formula factor chosen) the training heart rates stay.
        if (calc.HatTHF())
            for (const char* n : {"csePSSTPHF", "csePITPHF", "csePRITPHF", "cseLKLBHF", "cseLKLBHFLB",
                                  "cseLILBHF", "cseSTKGGBHF"})
                spin(n)->setValue(calc.GetnTHF());
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()), LoadStr(kStrFehler), MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
}

// Reads three settings from the local-machine root of the registry. A missing one is created with
// its default, false or 0, and the member takes that default. A setting that is present but not
// delivered as the wanted type leaves the member as it was.
void TfmPatTrKDatNeu::LadeEinstellungen() {
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(kKeyEinstellungen, true)) {
            auto readBool = [&](const char* name, bool* member) {
                bool v = false;
                if (reg.readSetting(QLatin1String(name), &v) == SettingRead::Missing) {
                    v = false;
                    reg.writeBool(QLatin1String(name), v);
                    *member = v;
                } else if (reg.readSetting(QLatin1String(name), &v) == SettingRead::Read) {
                    *member = v;
                }
            };
            readBool("LILastReduktionErlaubt", &bLILastReduktionErlaubt);
            readBool("bShowTPHFBest", &bShowTPHFBest);
            qint32 n = 0;
            const SettingRead r = reg.readSetting(QStringLiteral("nTPHFBest"), &n);
            if (r == SettingRead::Missing) {
                nTPHFBest = 0;
                reg.writeInteger(QStringLiteral("nTPHFBest"), 0);
            } else if (r == SettingRead::Read) {
                nTPHFBest = n;
            }
            reg.closeKey();
        }
    } catch (const std::exception&) {
        // The settings keep what they held.
    }
    // Placed after the catch block, so that the group box and the list follow bShowTPHFBest even
    // when reading has failed.
    for (const char* n : {"GroupBox20", "cbxHFBest"}) {
        auto* w = qobject_cast<QWidget*>(byName_.value(QLatin1String(n)));
        w->setEnabled(bShowTPHFBest);
        w->setVisible(bShowTPHFBest);
    }
}

void TfmPatTrKDatNeu::FormShow() {
    LadeEinstellungen();
    LBStreckeAnzeigen();
    raise();
    activateWindow();
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored. Passing them over keeps the settings from being read again in the middle of editing.
void TfmPatTrKDatNeu::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfmPatTrKDatNeu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        bbtnCancelClick();
        return;
    }
    // Enter takes the data over, but only where the record offers "&Übernehmen".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // isHidden asks for the button's own state, while isVisible would also depend on its
        // parents. The return below applies in both cases: passed on to QDialog, Enter could press
        // a default button.
        if (auto* ok = qobject_cast<QWidget*>(byName_.value(QStringLiteral("bbtnOK"))); ok && !ok->isHidden())
            bbtnOKClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// bZentriert_ is kept for bbtnHFCalcClick, which places the calculator in the same manner.
// Centring uses the part of the primary screen that is free for windows; without a screen the
// dialog stays where it is.
void TfmPatTrKDatNeu::Platzieren(bool zentriert, int left, int top) {
    bZentriert_ = zentriert;
    if (zentriert) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    } else {
        move(left, top);
    }
}

// Blocks until done is called and returns its argument: 1, 2 or 8 from the handlers in this class.
int TfmPatTrKDatNeu::ShowModal() {
    return exec();
}

// Shows the current step in the three edits. The one with the focus is skipped, since overwriting
// it would destroy what is being typed; its text is stored when editing finishes. Without a
// current step, when the row is below 0, the edits are emptied and disabled.
void TfmPatTrKDatNeu::dbEditsAnzeigen() {
    const MemoryDataSet& ds = rxmdFreiLast_.DataSet();
    const int row = ds.recNo();
    for (int i = 0; i < 3; ++i) {
        QLineEdit* edit = dbEdits_[size_t(i)];
        if (!edit || edit->hasFocus())
            continue;
        edit->setText(row >= 0 ? ds.fieldValue(rxmdFreiLast_.FieldName(i + 1)).toString() : QString());
        edit->setEnabled(row >= 0);
    }
}

// Keeps the kinds in their place, judged by the number field and not by the row. Kind 0 is
// accepted up to number 1, and kind 2 from the last number on, provided that it is above 1;
// otherwise the kind becomes 1. With four steps, kind 2 on number 3 turns into 1, because 3 is
// below 4, and on number 4 it stays. Only the kind is changed here.
void TfmPatTrKDatNeu::FreiStufenArtPruefen() {
    MemoryDataSet& ds = rxmdFreiLast_.DataSet();
    const QString nrFeld = rxmdFreiLast_.FieldName(0);
    const QString artFeld = rxmdFreiLast_.FieldName(4);
    const qint32 nr = ds.fieldValue(nrFeld).toInt();
    const qint32 art = ds.fieldValue(artFeld).toInt();
    const int n = ds.recordCount();
    if ((nr <= 1 && art == 2) || (nr > 1 && art == 0) || (nr < n && art == 2) || (n >= 2 && nr == n && art == 0))
        ds.setFieldValue(artFeld, 1);
}

void TfmPatTrKDatNeu::FreiProfilBereinigen() {
    // Rise time, load and duration; the kind does not keep a step.
    rxmdFreiLast_.CleanStages(3);
}

// Brings the steps into the order of their numbers each time the page is opened.
void TfmPatTrKDatNeu::tsLastFreiEnter() {
    rxmdFreiLast_.SortBy(0);
}

// Measuring near the end of each step and measuring at an interval exclude each other: a ticked
// box disables the interval field with its two labels. The number in the field is kept.
void TfmPatTrKDatNeu::cbxBDMLastStufeClick() {
    const bool an = !findChild<QCheckBox*>(QStringLiteral("cbxBDMLastStufe"))->isChecked();
    for (const char* name : {"cseFRLPBD", "lbFLPBDM", "lbFLPBDMMin"})
        if (auto* w = qobject_cast<QWidget*>(Control(QLatin1String(name))))
            w->setEnabled(an);
}

// Replaces the profile by the one in the stream: a 32-bit step count, the steps as 32-bit values
// and a four-byte trailer with the duration of the free training, in little-endian order. The
// stream is rewound first, so its position on entry does not matter. Fewer than four bytes give an
// empty profile.
void TfmPatTrKDatNeu::LadeFreiesProfil(QIODevice* stream) {
    if (!stream)
        return;
    stream->seek(0);
    const QByteArray data = stream->readAll();
    auto int32At = [&data](qsizetype at) { return qFromLittleEndian<qint32>(data.constData() + at); };
    const qint32 count = data.size() >= 4 ? int32At(0) : 0;
    qsizetype pos = data.size() >= 4 ? 4 : data.size();
    // Older blobs hold four values per step (no step kind, taken as 1).
    int perStep = 5;
    // Count and trailer take 8 bytes besides the steps. Two steps of five values make 48 bytes,
    // (48 - 8) / 2 = 20, and perStep stays 5; two steps of four values make 40 bytes, 32 / 2 = 16,
    // and perStep becomes 4. The test of count comes first and prevents a division by zero.
    if (count >= 1 && !data.isEmpty() &&
        (static_cast<quint32>(data.size()) - 8u) / static_cast<quint32>(count) == 16u)
        perStep = 4;
    rxmdFreiLast_.Clear();
    // Rows only for the steps the stream holds: a damaged count allocates nothing.
    for (qint32 i = 0; i < count && pos + perStep * 4 <= data.size(); ++i) {
        // The row starts with kind 1; a step of four values overwrites the first four numbers and
        // keeps it.
        TFreeList::Row step{0, 0, 0, 0, 1};
        for (int k = 0; k < perStep; ++k)
            step[size_t(k)] = int32At(pos + 4 * k);
        rxmdFreiLast_.Append(step);
        pos += perStep * 4;
    }
    rxmdFreiLast_.SortBy(0);
    rxmdFreiLast_.SetCurrent(0);
    // Used when there is no trailer: the record's default, or 15 minutes without a record.
    qint32 dauer = PatTrKDat ? PatTrKDat->nFreiEKGDauerDefault : 15;
    // The two marker bytes are followed by the minutes as a 16-bit number: F0 0F 2D 00 gives 45.
    // The cast to quint8 is needed because plain char can be signed and would then never equal
    // 0xF0.
    if (pos + 4 <= data.size() && quint8(data[pos]) == 0xF0 && quint8(data[pos + 1]) == 0x0F)
        dauer = qFromLittleEndian<qint16>(data.constData() + pos + 2);
    // Spreads to every duration field.
    spin("cseFreiEKGTPDauer")->setValue(dauer);
}

// Writes the layout that LadeFreiesProfil reads, with five values per step. Cleaning has to come
// first, because the count goes out before the steps and must match them. It works on
// rxmdFreiLast_ itself, so the profile in the dialog changes as well.
void TfmPatTrKDatNeu::SpeichereFreiesProfil(QIODevice* stream) {
    if (!stream)
        return;
    FreiProfilBereinigen();
    MemoryDataSet& ds = rxmdFreiLast_.DataSet();
    QByteArray out;
    auto put32 = [&out](qint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    put32(rxmdFreiLast_.RowCount());
    for (int r = 0; r < rxmdFreiLast_.RowCount(); ++r) {
        // Each step posted once more, so its kind is checked.
        ds.setRecNo(r);
        ds.edit();
        ds.post();
        // Read after the post, so a kind corrected by FreiStufenArtPruefen is the one that gets
        // written.
        for (qint32 v : rxmdFreiLast_.At(r))
            put32(v);
    }
    out.append(char(0xF0));
    out.append(char(0x0F));
    char d[2];
    // The field is limited to 0 to 990 minutes, which fits into 16 bits.
    qToLittleEndian(static_cast<qint16>(std::trunc(spin("cseFreiEKGTPDauer")->value())), d);
    out.append(d, 2);
    stream->seek(0);
    stream->write(out);
    // Nothing of a longer earlier profile stays behind the trailer.
    if (auto* buffer = qobject_cast<QBuffer*>(stream))
        buffer->buffer().truncate(out.size());
    else if (auto* file = qobject_cast<QFileDevice*>(stream))
        file->resize(out.size());
}

// kind is 6 for opening and 7 for saving, as the two callers pass it; it selects the number of the
// dialog title and the mode. The fixed part is static and shared, so the title goes into a copy.
// An empty result means that no file was chosen.
QString TfmPatTrKDatNeu::TRFDateiWaehlen(int kind) {
    static const ProfileFileKind trf{QStringLiteral("\\Software\\Orvelle\\Extdb\\LP\\TRBFFrei"), QStringLiteral("TRF"),
                                     QStringLiteral("Freies Trainingsprofil"), 0};
    ProfileFileKind k = trf;
    k.title = kind == 6 ? 15337 : 15338;
    return ChooseProfileFile(k, kind == 7);
}

// Writes the steps as text rows, after the same cleaning and posting as for the stream, so that
// both forms hold the same steps. The rows are collected first and written in one call, whose
// success is returned.
bool TfmPatTrKDatNeu::SpeichereTRF(const QString& file) {
    FreiProfilBereinigen();
    MemoryDataSet& ds = rxmdFreiLast_.DataSet();
    ProfileRows rows;
    for (int r = 0; r < rxmdFreiLast_.RowCount(); ++r) {
        ds.setRecNo(r);
        ds.edit();
        ds.post();
        rows.push_back(rxmdFreiLast_.At(r));
    }
    return WriteProfileFile(file, rows);
}

// The file is read completely before the present profile is touched: if it is refused, the steps
// in the dialog stay as they were. A line "1,30,50,120" becomes the row 1, 30, 50, 120, 1, the
// last number being the default for the kind.
bool TfmPatTrKDatNeu::LadeTRF(const QString& file) {
    ProfileRows rows;
    // A line without the step kind is a normal step.
    static const ProfileLine zeile{{QStringLiteral("Nr."), QStringLiteral("Anstiegszeit (s)"),
                                    QStringLiteral("Last (W)"), QStringLiteral("Dauer (s)")},
                                   {1}};
    if (!ReadProfileFile(file, zeile, &rows))
        return false;
    rxmdFreiLast_.Clear();
    for (const auto& row : rows)
        rxmdFreiLast_.Append(row);
    // By the numbers read; equal numbers keep the file's order.
    rxmdFreiLast_.SortBy(0);
    rxmdFreiLast_.SetCurrent(0);
    FreiProfilBereinigen();
    return true;
}

// The result of LadeTRF can be ignored here, because ReadProfileFile has already shown the reason
// for a refusal and the old profile is still in place.
void TfmPatTrKDatNeu::acTRBFFreiImportExecute() {
    const QString file = TRFDateiWaehlen(6);
    if (!file.isEmpty())
        LadeTRF(file);
}

void TfmPatTrKDatNeu::acTRBFFreiExportExecute() {
    const QString file = TRFDateiWaehlen(7);
    if (!file.isEmpty())
        SpeichereTRF(file);
}

// Each call of a factory makes a new window and hands it over as a unique_ptr, so the caller owns
// it and no field contents are carried over from an earlier window.
void installPatTrKDatWindows() {
    setPatTrKDatEditorFactory([] { return std::make_unique<TfmPatTrKDatNeu>(); });
    setPatTrKDatChooserFactory([] { return std::make_unique<TfmPatTrKDatSimple>(); });
    setPasswordDialogFactory([] { return std::make_unique<TfmPasswordDlg>(); });
}

} // namespace orv
