/*
 * Works out a target heart rate and an alarm heart rate from a choice of four formulas, one to a
 * tab. The constructor builds the tabs, restores the last choices from the registry and then
 * connects the controls, so that a change of tab, list or text runs Berechnen. That method reads
 * the controls anew, uses the age FormShow took from the patient, and leaves its results in nTHF_
 * and nAlarmHF_, with bTHF_ and bAlarmHF_ saying whether they count. The destructor saves the
 * choices, whichever way the dialog was closed.
 */
#include "ui/training/edfmHFCalc.h"

#include "controls/SuperButtonKomp.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "records/edcPatient.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace orv {

namespace {

const QString kKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB\\HFCalculator");

// The factor tables (item index -> factor; the last entry for any other index, -1 included).
// Appended to an alarm heart rate that the editor does not take over.
constexpr const char* kAlarmNichtPlausibel = " (nicht plausibel, wird nicht übernommen)";
// The position in a table is the position in the combo box filled in the constructor: "extensives
// Ausdauertraining" is item 1 and so 0.6. A new or moved list item needs the same change here. The
// two Lagerström tables have no fallback, because Berechnen reads them only with an item chosen.
constexpr float kKarvonen[] = {0.8f, 0.6f, 0.5f};
constexpr float kKarvonenSonst = 0.8f;
constexpr float kLStrom1[] = {0.55f, 0.6f, 0.65f, 0.7f, 0.75f};
constexpr float kLStrom2[] = {0.6f, 0.65f, 0.7f, 0.75f};
constexpr float kLFi[] = {1.0f, 1.03f, 1.06f};
constexpr float kLFiSonst = 1.06f;
constexpr float kTZi[] = {1.0f, 1.1f, 1.2f};
constexpr float kTZiSonst = 1.2f;
constexpr float kGFi[] = {1.1f, 1.06f, 1.03f, 1.0f};
constexpr float kGFiSonst = 1.0f;
constexpr float kACSM[] = {0.6f, 0.7f, 0.8f};
constexpr float kACSMSonst = 0.8f;

template <size_t N> float faktor(const float (&table)[N], int index, float sonst) {
    return index >= 0 && index < static_cast<int>(N) ? table[index] : sonst;
}

// Built once, at the first call. Refusing group separators makes "0.85" an error, since the dot is
// the German group separator and not a decimal sign.
const QLocale& german() {
    static const QLocale locale = [] {
        QLocale l(QLocale::German, QLocale::Germany);
        l.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
        return l;
    }();
    return locale;
}

// Writes the decimal comma that german() expects, so 0.85 becomes "0,85" and steigung() can read
// the field back.
QString floatText(double value) {
    return QString::number(value, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

TfmHFCalc::TfmHFCalc(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmHFCalc"));
    setWindowTitle(QStringLiteral("Herzfrequenz-Rechner"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* l = new QVBoxLayout(this);
    pcFormel_ = new QTabWidget;
    pcFormel_->setObjectName(QStringLiteral("pcFormel"));
    pcFormel_->setStyleSheet(
        QStringLiteral("QTabBar::tab { color: white; background: rgb(51,51,51); padding: 4px; }"
                       "QTabBar::tab:selected { background: rgb(89,89,89); }"));
    l->addWidget(pcFormel_);
    auto combo = [](const char* name, QStringList items) {
        auto* c = new QComboBox;
        c->setObjectName(QLatin1String(name));
        c->addItems(items);
        // Adding items to an empty combo box selects the first one; -1 takes that back, so that
        // nothing counts as chosen yet.
        c->setCurrentIndex(-1);
        return c;
    };
    // The order of the page calls below fixes the tab index: 0 Karvonen, 1 Lagerström, 2
    // Hottenrott, 3 ACSM. Berechnen switches on it and the registry stores it, so reordering the
    // tabs needs changes there.
    auto page = [this](const char* name, const char* caption) {
        auto* p = new QWidget;
        p->setObjectName(QLatin1String(name));
        p->setAutoFillBackground(true);
        p->setPalette(palette());
        pcFormel_->addTab(p, QString::fromUtf8(caption));
        auto* g = new QGridLayout(p);
        g->setRowStretch(10, 1);
        return g;
    };
    auto label = [](const char* text, const char* name = nullptr) {
        auto* lb = new QLabel(QString::fromUtf8(text));
        lb->setStyleSheet(QStringLiteral("color: white"));
        if (name)
            lb->setObjectName(QLatin1String(name));
        return lb;
    };
    {
        QGridLayout* g = page("tsKarvonen", "Karvonen-Formel");
        cbxKarvonen_ = combo("cbxKarvonen",
                             {QStringLiteral("intensives Ausdauertraining"),
                              QStringLiteral("extensives Ausdauertraining"), QStringLiteral("untrainiert")});
        g->addWidget(label("Ausdauerverhalten"), 0, 0);
        g->addWidget(cbxKarvonen_, 0, 1);
    }
    {
        QGridLayout* g = page("tsLagerstroem", "Lagerström-Formel");
        cbxLStrom1_ = combo("cbxLStrom1", {QStringLiteral("krank, untrainiert"), QStringLiteral("gesund"),
                                           QStringLiteral("gesund + 2 x Sport pro Woche"),
                                           QStringLiteral("Sportler (4 x Sport pro Woche)"),
                                           QStringLiteral("Hochleistungssportler")});
        cbxLStrom2_ = combo("cbxLStrom2",
                            {QStringLiteral("Einsteiger"), QStringLiteral("Hobbysportler"),
                             QStringLiteral("Leistungssportler"), QStringLiteral("Hochleistungssportler")});
        g->addWidget(label("Fitnesskategorie"), 0, 0);
        g->addWidget(cbxLStrom1_, 0, 1);
        g->addWidget(label("alternative Formel"), 1, 0);
        g->addWidget(cbxLStrom2_, 1, 1);
    }
    {
        QGridLayout* g = page("tsHottenrott", "Hottenrott-Formel");
        cbxLFi_ = combo("cbxLFi", {QStringLiteral("Einsteiger"), QStringLiteral("Fitnesssportler"),
                                   QStringLiteral("Leistungssportler")});
        cbxTZi_ =
            combo("cbxTZi", {QStringLiteral("Fettstoffwechsel"), QStringLiteral("Herzkreislauf-Training"),
                             QStringLiteral("intensives Ausdauertraining")});
        cbxGFi_ = combo("cbxGFi",
                        {QString::fromUtf8("niedrige Intensität"), QString::fromUtf8("mittlere Intensität"),
                         QString::fromUtf8("hohe Intensität"), QStringLiteral("Fettstoffwechsel")});
        lbGFi_ = label("Geschlechtsfaktor", "lbGFi");
        g->addWidget(label("Leistungsfaktoren"), 0, 0);
        g->addWidget(cbxLFi_, 0, 1);
        g->addWidget(label("Trainingsziel"), 1, 0);
        g->addWidget(cbxTZi_, 1, 1);
        g->addWidget(lbGFi_, 2, 0);
        g->addWidget(cbxGFi_, 2, 1);
    }
    {
        QGridLayout* g = page("tsACSM", "ACSM");
        cbxACSM_ = combo("cbxACSM", {QStringLiteral("untrainiert"), QStringLiteral("trainiert"),
                                     QStringLiteral("Leistungssportler")});
        g->addWidget(label("Leistungsstand"), 0, 0);
        g->addWidget(cbxACSM_, 0, 1);
    }

    auto edit = [](const char* name) {
        auto* e = new QLineEdit;
        e->setObjectName(QLatin1String(name));
        e->setMaximumWidth(60);
        return e;
    };
    auto button = [this](const char* name, const char* caption, int width, void (TfmHFCalc::*handler)()) {
        auto* b = new TSuperButton;
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setFixedSize(width, 25);
        b->SetOnClick([this, handler](QObject*) { (this->*handler)(); });
        return b;
    };
    auto* werte = new QGridLayout;
    edHFmax_ = edit("edHFmax");
    edRP_ = edit("edRP");
    edSteigung_ = edit("edSteigung");
    edOff_ = edit("edOff");
    werte->addWidget(label("HFmax:"), 0, 0);
    werte->addWidget(edHFmax_, 0, 1);
    werte->addWidget(label("bpm"), 0, 2);
    werte->addWidget(button("Button1", "HFmax = 220 - LA", 140, &TfmHFCalc::Button1Click), 0, 3);
    werte->addWidget(button("Button2", "HFmax = 208 - 0,7 LA", 170, &TfmHFCalc::Button2Click), 0, 4);
    werte->addWidget(label("Ruhepuls:"), 1, 0);
    werte->addWidget(edRP_, 1, 1);
    werte->addWidget(label("bpm"), 1, 2);
    auto* alarm = new QHBoxLayout;
    alarm->addWidget(label("Alarm HF :"));
    alarm->addWidget(edSteigung_);
    alarm->addWidget(label("x HFmax +"));
    alarm->addWidget(edOff_);
    alarm->addWidget(label("bpm"));
    alarm->addStretch();
    werte->addLayout(alarm, 2, 0, 1, 5);
    l->addLayout(werte);

    auto* rueck = new QGroupBox(QString::fromUtf8("Rückgabewert"));
    rueck->setObjectName(QStringLiteral("gbRueckgabewert"));
    auto* rl = new QHBoxLayout(rueck);
    lbTHF_ = label("", "lbTHF");
    lbAlarmHF_ = label("", "lbAlarmHF");
    for (QLabel* lb : {lbTHF_, lbAlarmHF_}) {
        QFont f = lb->font();
        f.setBold(true);
        lb->setFont(f);
        lb->setMinimumWidth(40);
    }
    rl->addWidget(label("THF:"));
    rl->addWidget(lbTHF_);
    rl->addSpacing(20);
    rl->addWidget(label("Alarm HF:"));
    rl->addWidget(lbAlarmHF_);
    rl->addStretch();
    l->addWidget(rueck);
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addStretch();
    knoepfe->addWidget(button("bbtnOK", "&Übernehmen", 100, &TfmHFCalc::bbtnOKClick));
    knoepfe->addWidget(button("bbtnCancel", "Abbrechen", 100, &TfmHFCalc::bbtnCancelClick));
    l->addLayout(knoepfe);

    // Must come after the controls exist and before the connections: otherwise restored values
    // would run Berechnen, and restoring one Lagerström list would empty the other.
    LadeEinstellungen();

    // Every change recalculates; the two Lagerström lists exclude each other.
    connect(pcFormel_, &QTabWidget::currentChanged, this, [this] { Berechnen(); });
    for (QComboBox* c : {cbxKarvonen_, cbxLFi_, cbxTZi_, cbxGFi_, cbxACSM_})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { Berechnen(); });
    lStrom1Handler_ =
        connect(cbxLStrom1_, &QComboBox::currentIndexChanged, this, [this] { cbxLStrom1Change(); });
    lStrom2Handler_ =
        connect(cbxLStrom2_, &QComboBox::currentIndexChanged, this, [this] { cbxLStrom2Change(); });
    for (QLineEdit* e : {edHFmax_, edRP_, edSteigung_, edOff_})
        connect(e, &QLineEdit::textChanged, this, [this] { Berechnen(); });
    // findChildren() lists the widgets that exist now, at any depth. A control added to the dialog
    // later would not get the filter for Enter and Escape.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// Saves after cancelling as well as after accepting. The controls are still there, since the base
// class deletes them after this body.
TfmHFCalc::~TfmHFCalc() {
    SpeichereEinstellungen();
}

void TfmHFCalc::LadeEinstellungen() {
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kKey, true))
            return;
        // v starts as the default, so a missing value yields the default and is also written,
        // which fills the key on first use.
        auto integer = [&](const char* name, qint32 vorgabe) {
            qint32 v = vorgabe;
            if (reg.readSetting(QLatin1String(name), &v) == SettingRead::Missing)
                reg.writeInteger(QLatin1String(name), vorgabe);
            return v;
        };
        const qint32 page = integer("PageIndex", 0);
        pcFormel_->setCurrentIndex(page >= 1 && page <= 3 ? page : 0);
        const std::pair<const char*, QComboBox*> listen[] = {
            {"KarvonenIndex", cbxKarvonen_},
            {"LagerstromIndex_I", cbxLStrom1_},
            {"LagerstromIndex_II", cbxLStrom2_},
            {"HottenrottIndex_I", cbxLFi_},
            {"HottenrottIndex_II", cbxTZi_},
            {"HottenrottIndex_III", cbxGFi_},
            {"ACSMIndex", cbxACSM_},
        };
        // An index outside its list counts as no choice: with three entries a stored 5 becomes -1.
        for (const auto& [name, c] : listen) {
            const qint32 i = integer(name, -1);
            c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1);
        }
        edOff_->setText(QString::number(integer("Alarmoffset", 0)));
        double steigung = 0.0;
        if (!reg.valueExists(QStringLiteral("Alarmsteigung")))
            reg.writeFloat(QStringLiteral("Alarmsteigung"), 0.0);
        else
            steigung = reg.readFloat(QStringLiteral("Alarmsteigung"));
        edSteigung_->setText(floatText(steigung));
        reg.closeKey();
    } catch (const std::exception&) {
        // The calculator starts with what it has.
    }
}

void TfmHFCalc::SpeichereEinstellungen() {
    try {
        Registry reg(RegRoot::LocalMachine);
        if (!reg.openKey(kKey, true))
            return;
        const int page = pcFormel_->currentIndex();
        // Tabs 0 to 2 are stored as they are and anything else as 3, the last tab.
        reg.writeInteger(QStringLiteral("PageIndex"), page >= 0 && page <= 2 ? page : 3);
        reg.writeInteger(QStringLiteral("KarvonenIndex"), cbxKarvonen_->currentIndex());
        reg.writeInteger(QStringLiteral("LagerstromIndex_I"), cbxLStrom1_->currentIndex());
        reg.writeInteger(QStringLiteral("LagerstromIndex_II"), cbxLStrom2_->currentIndex());
        reg.writeInteger(QStringLiteral("HottenrottIndex_I"), cbxLFi_->currentIndex());
        reg.writeInteger(QStringLiteral("HottenrottIndex_II"), cbxTZi_->currentIndex());
        reg.writeInteger(QStringLiteral("HottenrottIndex_III"), cbxGFi_->currentIndex());
        reg.writeInteger(QStringLiteral("ACSMIndex"), cbxACSM_->currentIndex());
        reg.writeInteger(QStringLiteral("Alarmoffset"), atoi(edOff_->text()));
        // The slope comes last, so the early return for an unreadable one leaves the other values
        // already stored.
        float s = 0;
        if (!steigung(&s))
            return; // a slope that is no number is not stored
        reg.writeFloat(QStringLiteral("Alarmsteigung"), s);
        reg.closeKey();
    } catch (const std::exception&) {
        // What could not be written stays as it was.
    }
}

void TfmHFCalc::Platzieren(bool zentriert, int left, int top) {
    if (zentriert) {
        // The size has to be settled first, because rect() supplies the centre.
        adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    } else {
        move(left, top);
    }
}

// Rounds halves up: 137.4 gives 137 and 137.5 gives 138. The narrowing to float is part of the
// result: 131.4999974 becomes 131.5 and so 132, where rounding the double would give 131. A
// negative fraction never reaches 0.5, so -2.7 is cut to -2.
qint32 TfmHFCalc::R(double x) {
    const float f = static_cast<float>(x);
    const float ganz = std::trunc(f);
    qint32 r = static_cast<qint32>(ganz);
    if (f - ganz >= 0.5f)
        ++r;
    return r;
}

// Reads a leading whole number as C's atoi does: "72 bpm" gives 72, "-5x" gives -5, and text
// without leading digits gives 0. Callers cannot tell that 0 from a typed one, so Berechnen tests
// the HFmax field for emptiness separately.
qint32 TfmHFCalc::atoi(const QString& text) {
    int i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') ||
                               text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r')))
        ++i;
    bool negativ = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negativ = text[i++] == QLatin1Char('-');
    qint64 v = 0;
    while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        v = v * 10 + (text[i].unicode() - '0');
        // Without the cap a long run of digits would overflow v * 10 even in 64 bits.
        if (v > qint64(1) << 32)
            v = qint64(1) << 32; // the value beyond 32 bits is undefined; kept within reach
        ++i;
    }
    return static_cast<qint32>(negativ ? -v : v);
}

// Empty text counts as slope 0, and "0," is read as 0,0. On failure *value is left untouched and
// false comes back, so callers must check the result before using the value.
bool TfmHFCalc::steigung(float* value) const {
    QString t = edSteigung_->text().trimmed();
    if (t.isEmpty()) {
        *value = 0;
        return true;
    }
    // A trailing decimal comma is part of a number being typed.
    if (t.endsWith(QLatin1Char(',')))
        t += QLatin1Char('0');
    bool ok = false;
    const double v = german().toDouble(t, &ok);
    if (ok)
        *value = static_cast<float>(v);
    return ok;
}

void TfmHFCalc::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Takes sex and age from the patient at each show. Without a patient the age is 0 and the sex
// female; with one, a Geschlecht starting with m or M means male and other text, empty included,
// means female.
void TfmHFCalc::FormShow() {
    lbTHF_->clear();
    lbAlarmHF_->clear();
    nAlter_ = 0;
    bWeiblich_ = true;
    if (patient_) {
        const QString g = patient_->EsName(QStringLiteral("Geschlecht"))->vWert.toString();
        bWeiblich_ = !(g.startsWith(QLatin1Char('m')) || g.startsWith(QLatin1Char('M')));
        nAlter_ = patient_->EsName(QStringLiteral("AktAlter"))->vWert.toInt();
    }
    // For men the list is hidden and emptied, so index -1 gives kGFiSonst, 1.0, and the factor
    // drops out of the Hottenrott product.
    if (!bWeiblich_) {
        lbGFi_->setVisible(false);
        cbxGFi_->setVisible(false);
        cbxGFi_->setCurrentIndex(-1);
    } else {
        lbGFi_->setVisible(true);
        cbxGFi_->setVisible(true);
    }
    Berechnen();
}

void TfmHFCalc::Berechnen() {
    const qint32 hfmax = atoi(edHFmax_->text());
    const qint32 rp = atoi(edRP_->text());
    const qint32 off = atoi(edOff_->text());
    float s = 0;
    // An unreadable slope stops the calculation after the message; the former results, flags and
    // labels stay as they were.
    if (!steigung(&s)) {
        showError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(edSteigung_->text()));
        return;
    }
    // A result is shown only once there is one: every rate but Lagerström's is computed from HFmax, and
    // before it is entered there is nothing to show (not a "0" that is no plausible alarm rate).
    const bool hfmaxEingegeben = !edHFmax_->text().trimmed().isEmpty();
    // The default for the formulas that start from HFmax. Case 1 replaces it, because it starts
    // from the age and can give a target with HFmax empty.
    bTHF_ = hfmaxEingegeben;
    switch (pcFormel_->currentIndex()) {
    case 1:
        if (cbxLStrom1_->currentIndex() >= 0) {
            const float f = faktor(kLStrom1, cbxLStrom1_->currentIndex(), 0);
            // Age 30, resting pulse 60 and "gesund" (0.6): 220 - 20 = 200, less 60 is 140, times
            // 0.6 is 84, plus 60 gives 144. The division must stay floating point; 1 / 3 would be
            // 0 and remove the age.
            nTHF_ = R(((220 - nAlter_ * 2 * (1.0 / 3.0)) - rp) * f + rp);
            bTHF_ = true;
        } else if (cbxLStrom2_->currentIndex() >= 0) {
            // Reached when the first list is empty, so the first wins if both hold a choice. Age
            // 40, pulse 60 and "Hobbysportler" (0.65): 200 - 30 = 170, then 110 * 0.65 + 60 =
            // 131.5, rounded to 132.
            const float f = faktor(kLStrom2, cbxLStrom2_->currentIndex(), 0);
            nTHF_ = R(((200 - nAlter_ * 3 * 0.25) - rp) * f + rp);
            bTHF_ = true;
        } else {
            // Neither list chosen: the formula has no factor, so there is no target value.
            bTHF_ = false;
            nTHF_ = 0;
        }
        break;
    case 2:
        // HFmax 190, "Fitnesssportler" (1.03), "Herzkreislauf-Training" (1.1) and an empty third
        // list (1.0): 133 * 1.03 * 1.1 = 150.69, rounded to 151. A list without a choice takes
        // part with its fallback.
        nTHF_ = R(hfmax * 0.7 * faktor(kLFi, cbxLFi_->currentIndex(), kLFiSonst) *
                  faktor(kTZi, cbxTZi_->currentIndex(), kTZiSonst) *
                  faktor(kGFi, cbxGFi_->currentIndex(), kGFiSonst));
        break;
    case 3:
        // HFmax 180 with "trainiert" (0.7) gives 126; the resting pulse plays no part.
        nTHF_ = R(hfmax * static_cast<double>(faktor(kACSM, cbxACSM_->currentIndex(), kACSMSonst)));
        break;
    default:
        // The factor applies to the span above the resting pulse: HFmax 190 and pulse 60 with 0.6
        // give 130 * 0.6 + 60 = 138. An empty pulse field counts as 0.
        nTHF_ = R((hfmax - rp) *
                      static_cast<double>(faktor(kKarvonen, cbxKarvonen_->currentIndex(), kKarvonenSonst)) +
                  rp);
        break;
    }
    // With HFmax empty the formulas above have computed from 0; that number is dropped here, so
    // nTHF_ is 0 whenever bTHF_ is false.
    if (!bTHF_)
        nTHF_ = 0;
    // HFmax 190, slope 0,85 and offset 5: 161.5 + 5 = 166.5, rounded to 167. Outside kAlarmHFMin
    // to kAlarmHFMax the number is still shown, with a note, but bAlarmHF_ is false.
    nAlarmHF_ = hfmaxEingegeben ? R(hfmax * static_cast<double>(s) + off) : 0;
    bAlarmHF_ = hfmaxEingegeben && nAlarmHF_ >= kAlarmHFMin && nAlarmHF_ <= kAlarmHFMax;
    if (!hfmaxEingegeben)
        lbAlarmHF_->clear();
    else
        lbAlarmHF_->setText(bAlarmHF_ ? QString::number(nAlarmHF_)
                                      : QString::number(nAlarmHF_) + QString::fromUtf8(kAlarmNichtPlausibel));
    lbTHF_->setText(bTHF_ ? QString::number(nTHF_) : QString());
}

void TfmHFCalc::cbxLStrom1Change() {
    // The other list is emptied without running its handler.
    disconnect(lStrom2Handler_);
    // With its handler connected, emptying this list would run cbxLStrom2Change, which empties the
    // first list and so undoes the choice just made.
    cbxLStrom2_->setCurrentIndex(-1);
    // A cut connection cannot be revived, so a new one is made and kept for the next change.
    lStrom2Handler_ =
        connect(cbxLStrom2_, &QComboBox::currentIndexChanged, this, [this] { cbxLStrom2Change(); });
    Berechnen();
}

void TfmHFCalc::cbxLStrom2Change() {
    // Emptying the first list matters here, because Berechnen looks at it first and would ignore
    // the choice in the second.
    disconnect(lStrom1Handler_);
    cbxLStrom1_->setCurrentIndex(-1);
    lStrom1Handler_ =
        connect(cbxLStrom1_, &QComboBox::currentIndexChanged, this, [this] { cbxLStrom1Change(); });
    Berechnen();
}

// Age 45 gives 175. setText() already runs Berechnen through textChanged, but not when the field
// held the same text; the explicit call covers that.
void TfmHFCalc::Button1Click() {
    edHFmax_->setText(QString::number(220 - nAlter_));
    Berechnen();
}

void TfmHFCalc::Button2Click() {
    // For age 45: 208 - 31.5 = 176.5, rounded by R to 177.
    edHFmax_->setText(QString::number(R(208 - nAlter_ * 0.7)));
    Berechnen();
}

// Enter and Escape are taken before QDialog sees them, so its own default button and reject
// handling do not run.
void TfmHFCalc::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        bbtnOKClick();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        bbtnCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfmHFCalc::eventFilter(QObject* watched, QEvent* event) {
    // Key preview: Enter and Escape act on the dialog wherever the focus is.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true ends the event here: the focused control does not see the key, and it
        // does not travel up to the dialog, where it would run the handler a second time.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orv
