/*
 * Shows and edits the settings of a long-term ECG analysis: analysis parameters, the event kinds
 * that get strips, the limits for automatic strips and, if wanted, the start of the recording. A
 * caller fills the dialog with the Setze methods, runs ShowModal and fetches the values with the
 * Lese methods; both sides find the controls by object name. SetzeAnalyseParameter has to come
 * before SetzeStreifenAuswahl, which looks at the SVES switch and the analysis kind. NumberEdit
 * holds typed numbers in a range and signals a correction, which the dialog reports in one label.
 * The OK button commits the fields first and closes only when nothing had to be corrected.
 */
#include "ui/patient/edfmLZEKGAnParNeu.h"

#include "controls/MLCBRB.h"
#include "controls/SuperButtonKomp.h"
#include "holter/edcLZEKG.h"
#include "platform/Error.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>

namespace orv {

namespace {

constexpr TColor kLZEKGAnParNeuBackground = 3355443;
// Entries of the string table: the hint shown when OK finds an unusable recording start, and the
// other caption that cbxVTachLenMax gets in FormShow when bAIVR is set.
constexpr int kStrBeginnPruefen = 15324;
constexpr int kStrAIVR = 15448;

// The boxes of the "Ereignisse" page and the event kinds each one stands for (none for the hidden
// boxes the analysis has no strips for). A supraventricular box has no caption: its label sits beside
// it in the group gbSV.
enum class LZEKGAnParNeuSpalte { Allgemein, SV, V, Multi };
// One row of the table that drives the page layout as well as setting and reading the selection.
// name becomes the object name by which box() finds the check box again. A hidden box that has
// kinds still takes part: kind 97 passed to SetzeStreifenAuswahl checks cbxSchrittmacher and comes
// back from LeseStreifenAuswahl, although the user does not see the box.
struct EreignisBox {
    const char* name;
    const char* caption; // the label's caption for a supraventricular box
    const char* label;   // supraventricular boxes only
    std::initializer_list<int> arten;
    LZEKGAnParNeuSpalte spalte;
    bool hidden;
};

// The order within a column is the order on the page. Hidden rows stand last in their column,
// because they use up a row too and would leave a gap between visible boxes.
const EreignisBox kEreignisBoxen[] = {
    {"cbxRRMin", "minimaler RR", nullptr, {1}, LZEKGAnParNeuSpalte::Allgemein, false},
    {"cbxRRMax", "Maximaler RR", nullptr, {2}, LZEKGAnParNeuSpalte::Allgemein, false},
    {"cbxHFmin", "minimale Herzfrequenz", nullptr, {3}, LZEKGAnParNeuSpalte::Allgemein, false},
    {"cbxHFMax", "maximale Herzfrequenz", nullptr, {4}, LZEKGAnParNeuSpalte::Allgemein, false},
    {"cbxPause", "Pausen", nullptr, {7, 8, 9}, LZEKGAnParNeuSpalte::Allgemein, false},
    {"cbxTachykardie", "Tachykardie", nullptr, {5}, LZEKGAnParNeuSpalte::Allgemein, false},
    {"cbxBradykardie", "Bradykardie", nullptr, {6}, LZEKGAnParNeuSpalte::Allgemein, false},
    {"cbxSchrittmacher", "Schrittmacher", nullptr, {97}, LZEKGAnParNeuSpalte::Allgemein, true},
    {"cbxRRIrreg", "Irreguläre RR", nullptr, {}, LZEKGAnParNeuSpalte::Allgemein, true},
    {"cbxSVES", "SVES (einzeln)", "lbSE", {10}, LZEKGAnParNeuSpalte::SV, false},
    {"cbxSVESPaar", "SVES Paar", "lbSP", {11}, LZEKGAnParNeuSpalte::SV, false},
    {"cbxSVTach", "SVES Salve", "lbSS", {12}, LZEKGAnParNeuSpalte::SV, false},
    {"cbxSTachLMax", "Längste SVES-Tach.", "lbSTL", {14}, LZEKGAnParNeuSpalte::SV, false},
    {"cbxSTachHFMax", "Schnellste SVES-Tach.", "lbSTS", {13}, LZEKGAnParNeuSpalte::SV, false},
    {"cbxVES", "VES (einzeln)", nullptr, {15}, LZEKGAnParNeuSpalte::V, false},
    {"cbxCouplet", "Couplet", nullptr, {16}, LZEKGAnParNeuSpalte::V, false},
    {"cbxVTach", "V-Salve", nullptr, {17}, LZEKGAnParNeuSpalte::V, false},
    {"cbxVTachLenMax", "Längste V-Tach", nullptr, {19}, LZEKGAnParNeuSpalte::V, false},
    {"cbxVTachHFMax", "Schnellste V-Tach", nullptr, {18}, LZEKGAnParNeuSpalte::V, false},
    {"cbxBigeminus", "Bigeminus", nullptr, {20}, LZEKGAnParNeuSpalte::V, false},
    {"cbxTrigeminus", "Trigeminus", nullptr, {21}, LZEKGAnParNeuSpalte::V, false},
    {"cbxQuadrigeminus", "Quadrigeminus", nullptr, {22}, LZEKGAnParNeuSpalte::V, false},
    {"cbxFrueheVES", "frühe VES", nullptr, {}, LZEKGAnParNeuSpalte::V, true},
    {"cbxRonT", "R auf T", nullptr, {}, LZEKGAnParNeuSpalte::V, true},
    {"mcbxPatEvent", "Patienten- Ereignisse", nullptr, {96}, LZEKGAnParNeuSpalte::Multi, false},
    {"mcbxVVFF",
     "Verdacht auf Vorhofflimmern  / Vorhofflattern",
     nullptr,
     {23},
     LZEKGAnParNeuSpalte::Multi,
     true},
    {"mcbxVFF", " Vorhofflimmern  / Vorhofflattern", nullptr, {24}, LZEKGAnParNeuSpalte::Multi, true},
};

// Kinds 23 and 24 come from the HES analysis only.
bool nurMitHES(const EreignisBox& b) {
    // The size test has to come first: some rows have an empty list, whose begin() must not be
    // dereferenced.
    return b.arten.size() == 1 && (*b.arten.begin() == 23 || *b.arten.begin() == 24);
}

// "dd.mm.yyyy hh:nn:ss" of the two edits; false when either part is no date or time.
bool beginnAusTexten(const QString& datum, const QString& zeit, TDateTime* result) {
    // Both parts are checked before *result is written, so on failure the caller's variable keeps
    // its value.
    const QDate d = de::parseDate(datum.trimmed());
    const QTime t = de::parseTime(zeit.trimmed());
    if (!d.isValid() || !t.isValid())
        return false;
    *result = toTDateTime(d, t);
    return true;
}

QLabel* makeLabel(QWidget* parent, const QString& caption, int x, int y, int w, int h = 20,
                  const char* name = nullptr) {
    auto* l = new QLabel(caption, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, h);
    return l;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h) {
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(QLatin1String(name));
    g->setGeometry(x, y, w, h);
    return g;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// NumberEdit

NumberEdit::NumberEdit(Format format, QWidget* parent) : QLineEdit(parent), format_(format) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The pattern also lets an empty text, a lone sign or a trailing separator through, since
    // these occur while a number is being typed. setRange later puts its own validator in place of
    // this one.
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*([,.][0-9]*)?")), this));
    // textEdited comes only from input by the user, not from setText. So showing a rounded or
    // grouped text does not feed back into value_, and typed_ tells user input from values set by
    // the program. Text that is no number, such as an empty field, counts as 0.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const double v = de::parseFloat(text, &ok);
        value_ = ok ? v : 0;
        typed_ = true;
    });
    showValue();
}

// Only typed numbers are held in the range. With a range of 1 to 300, a typed 500 reads as 300,
// whereas setValue(500) reads as 500 until the user edits the field, so a stored setting is not
// altered just by being displayed.
double NumberEdit::value() const {
    return typed_ ? std::clamp(value_, minimum_, maximum_) : value_;
}

void NumberEdit::setValue(double value) {
    // Infinity and NaN become 0, because the comparisons in value() and commitTyped rely on
    // ordinary numbers.
    value_ = std::isfinite(value) ? value : 0;
    typed_ = false;
    showValue();
}

// Sets the limits for typed input and accepts a minus sign only if the minimum is negative. The
// number already held is left as it is. minimum must not exceed maximum, as std::clamp requires.
void NumberEdit::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    const QString sign = minimum < 0 ? QStringLiteral("-?") : QString();
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(sign + QStringLiteral("[0-9]*([,.][0-9]*)?")), this));
}

int NumberEdit::wholeValue() const {
    // Fractions are cut off towards zero: 2.9 gives 2 and -2.9 gives -2. The limits are tested
    // before the conversion, since converting a double outside the range of int is undefined.
    const double t = std::trunc(value());
    if (t >= double(INT_MAX))
        return INT_MAX;
    if (t <= double(INT_MIN))
        return INT_MIN;
    return int(t);
}

QString NumberEdit::formatted(double value, Format format) {
    const int decimals = format == Whole ? 0 : 1;
    const double scale = decimals == 0 ? 1 : 10;
    // Halves away from zero, as the display formats round.
    const double scaled = std::round(std::fabs(value) * scale);
    // Numbers that would not fit a qint64 after scaling, and those that are not finite, go to the
    // plain formatter without grouping.
    if (!std::isfinite(scaled) || scaled > 9e17)
        return de::formatFloat(value);
    const qint64 n = qint64(scaled);
    // The points are inserted from the right, so positions still to come do not shift: 1234567
    // becomes 1234.567 at i = 4 and 1.234.567 at i = 1.
    QString ganz = QString::number(n / qint64(scale));
    for (int i = ganz.size() - 3; i > 0; i -= 3)
        ganz.insert(i, QLatin1Char('.'));
    QString text = ganz;
    if (decimals > 0)
        text += de::kDecimalSeparator + QString::number(n % qint64(scale));
    // The sign depends on the rounded number as well: -0.04 with one decimal rounds to n = 0 and
    // is shown without a minus.
    if (value < 0 && n != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

// With the focus the field shows the plain number for editing, without it the grouped and rounded
// text. value_ keeps its full precision in both cases.
void NumberEdit::showValue() {
    setText(hasFocus() ? de::formatFloat(value_) : formatted(value_, format_));
}

void NumberEdit::focusInEvent(QFocusEvent* event) {
    // The plain text is set before the base class runs, so that a selection it makes on entry by
    // the Tab key covers the new text.
    setText(de::formatFloat(value_));
    QLineEdit::focusInEvent(event);
}

// Replaces a typed number outside the range by the nearest limit and returns true if it did so.
// With a range of 1 to 300, a typed 500 leaves 300 in value_, emits corrected(500) and returns
// true; a second call finds nothing to do and returns false.
bool NumberEdit::commitTyped() {
    const double held = value();
    if (held == value_)
        return false;
    const double typed = value_;
    // The held value is stored before the signal goes out, because the receiver reads the new
    // number through value() for its message.
    value_ = held;
    showValue();
    emit corrected(typed);
    return true;
}

void NumberEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The typed number is committed before exited is emitted, so the handlers of the two heart
    // rate fields start from a value that already lies within the range of the edit.
    commitTyped();
    setText(formatted(value_, format_));
    emit exited();
}

// ---------------------------------------------------------------------------------------------------
// Construction

TfmLZEKGAnParNeu::TfmLZEKGAnParNeu(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmLZEKGAnParNeu"));
    setWindowTitle(QStringLiteral("Analyse-Einstellungen"));
    setFixedSize(668, 417);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorFromTColor(kLZEKGAnParNeuBackground));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    pcAnalyse = new QTabWidget(this);
    pcAnalyse->setObjectName(QStringLiteral("pcAnalyse"));
    pcAnalyse->setGeometry(0, 0, 668, 338);
    pcAnalyse->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { background: %1; color: white; "
                                                      "padding: 4px 12px; margin-right: 2px; }"
                                                      "QTabBar::tab:selected { font-weight: bold; }")
                                           .arg(colorFromTColor(kLZEKGAnParNeuBackground).name()));
    const struct {
        const char* name;
        const char* caption;
        void (TfmLZEKGAnParNeu::*build)(QWidget*);
    } seiten[] = {{"tsAnalyseParameter", "Analyse-Parameter", &TfmLZEKGAnParNeu::buildAnalysePage},
                  {"tsEreignisse", "Ereignisse", &TfmLZEKGAnParNeu::buildEreignissePage},
                  {"tsStreifen", "Autom. Streifen", &TfmLZEKGAnParNeu::buildStreifenPage}};
    // Each page is filled right after it has been added. The pages must exist before the rest of
    // the constructor, which looks for the number fields and installs the event filter by
    // searching the child widgets.
    for (const auto& s : seiten) {
        auto* page = new QWidget;
        page->setObjectName(QLatin1String(s.name));
        page->setAutoFillBackground(true);
        pcAnalyse->addTab(page, QString::fromUtf8(s.caption));
        (this->*s.build)(page);
    }

    cbxVorgabe = new QCheckBox(QStringLiteral("Vorgabe für neue Untersuchungen"), this);
    cbxVorgabe->setObjectName(QStringLiteral("cbxVorgabe"));
    cbxVorgabe->setGeometry(8, 360, 232, 22);
    // A value put into its range is never changed without a word.
    lbBereichKorrigiert_ = makeLabel(this, QString(), 8, 383, 232, 33, "lbBereichKorrigiert");
    lbBereichKorrigiert_->setWordWrap(true);
    lbBereichKorrigiert_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbBereichKorrigiert_->hide();
    // Connects the number fields of all pages, which is why this stands after the loop that builds
    // them. The field and the typed number are also remembered, so that clampHF can name what the
    // user entered if it narrows the same field further.
    for (NumberEdit* e : findChildren<NumberEdit*>())
        connect(e, &NumberEdit::corrected, this, [this, e](double typed) {
            korrigiertesFeld_ = e;
            korrigiertVon_ = typed;
            bereichKorrigiert(e, typed, e->minimum(), e->maximum());
        });

    gbAufzBeginn =
        makeGroup(this, "gbAufzBeginn", QStringLiteral("Beginn der Aufzeichnung"), 244, 342, 214, 66);
    dedBeginn = new QLineEdit(gbAufzBeginn);
    dedBeginn->setObjectName(QStringLiteral("dedBeginn"));
    // text() leaves out the blanks of an input mask, so an incomplete entry comes out shorter:
    // 12:3_:00 reads as 12:3:00, seven characters. The length test in bbtnOKClick relies on this
    // for both the date and the time.
    dedBeginn->setInputMask(QStringLiteral("00.00.0000;_"));
    dedBeginn->setGeometry(10, 28, 100, 24);
    medBeginnUhrzeit = new QLineEdit(gbAufzBeginn);
    medBeginnUhrzeit->setObjectName(QStringLiteral("medBeginnUhrzeit"));
    medBeginnUhrzeit->setInputMask(QStringLiteral("90:00:00;_"));
    medBeginnUhrzeit->setGeometry(120, 28, 80, 24);

    bbtnOK = new TSuperButton(this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->SetCaption(QStringLiteral("&OK"));
    bbtnOK->setGeometry(468, 362, 90, 36);
    bbtnOK->SetOnClick([this](QObject*) { bbtnOKClick(); });
    bbtnCancel = new TSuperButton(this);
    bbtnCancel->setObjectName(QStringLiteral("bbtnCancel"));
    bbtnCancel->SetCaption(QStringLiteral("&Abbrechen"));
    bbtnCancel->setGeometry(568, 362, 90, 36);
    bbtnCancel->SetOnClick([this](QObject*) { bbtnCancelClick(); });

    // The form sees every key first: Enter and Escape act wherever the focus is.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

TfmLZEKGAnParNeu::~TfmLZEKGAnParNeu() = default;

// Builds the page with the analysis parameters. The object names given here are the keys by which
// edit() and the Setze and Lese methods reach the fields, so a renamed field has to be changed
// there and in the range table below too.
void TfmLZEKGAnParNeu::buildAnalysePage(QWidget* page) {
    gbAuswertung_ = makeGroup(page, "gbAuswertung", QStringLiteral("Auswertung"), 8, 6, 212, 122);
    auswertungLabels_ << makeLabel(gbAuswertung_, QStringLiteral("Anzahl der Kanäle"), 10, 26, 110);
    auto* kanalAnzahl = new NumberEdit(NumberEdit::Whole, gbAuswertung_);
    kanalAnzahl->setObjectName(QStringLiteral("cedKanalAnzahl"));
    kanalAnzahl->setGeometry(130, 24, 70, 24);
    // The number of channels is for display only; rgAnalyseArtClick keeps the field disabled when
    // the analysis kind changes.
    kanalAnzahl->setEnabled(false);
    const QStringList kanaele{QStringLiteral("Kanal 1"), QStringLiteral("Kanal 2"),
                              QStringLiteral("Kanal 3")};
    auswertungLabels_ << makeLabel(gbAuswertung_, QStringLiteral("Analysekanal"), 10, 58, 110);
    cbxAnKanal_ = new QComboBox(gbAuswertung_);
    cbxAnKanal_->setObjectName(QStringLiteral("cbxAnKanal"));
    cbxAnKanal_->addItems(kanaele);
    cbxAnKanal_->setGeometry(110, 56, 90, 24);
    auswertungLabels_ << makeLabel(gbAuswertung_, QStringLiteral("Referenzkanal"), 10, 90, 110);
    cbxRefKanal_ = new QComboBox(gbAuswertung_);
    cbxRefKanal_->setObjectName(QStringLiteral("cbxRefKanal"));
    cbxRefKanal_->addItems(kanaele);
    cbxRefKanal_->setGeometry(110, 88, 90, 24);
    // The labels keep their colour while the group is disabled.
    for (QLabel* l : std::as_const(auswertungLabels_)) {
        QPalette p = l->palette();
        p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::white);
        l->setPalette(p);
    }

    rgAnalyseArt_ = makeGroup(page, "rgAnalyseArt", QStringLiteral("Analyse"), 8, 134, 212, 70);
    // The button ids 0 for Standard and 1 for HES are the numbers that AnalyseArt returns and the
    // other methods compare with.
    rgAnalyseArtButtons_ = new QButtonGroup(this);
    const char* arten[] = {"Standard", "HES"};
    for (int i = 0; i < 2; ++i) {
        auto* rb = new QRadioButton(QLatin1String(arten[i]), rgAnalyseArt_);
        rb->setObjectName(QStringLiteral("rgAnalyseArt_%1").arg(i));
        rb->setGeometry(10, 20 + 22 * i, 180, 20);
        rgAnalyseArtButtons_->addButton(rb, i);
    }
    // The choice of the analysis kind is not shown, yet its buttons still hold the state that
    // SetAnalyseArt sets and AnalyseArt reads. Its place overlaps that of gbRhythmus, so showing
    // it would need a new layout.
    rgAnalyseArt_->hide();
    connect(rgAnalyseArtButtons_, &QButtonGroup::idClicked, this, [this](int) { rgAnalyseArtClick(); });

    auto* hf = makeGroup(page, "gbHerzfrequenz", QStringLiteral("Herzfrequenz (BPM)"), 228, 6, 426, 122);
    auto numEdit = [](QWidget* parent, const char* name, NumberEdit::Format f, int x, int y) {
        auto* e = new NumberEdit(f, parent);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(x, y, 64, 24);
        return e;
    };
    makeLabel(hf, QStringLiteral("Tachykardie"), 10, 24, 180);
    numEdit(hf, "cedTachySchlaege", NumberEdit::Whole, 190, 22);
    makeLabel(hf, QStringLiteral("Schläge über"), 262, 24, 86);
    auto* tachy = numEdit(hf, "cedTachyKardie", NumberEdit::Whole, 350, 22);
    makeLabel(hf, QStringLiteral("Bradykardie"), 10, 50, 180);
    numEdit(hf, "cedBradySchlaege", NumberEdit::Whole, 190, 48);
    makeLabel(hf, QStringLiteral("Schläge unter"), 262, 50, 86);
    auto* brady = numEdit(hf, "cedBradyKardie", NumberEdit::Whole, 350, 48);
    makeLabel(hf, QStringLiteral("Ventrikuläre Tachykardie"), 10, 76, 240);
    numEdit(hf, "cedVTach", NumberEdit::Whole, 350, 74);
    makeLabel(hf, QStringLiteral("Supraventrikuläre Tachykardie"), 10, 100, 240);
    numEdit(hf, "cedSTach", NumberEdit::Whole, 350, 98);
    // These two fields have a second, narrower check against the plausible heart rates from the
    // settings, which runs when the field is left and after its own range has been applied.
    connect(tachy, &NumberEdit::exited, this, [this] { cedTachyKardieExit(); });
    connect(brady, &NumberEdit::exited, this, [this] { cedBradyKardieExit(); });

    auto* rhythmus = makeGroup(page, "gbRhythmus", QStringLiteral("Rhythmus"), 8, 136, 646, 164);
    for (int i = 0; i < 3; ++i) {
        const int y = 26 + 32 * i;
        makeLabel(rhythmus, QStringLiteral("Pausendauer (%1)").arg(i + 1), 10, y + 2, 120);
        // The helper needs a name, but these three are numbered, so the proper name is set on the
        // next line. The 2.5 seconds stand until SetzeAnalyseParameter supplies other durations.
        auto* e = numEdit(rhythmus, "", NumberEdit::OneDecimal, 140, y);
        e->setObjectName(QStringLiteral("cedPause%1Dauer").arg(i + 1));
        e->setValue(2.5);
        makeLabel(rhythmus, QStringLiteral("s"), 210, y + 2, 20);
    }
    cbKeineSVESAusw_ = new QCheckBox(QStringLiteral("Keine SVES auswerten"), rhythmus);
    cbKeineSVESAusw_->setObjectName(QStringLiteral("cbKeineSVESAusw"));
    cbKeineSVESAusw_->setGeometry(300, 24, 220, 22);
    makeLabel(rhythmus, QStringLiteral("(bek. Absoluta)"), 322, 44, 200, 18, "lbBekAbsoluta");
    connect(cbKeineSVESAusw_, &QCheckBox::toggled, this, [this] { cbKeineSVESAuswClick(); });
    makeLabel(rhythmus, QStringLiteral("SVES Vorzeitigkeit (%)"), 300, 84, 170);
    numEdit(rhythmus, "cedSVorzeitProzent", NumberEdit::Whole, 480, 82);
    makeLabel(rhythmus, QStringLiteral("VES Vorzeitigkeit (%)"), 300, 116, 170);
    numEdit(rhythmus, "cedVVorzeitProzent", NumberEdit::Whole, 480, 114);

    // What the analysis can work with: counts of beats, heart rates, pause durations in seconds and
    // prematurity in per cent.
    const struct {
        const char* name;
        double minimum, maximum;
        const char* caption;
    } bereiche[] = {
        {"cedTachySchlaege", 1, 999, "Tachykardie-Schläge"},
        {"cedBradySchlaege", 1, 999, "Bradykardie-Schläge"},
        {"cedTachyKardie", 1, 300, "Tachykardie-HF"},
        {"cedBradyKardie", 1, 300, "Bradykardie-HF"},
        {"cedVTach", 1, 300, "V-Tachykardie"},
        {"cedSTach", 1, 300, "SV-Tachykardie"},
        {"cedPause1Dauer", 0.1, 60, "Pausendauer (1)"},
        {"cedPause2Dauer", 0.1, 60, "Pausendauer (2)"},
        {"cedPause3Dauer", 0.1, 60, "Pausendauer (3)"},
        {"cedSVorzeitProzent", 0, 100, "SVES-Vorzeitigkeit"},
        {"cedVVorzeitProzent", 0, 100, "VES-Vorzeitigkeit"},
    };
    // Each name must match a field created above, because findChild returns null for an unknown
    // one and the result is used directly. The caption is the short name that appears in the
    // message about a corrected value.
    for (const auto& b : bereiche) {
        auto* e = page->findChild<NumberEdit*>(QLatin1String(b.name));
        e->setRange(b.minimum, b.maximum);
        e->caption = QString::fromUtf8(b.caption);
    }
}

void TfmLZEKGAnParNeu::buildEreignissePage(QWidget* page) {
    gbSV_ = makeGroup(page, "gbSV", QString(), 196, 4, 196, 150);
    // The next free row of each column, indexed by the order of LZEKGAnParNeuSpalte; a change to
    // that enum has to be followed here. In the first column the boxes come to stand at 10, 36, 62
    // and so on. The SV entry counts inside gbSV_, the others on the page.
    int y[4] = {10, 20, 10, 164};
    for (const EreignisBox& b : kEreignisBoxen) {
        const QString caption = QString::fromUtf8(b.caption);
        QCheckBox* c = nullptr;
        switch (b.spalte) {
        case LZEKGAnParNeuSpalte::Allgemein:
            c = new QCheckBox(caption, page);
            c->setGeometry(10, y[0], 180, 22);
            y[0] += 26;
            break;
        case LZEKGAnParNeuSpalte::SV:
            c = new QCheckBox(gbSV_);
            c->setGeometry(10, y[1], 20, 22);
            // The caption is a separate label so that its colour can be switched with the SVES
            // setting in cbKeineSVESAuswClick.
            svLabels_ << makeLabel(gbSV_, caption, 34, y[1] + 1, 156, 20, b.label);
            y[1] += 25;
            break;
        case LZEKGAnParNeuSpalte::V:
            c = new QCheckBox(caption, page);
            c->setGeometry(404, y[2], 160, 22);
            y[2] += 26;
            break;
        case LZEKGAnParNeuSpalte::Multi:
            c = new TMultiCheckBox(caption, page);
            c->setGeometry(200, y[3], 190, 38);
            // The caption label of the kit's box takes the button's text colour.
            if (auto* l = c->findChild<QLabel*>(QStringLiteral("lbCaption"))) {
                QPalette p = l->palette();
                p.setColor(QPalette::ButtonText, Qt::white);
                p.setColor(QPalette::WindowText, Qt::white);
                l->setPalette(p);
            }
            y[3] += 42;
            break;
        }
        c->setObjectName(QLatin1String(b.name));
        if (b.hidden)
            c->hide();
    }
    for (QLabel* l : std::as_const(svLabels_))
        setLabelColor(l, clLabelEnabled);

    auto* alle = new TSuperButton(page);
    alle->setObjectName(QStringLiteral("bbtnAlle"));
    alle->SetCaption(QStringLiteral(" Alle wählen  "));
    alle->setGeometry(560, 10, 96, 30);
    alle->SetOnClick([this](QObject*) { bbtnAlleClick(); });
    auto* keine = new TSuperButton(page);
    keine->setObjectName(QStringLiteral("bbtnKeine"));
    keine->SetCaption(QStringLiteral("Keine wählen"));
    keine->setGeometry(560, 48, 96, 30);
    keine->SetOnClick([this](QObject*) { bbtnKeineClick(); });
}

void TfmLZEKGAnParNeu::buildStreifenPage(QWidget* page) {
    const struct {
        const char* name;
        const char* label;
        const char* caption;
    } felder[] = {
        {"cedMaxAnzahlStreifen", "Maximale Anzahl aller EKG-Streifen", "Anzahl EKG-Streifen"},
        {"cedMaxAnzahlSTStreifen", "Maximale Anzahl aller ST-Ereignisstreifen", "Anzahl ST-Streifen"},
        {"cedMaxAnzahlProIntervall", "Maximale Anzahl pro Intervall", "Anzahl pro Intervall"},
        {"cedMaxAnzahlGlBezProIntervall", "Maximale Anzahl mit gleicher Bezeichnung pro Intervall",
         "Gleiche pro Intervall"},
        {"cedMaxAnzahlGlBez", "Maximale Anzahl mit gleicher Bezeichnung ", "Gleiche Bezeichnung"},
        {"cedMinAbstandGlBez",
         "Minimal-Abstand (min) zwischen EKG-Streifen mit gleicher Bezeichnung pro Intervall",
         "Minimal-Abstand"},
    };
    int y = 14;
    // label is the full text beside the field, while caption is the short form for the narrow
    // correction message. The rows start at 14 and are 40 apart, which puts the sixth at 214.
    for (const auto& f : felder) {
        makeLabel(page, QString::fromUtf8(f.label), 12, y + 2, 520);
        auto* e = new NumberEdit(NumberEdit::Whole, page);
        e->setObjectName(QLatin1String(f.name));
        e->setGeometry(560, y, 80, 24);
        // Counts of strips, and a distance of at most a day in minutes.
        e->setRange(0, std::string_view(f.name) == "cedMinAbstandGlBez" ? 1440 : 9999);
        e->caption = QString::fromUtf8(f.caption);
        y += 40;
    }
}

// ---------------------------------------------------------------------------------------------------
// Helpers

QCheckBox* TfmLZEKGAnParNeu::box(const char* name) const {
    // Searches the pages and groups below the dialog as well, and finds the TMultiCheckBox boxes
    // too, as they are QCheckBox objects. A missing name raises an Error instead of handing out
    // null; edit() does the same. Within the handlers guarded() turns it into a message, while a
    // direct call of a Setze or Lese method passes it on to the caller.
    auto* c = findChild<QCheckBox*>(QLatin1String(name));
    if (!c)
        throw Error(
            QStringLiteral("Analyse-Einstellungen: Kontrollkästchen %1 fehlt").arg(QLatin1String(name)));
    return c;
}

NumberEdit* TfmLZEKGAnParNeu::edit(const char* name) const {
    auto* e = findChild<NumberEdit*>(QLatin1String(name));
    if (!e)
        throw Error(QStringLiteral("Analyse-Einstellungen: Eingabefeld %1 fehlt").arg(QLatin1String(name)));
    return e;
}

void TfmLZEKGAnParNeu::setLabelColor(QLabel* label, TColor color) {
    QPalette p = label->palette();
    // Without a colour group, setColor applies to the active, inactive and disabled state alike,
    // so the label shows the chosen colour even while gbSV_ is disabled.
    p.setColor(QPalette::WindowText, colorFromTColor(color));
    label->setPalette(p);
}

// Runs the body of an event handler and shows an exception as a message, because exceptions must
// not travel through Qt's event loop. A return inside the lambda leaves only the lambda, so
// statements after guarded() still run.
template <typename F> void TfmLZEKGAnParNeu::guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

int TfmLZEKGAnParNeu::AnalyseArt() const {
    // Gives -1 while no button is checked, a case that rgAnalyseArtClick replaces by Standard.
    return rgAnalyseArtButtons_->checkedId();
}

void TfmLZEKGAnParNeu::SetAnalyseArt(int index) {
    // An index without a button first clears the selection. An exclusive group does not let its
    // checked button be unchecked, hence the switch around it. The call at the end then falls back
    // to Standard: SetAnalyseArt(5) leaves no button checked, AnalyseArt gives -1 and button 0 is
    // checked.
    if (QAbstractButton* b = rgAnalyseArtButtons_->button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton* checked = rgAnalyseArtButtons_->checkedButton()) {
        rgAnalyseArtButtons_->setExclusive(false);
        checked->setChecked(false);
        rgAnalyseArtButtons_->setExclusive(true);
    }
    rgAnalyseArtClick();
}

// ---------------------------------------------------------------------------------------------------
// Set and read operations

void TfmLZEKGAnParNeu::SetzeAnalyseParameter(int nKanaele, int nAnalyseKanal, int nReferenzKanal,
                                             int nTachykardieSchlaege, int nBradykardieSchlaege,
                                             int nTachykardieHF, int nBradykardieHF, int nVTachHF,
                                             int nSTachHF, double dPause1, double dPause2, double dPause3,
                                             bool bKeineSAusw, double dVVorzeit, double dSVorzeit,
                                             bool bBeginnZeigen, TDateTime dtBeginn, bool bHES,
                                             bool bHESVerfuegbar_) {
    // Stored first, because the choice of the analysis kind below, FormShow and
    // LeseAnalyseParameter all depend on it.
    bHESVerfuegbar = bHESVerfuegbar_;
    edit("cedKanalAnzahl")->setValue(nKanaele);
    // Channels count from 1, the combo box from 0: channel 2 becomes index 1. Anything outside 1
    // to 3 gives -1, an empty selection, which LeseAnalyseParameter returns as channel 0.
    auto kanalIndex = [](int kanal) { return kanal >= 1 && kanal <= 3 ? kanal - 1 : -1; };
    cbxAnKanal_->setCurrentIndex(kanalIndex(nAnalyseKanal));
    cbxRefKanal_->setCurrentIndex(kanalIndex(nReferenzKanal));

    edit("cedTachySchlaege")->setValue(nTachykardieSchlaege);
    edit("cedBradySchlaege")->setValue(nBradykardieSchlaege);
    edit("cedTachyKardie")->setValue(nTachykardieHF);
    edit("cedBradyKardie")->setValue(nBradykardieHF);
    edit("cedVTach")->setValue(nVTachHF);
    edit("cedSTach")->setValue(nSTachHF);
    edit("cedPause1Dauer")->setValue(dPause1);
    edit("cedPause2Dauer")->setValue(dPause2);
    edit("cedPause3Dauer")->setValue(dPause3);

    cbKeineSVESAusw_->setChecked(bKeineSAusw);
    // toggled fires only when the state changes, so the handler is called directly to bring the SV
    // boxes in line even if the switch already had this state.
    cbKeineSVESAuswClick();

    edit("cedVVorzeitProzent")->setValue(dVVorzeit);
    edit("cedSVorzeitProzent")->setValue(dSVorzeit);

    // Without a start to show, dtAufzBeginn and the two edits keep what they held, and the hidden
    // group tells bbtnOKClick and LeseAnalyseParameter to skip the start.
    gbAufzBeginn->setVisible(bBeginnZeigen);
    if (bBeginnZeigen) {
        dedBeginn->setText(de::formatDate(dateFromTDateTime(dtBeginn)));
        medBeginnUhrzeit->setText(de::formatTime(timeFromTDateTime(dtBeginn)));
        dtAufzBeginn = dtBeginn;
    }

    // HES is chosen only if it is both requested and available. The call also sets the enabled
    // state of the channel group and the two HES boxes.
    SetAnalyseArt(bHESVerfuegbar && bHES ? 1 : 0);
}

void TfmLZEKGAnParNeu::LeseAnalyseParameter(int& nKanaele, int& nAnalyseKanal, int& nReferenzKanal,
                                            int& nTachykardieSchlaege, int& nBradykardieSchlaege,
                                            int& nTachykardieHF, int& nBradykardieHF, int& nVTachHF,
                                            int& nSTachHF, double& dPause1, double& dPause2, double& dPause3,
                                            bool& bKeineSAusw, double& dVVorzeit, double& dSVorzeit,
                                            bool& bBeginnGezeigt, TDateTime& dtBeginn, bool& bHES) {
    nKanaele = edit("cedKanalAnzahl")->wholeValue();
    nAnalyseKanal = cbxAnKanal_->currentIndex() + 1;
    nReferenzKanal = cbxRefKanal_->currentIndex() + 1;
    nTachykardieSchlaege = edit("cedTachySchlaege")->wholeValue();
    nBradykardieSchlaege = edit("cedBradySchlaege")->wholeValue();
    nTachykardieHF = edit("cedTachyKardie")->wholeValue();
    nBradykardieHF = edit("cedBradyKardie")->wholeValue();
    nVTachHF = edit("cedVTach")->wholeValue();
    nSTachHF = edit("cedSTach")->wholeValue();
    dPause1 = edit("cedPause1Dauer")->value();
    dPause2 = edit("cedPause2Dauer")->value();
    dPause3 = edit("cedPause3Dauer")->value();
    bKeineSAusw = cbKeineSVESAusw_->isChecked();
    dVVorzeit = edit("cedVVorzeitProzent")->value();
    dSVorzeit = edit("cedSVorzeitProzent")->value();

    // isHidden asks for the group's own setting. isVisible would be false for it as soon as the
    // dialog is closed, which is when the values are normally read.
    bBeginnGezeigt = !gbAufzBeginn->isHidden();
    if (bBeginnGezeigt) {
        TDateTime beginn = 0;
        if (beginnAusTexten(dedBeginn->text(), medBeginnUhrzeit->text(), &beginn)) {
            dtAufzBeginn = beginn;
            dtBeginn = beginn;
        } else {
            // The start stays as it was; the analysis kind is still read.
            showError(QStringLiteral("'%1 %2' ist kein gültiges Datum und Uhrzeit")
                          .arg(dedBeginn->text().trimmed(), medBeginnUhrzeit->text().trimmed()));
        }
    }
    // If HES is not available, the caller's bHES is left untouched.
    if (bHESVerfuegbar)
        bHES = AnalyseArt() == 1;
}

// Checks a box if at least one of its kinds is in the set, so the box for pauses with kinds 7, 8
// and 9 is checked for 8 alone. Reading it back then yields all three. Boxes without kinds are
// passed over.
void TfmLZEKGAnParNeu::SetzeStreifenAuswahl(TEKGEreignisArten arten) {
    const bool keineSV = cbKeineSVESAusw_->isChecked();
    const bool hes = AnalyseArt() == 1;
    for (const EreignisBox& b : kEreignisBoxen) {
        if (b.arten.size() == 0)
            continue;
        bool an = false;
        for (int art : b.arten)
            an = an || arten.Contains(_TEKGEreignisArt(art));
        // Exclusions win over the given set: no SV box is checked while SVES are not evaluated,
        // and kinds 23 and 24 need HES. Both states are read from the controls, so they must have
        // been set beforehand.
        if (b.spalte == LZEKGAnParNeuSpalte::SV && keineSV)
            an = false;
        if (nurMitHES(b) && !hes)
            an = false;
        box(b.name)->setChecked(an);
    }
}

void TfmLZEKGAnParNeu::LeseStreifenAuswahl(TEKGEreignisArten& arten) {
    // The caller's set is emptied first, so the result reflects the boxes alone. The SVES switch
    // needs no test here, because cbKeineSVESAuswClick has already unchecked and disabled the SV
    // boxes. The HES test is needed, as changing the analysis kind does not uncheck those two
    // boxes.
    arten.Clear();
    const bool hes = AnalyseArt() == 1;
    for (const EreignisBox& b : kEreignisBoxen) {
        if (b.arten.size() == 0 || !box(b.name)->isChecked())
            continue;
        if (nurMitHES(b) && !hes)
            continue;
        for (int art : b.arten)
            arten << _TEKGEreignisArt(art);
    }
}

namespace {
// The order must match the value arrays in SetzeStreifenGrenzen and LeseStreifenGrenzen, which are
// paired with it by index; both loops run over exactly six entries.
const char* const kStreifenFelder[] = {"cedMaxAnzahlStreifen",     "cedMaxAnzahlSTStreifen",
                                       "cedMaxAnzahlProIntervall", "cedMaxAnzahlGlBezProIntervall",
                                       "cedMaxAnzahlGlBez",        "cedMinAbstandGlBez"};
} // namespace

void TfmLZEKGAnParNeu::SetzeStreifenGrenzen(int nStrMax, int nStrMaxST, int nStrMaxProInt,
                                            int nStrMaxGlBezProInt, int nStrMaxGlBez, int nStrMinAbstGlBez) {
    const int werte[] = {nStrMax,      nStrMaxST,       nStrMaxProInt, nStrMaxGlBezProInt,
                         nStrMaxGlBez, nStrMinAbstGlBez};
    for (int i = 0; i < 6; ++i)
        edit(kStreifenFelder[i])->setValue(werte[i]);
}

void TfmLZEKGAnParNeu::LeseStreifenGrenzen(int& nStrMax, int& nStrMaxST, int& nStrMaxProInt,
                                           int& nStrMaxGlBezProInt, int& nStrMaxGlBez,
                                           int& nStrMinAbstGlBez) {
    // Pointers to the output parameters, so that one loop can write them in the order of
    // kStreifenFelder.
    int* werte[] = {&nStrMax,      &nStrMaxST,       &nStrMaxProInt, &nStrMaxGlBezProInt,
                    &nStrMaxGlBez, &nStrMinAbstGlBez};
    for (int i = 0; i < 6; ++i)
        *werte[i] = edit(kStreifenFelder[i])->wholeValue();
}

void TfmLZEKGAnParNeu::SetzeVorgabe(bool bGesetzt, bool bSichtbar) {
    cbxVorgabe->setVisible(bSichtbar);
    // An invisible box is left unchecked, so no default can be saved that the user did not see.
    // LeseVorgabe tests the same two conditions, with isHidden because the dialog may be closed by
    // then.
    cbxVorgabe->setChecked(bSichtbar && bGesetzt);
}

bool TfmLZEKGAnParNeu::LeseVorgabe() {
    return !cbxVorgabe->isHidden() && cbxVorgabe->isChecked();
}

int TfmLZEKGAnParNeu::ShowModal() {
    // Ends with mrOk or mrCancel, the codes that the handlers and reject() pass to done().
    return exec();
}

// ---------------------------------------------------------------------------------------------------
// Handlers

void TfmLZEKGAnParNeu::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. They must not move the window or send the user back to the first page.
    if (event->spontaneous())
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TfmLZEKGAnParNeu::FormShow() {
    // The plausible range of the heart rate comes from the long-term ECG settings, read by a record
    // that is built for nothing else.
    guarded([this] {
        // Guarded apart from the rest, so that the page and the analysis kind are still prepared
        // if the settings cannot be read. The two limits then keep their earlier values.
        const TLangzeitEKG lzekg(QString(), nullptr, nullptr, false);
        nUntereHFGrenze = lzekg.nPlsbMinHF;
        nObereHFGrenze = lzekg.nPlsbMaxHF;
    });
    guarded([this] {
        pcAnalyse->setCurrentIndex(0);
        // Without HES the choice is set to Standard here too, whatever SetzeAnalyseParameter or
        // the user's last choice left behind.
        if (!bHESVerfuegbar) {
            SetAnalyseArt(0);
            rgAnalyseArt_->setEnabled(false);
        }
        if (bAIVR)
            box("cbxVTachLenMax")->setText(LoadStr(kStrAIVR));
    });
}

void TfmLZEKGAnParNeu::bbtnOKClick() {
    guarded([this] {
        // Enter inside a field presses OK without leaving the field: a typed value is held in its
        // range and the rates in the plausible one here as well, so no value outside reaches the
        // analysis. A value corrected so keeps the window open, saying what was corrected.
        bool korrigiert = false;
        // commitTyped stands on the left of the operator so that it runs for each field; the other
        // way round, the first correction would keep the remaining fields from being committed.
        // The same holds for clampHF below.
        for (NumberEdit* e : findChildren<NumberEdit*>())
            korrigiert = e->commitTyped() || korrigiert;
        korrigiert = clampHF(edit("cedTachyKardie")) || korrigiert;
        korrigiert = clampHF(edit("cedBradyKardie")) || korrigiert;
        // The remembered field is dropped only now, since both clampHF calls may still need the
        // number that was typed.
        korrigiertesFeld_ = nullptr;
        if (korrigiert)
            return;
        if (gbAufzBeginn->isHidden()) {
            done(mrOk);
            return;
        }
        const QString zeit = medBeginnUhrzeit->text().trimmed();
        const QString datum = dedBeginn->text().trimmed();
        TDateTime beginn = 0;
        // The start must be complete, a real date and time and not in the future. The full lengths
        // are 8 for hh:nn:ss and 10 for dd.mm.yyyy. If a condition fails, the hint appears and the
        // window stays open.
        if (zeit.size() == 8 && datum.size() == 10 && beginnAusTexten(datum, zeit, &beginn) &&
            beginn <= nowTDateTime()) {
            dtAufzBeginn = beginn;
            done(mrOk);
            return;
        }
        showHint(LoadStr(kStrBeginnPruefen));
    });
}

void TfmLZEKGAnParNeu::bbtnCancelClick() {
    done(mrCancel);
}

// QDialog calls this when the window is closed by its close box, so that way out gives mrCancel as
// well.
void TfmLZEKGAnParNeu::reject() {
    done(mrCancel);
}

void TfmLZEKGAnParNeu::bbtnAlleClick() {
    guarded([this] {
        // Selects kinds 1 to 22 and 96 and 97. As 23 and 24 are not in the set, their boxes end up
        // unchecked, and SV boxes stay unchecked while SVES are not evaluated.
        TEKGEreignisArten alle;
        for (int art = 1; art <= 22; ++art)
            alle << _TEKGEreignisArt(art);
        alle << _TEKGEreignisArt(96) << _TEKGEreignisArt(97);
        SetzeStreifenAuswahl(alle);
    });
}

void TfmLZEKGAnParNeu::bbtnKeineClick() {
    guarded([this] { SetzeStreifenAuswahl(TEKGEreignisArten()); });
}

// Runs on the toggled signal and directly from SetzeAnalyseParameter. Switching the evaluation off
// unchecks the SV boxes; switching it on again enables them but does not bring back the earlier
// selection.
void TfmLZEKGAnParNeu::cbKeineSVESAuswClick() {
    guarded([this] {
        const bool keine = cbKeineSVESAusw_->isChecked();
        for (const EreignisBox& b : kEreignisBoxen) {
            if (b.spalte != LZEKGAnParNeuSpalte::SV)
                continue;
            QCheckBox* c = box(b.name);
            if (keine)
                c->setChecked(false);
            c->setEnabled(!keine);
        }
        for (QLabel* l : std::as_const(svLabels_))
            setLabelColor(l, keine ? clLabelDisabled : clLabelEnabled);
        gbSV_->setEnabled(!keine);
    });
}

void TfmLZEKGAnParNeu::rgAnalyseArtClick() {
    guarded([this] {
        if (AnalyseArt() != 0 && AnalyseArt() != 1) {
            // setChecked does not raise idClicked, so this does not call the handler again.
            rgAnalyseArtButtons_->button(0)->setChecked(true);
        }
        const bool hes = AnalyseArt() == 1;
        // With HES the channel choice does not apply and is disabled, while the two boxes for
        // kinds 23 and 24 become available; with Standard it is the reverse.
        gbAuswertung_->setEnabled(!hes);
        cbxAnKanal_->setEnabled(!hes);
        cbxRefKanal_->setEnabled(!hes);
        edit("cedKanalAnzahl")->setEnabled(false);
        box("mcbxVVFF")->setEnabled(hes);
        box("mcbxVFF")->setEnabled(hes);
    });
}

// Brings a heart rate into the plausible range of the settings and returns true if it changed. A
// limit of 0 or less means that side is free. With limits 20 and 250, a typed 500 is first cut to
// 300 by the edit and then to 250 here, and the message says 500 to 250, since korrigiertVon_
// still holds the typed number.
bool TfmLZEKGAnParNeu::clampHF(NumberEdit* e) {
    const int v = e->wholeValue();
    int gehalten = v;
    if (nObereHFGrenze > 0 && v > nObereHFGrenze)
        gehalten = nObereHFGrenze;
    if (nUntereHFGrenze > 0 && v < nUntereHFGrenze)
        gehalten = nUntereHFGrenze;
    if (gehalten == v)
        return false;
    // Must precede the message, which reads the new number from the field.
    e->setValue(gehalten);
    // A free side of the plausible range is that of the edit.
    bereichKorrigiert(e, korrigiertesFeld_ == e ? korrigiertVon_ : v,
                      nUntereHFGrenze > 0 ? nUntereHFGrenze : e->minimum(),
                      nObereHFGrenze > 0 ? nObereHFGrenze : e->maximum());
    return true;
}

void TfmLZEKGAnParNeu::bereichKorrigiert(NumberEdit* e, double vorher, double minimum, double maximum) {
    // Numbers appear in the format of the field concerned, so pause durations show one decimal and
    // counts none. There is a single label, so a later correction replaces the text of an earlier
    // one.
    const auto text = [e](double v) { return NumberEdit::formatted(v, e->format()); };
    lbBereichKorrigiert_->setText(
        QStringLiteral("%1: %2 auf %3 gesetzt (erlaubt %4 bis %5)")
            .arg(e->caption, text(vorher), text(e->value()), text(minimum), text(maximum)));
    lbBereichKorrigiert_->show();
}

void TfmLZEKGAnParNeu::cedTachyKardieExit() {
    guarded([this] { clampHF(edit("cedTachyKardie")); });
    // Forgetting the field here keeps a later correction from reporting a number typed earlier. It
    // stands outside guarded() so that it also happens after an error.
    korrigiertesFeld_ = nullptr;
}

void TfmLZEKGAnParNeu::cedBradyKardieExit() {
    guarded([this] { clampHF(edit("cedBradyKardie")); });
    korrigiertesFeld_ = nullptr;
}

// Handles keys that reach the dialog itself; for its child widgets eventFilter does the same
// before they see the key.
void TfmLZEKGAnParNeu::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        bbtnOK->Click();
        return;
    case Qt::Key_Escape:
        event->accept();
        bbtnCancel->Click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool TfmLZEKGAnParNeu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The key goes no further.
            bbtnOK->Click();
            return true;
        case Qt::Key_Escape:
            bbtnCancel->Click();
            return true;
        default:
            break;
        }
    }
    // Other keys and events go on to the widget as usual.
    return QDialog::eventFilter(watched, event);
}

void installLZEKGAnParDialog() {
    // The database argument is not used by this dialog. Each request gets a new window without a
    // parent, owned by the returned unique_ptr.
    setLZEKGAnParDialogFactory(
        [](TExtDB*) -> std::unique_ptr<LZEKGAnParDialog> { return std::make_unique<TfmLZEKGAnParNeu>(); });
}

} // namespace orv
