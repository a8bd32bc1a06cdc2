/*
 * Builds the anamnesis sheet of a patient as a fixed-size dialog and moves its contents between
 * the screen, the record structures and plain German summary texts. The build methods create the
 * controls and file them by object name in controls_ and by creation order in order_; rules,
 * transfer and summaries find them again through those names. The constructor needs its order:
 * controls first, then the rules connected to them, then the event filters, then FormCreate. The
 * Feld tables drive filling and reading, and the rules run while a record is filled in, so a box
 * is set before the value or text it governs. OK and Cancel just end the dialog with a result
 * code; FelderLesen checks the texts and copies the fields into the structures in a separate call.
 */
#include "ui/patient/edfmPatADat.h"

#include "controls/ShellLook.h"
#include "controls/SuperButtonKomp.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <span>

namespace orv {

namespace {

// String table entry for a refused memo text; its two placeholders take the field's name and the
// characters that cannot be stored.
constexpr int kStrZeichenNichtSpeicherbar = 15501;
// Ends the lines of the summaries, and is also the mark that MemoText replaces with ", " when it
// folds a memo into one line.
const QString kCRLF = QStringLiteral("\r\n");
const QString kRegKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// A panel with a caption bar over a gradient body. The caption is what the summaries head their
// text with.
class TCaptionPanel : public QWidget {
public:
    // Only the height is fixed; the width comes from the layout the panel is put in.
    TCaptionPanel(const char* name, const QString& caption, int height, QWidget* parent)
        : QWidget(parent), caption_(caption) {
        setObjectName(QLatin1String(name));
        setFixedHeight(height);
    }
    const QString& caption() const { return caption_; }

protected:
    // The body gradient covers the whole panel and the 20-pixel bar is painted over it, so
    // controls on a captioned panel have to start below y = 20. With an empty caption the method
    // stops after the body, which is how the button panel comes to have no bar.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient body(0, 0, 0, height());
        body.setColorAt(0, QColor(96, 96, 96));
        body.setColorAt(1, QColor(34, 34, 34));
        p.fillRect(rect(), body);
        if (caption_.isEmpty())
            return;
        QLinearGradient bar(0, 0, width(), 0);
        bar.setColorAt(0, QColor(20, 20, 20));
        bar.setColorAt(1, QColor(110, 110, 110));
        p.fillRect(QRect(0, 0, width(), 20), bar);
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(6, 0, width() - 12, 20), Qt::AlignVCenter | Qt::AlignLeft, caption_);
    }

private:
    QString caption_;
};

QString joined(const QStringList& items, const QString& separator) {
    return items.join(separator);
}

// Gives null when the name is not registered or belongs to another kind of control. fuellen and
// lesen use the result without a test, so a name in the Feld tables must match a control built
// here, of the type its Art expects.
template <typename T> T* control(const QHash<QString, QWidget*>& controls, const char* name) {
    return qobject_cast<T*>(controls.value(QLatin1String(name)));
}

// Selects or unselects a radio button; an exclusive group, which keeps its selection otherwise, is
// made non-exclusive while its button is cleared.
void setRadioButton(QRadioButton* button, bool checked) {
    // Leaving early when nothing changes also means that no toggled signal is sent and no rule
    // runs.
    if (button->isChecked() == checked)
        return;
    QButtonGroup* group = button->group();
    // Selecting needs no special treatment: an exclusive group clears the other button itself.
    if (checked || !group) {
        button->setChecked(checked);
        return;
    }
    // Qt ignores setChecked(false) on the selected button of an exclusive group, so exclusivity is
    // lifted for just this one call and restored at once, before the user can select two buttons.
    group->setExclusive(false);
    button->setChecked(false);
    group->setExclusive(true);
}

// The whole number a spin edit shows, within its bounds. A text that is no number (a field the user
// emptied) counts as 0: nothing is read back that the field does not show.
int spinWert(const QSpinBox* spin) {
    // Reads the displayed text, not value(). The clamp comes last, so the bounds in force decide
    // what an emptied field means: with the range 0 to 3 it gives 0, but with the range 1 to 3,
    // which GradSchalten sets for a ticked box, it gives 1. A number too large for an int fails to
    // convert and is treated in the same way.
    bool ok = false;
    const int value = spin->cleanText().trimmed().toInt(&ok);
    return std::clamp(ok ? value : 0, spin->minimum(), spin->maximum());
}

// A memo's lines as typed (non-breaking spaces kept).
QStringList memoLines(const QPlainTextEdit* memo) {
    QStringList lines;
    // An empty document still has one empty block; without this test the result would be a list
    // with one empty line instead of an empty list.
    if (memo->document()->isEmpty())
        return lines;
    // Goes block by block because toPlainText() would turn non-breaking spaces into ordinary ones.
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

} // namespace

TfmPatADat::TfmPatADat(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmPatADat"));
    // CustomizeWindowHint with only the title hint gives a caption bar without a close button,
    // which leaves the dialog's own buttons and keys to end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The height is the sum of the four panels: 400 + 100 + 141 + 54 = 695. Whoever changes the
    // height of one panel must change this number too.
    setFixedSize(1001, 695);
    QFont f(shellFontFamily(QStringLiteral("MS Sans Serif")));
    f.setPointSize(8);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    // Disabled labels and boxes turn grey, which is what shows the user that a rule has switched a
    // group of fields off.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* l = new QVBoxLayout(this);
    // Margins and spacing are zero because the panel heights already use up the whole window.
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(buildDiagnosen());
    l->addWidget(buildMedikamente());
    l->addWidget(buildUntersuchungen());
    l->addWidget(buildButtons());

    // Looks the controls up by name, so it has to follow the four build calls. Values set during
    // building therefore trigger no rule.
    connectRules();
    // The dialog sees every key before the control that has the focus.
    installEventFilter(this);
    // findChildren goes through all levels, so the line edits inside the spin boxes are watched as
    // well; eventFilter relies on that for selecting on a click. A control created after this loop
    // would not be watched.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // Comes last because it calls rules that use the finished controls.
    FormCreate();
}

TfmPatADat::~TfmPatADat() = default;

// ---------------------------------------------------------------------------------------------------
// Controls

QCheckBox* TfmPatADat::box(QWidget* parent, const char* name, const QString& caption, int x, int y,
                           int width) {
    // Creates a check box and registers it. The name is the key under which rules, transfer tables
    // and summaries find it, so it must be unique: a second control with the same name would
    // replace the first in controls_, while order_ would hold both. The caption is more than
    // decoration, as the summaries print it.
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(x, y, width, 19);
    c->setBackgroundRole(QPalette::Window);
    c->setAutoFillBackground(true);
    controls_.insert(c->objectName(), c);
    // FelderLoeschen walks this list, so the order in which controls are created is also the order
    // in which they are emptied.
    order_ << c;
    return c;
}

QRadioButton* TfmPatADat::radio(QWidget* parent, const char* name, const QString& caption, int x, int y,
                                int width) {
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(QLatin1String(name));
    r->setGeometry(x, y, width, 19);
    r->setBackgroundRole(QPalette::Window);
    r->setAutoFillBackground(true);
    controls_.insert(r->objectName(), r);
    order_ << r;
    return r;
}

QSpinBox* TfmPatADat::spin(QWidget* parent, const char* name, int min, int max, int start, int x, int y) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    // The range is set before the value because setValue clamps to the range in force at that
    // moment.
    s->setRange(min, max);
    s->setValue(start);
    s->setGeometry(x, y, 52, 21);
    controls_.insert(s->objectName(), s);
    order_ << s;
    return s;
}

QPlainTextEdit* TfmPatADat::memo(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    m->setGeometry(x, y, width, height);
    // Tab moves to the next control instead of inserting a tab character into the text.
    m->setTabChangesFocus(true);
    controls_.insert(m->objectName(), m);
    order_ << m;
    return m;
}

QLabel* TfmPatADat::label(QWidget* parent, const char* name, const QString& caption, int x, int y,
                          int width) {
    auto* lab = new QLabel(caption, parent);
    lab->setObjectName(QLatin1String(name));
    lab->move(x, y);
    // With a width of zero or less the label takes the size of its caption.
    if (width > 0)
        lab->setFixedWidth(width);
    else
        lab->adjustSize();
    controls_.insert(lab->objectName(), lab);
    order_ << lab;
    return lab;
}

// Lays out six columns 165 pixels apart, starting at x = 8, with headings at y = 26. Boxes sit on
// rows of 21 pixels from y = 48, so row(6) is 48 + 6 * 21 = 174. The positions are absolute: a
// control added in the middle of a column means moving those below it by hand.
QWidget* TfmPatADat::buildDiagnosen() {
    auto* p = new TCaptionPanel("jvcpnDiagnosen", QStringLiteral("Diagnosen"), 400, this);
    // Kept so that ErzeugeDiagnosenText can head its text with the caption shown on screen.
    asDiagnosenCaption_ = p->caption();
    constexpr int kStep = 21;
    auto row = [](int n) { return 48 + n * kStep; };

    int x = 8;
    label(p, "jvlbKHK", QStringLiteral("KHK"), x, 26);
    box(p, "jvcbAP", QStringLiteral("Angina pectoris"), x, row(0));
    box(p, "jvcbGE", QStringLiteral("GE"), x, row(1), 50);
    spin(p, "jvseGE", 0, 3, 1, x + 55, row(1) - 1)->setFixedWidth(40);
    box(p, "jvcbZNHI", QStringLiteral("Z. n. Herzinfarkt"), x, row(2));
    // VWI and HWI are indented because they qualify the infarction box above; the rules keep the
    // three consistent.
    box(p, "jvcbVWI", QStringLiteral("VWI"), x + 20, row(3), 80);
    box(p, "jvcbHWI", QStringLiteral("HWI"), x + 20, row(4), 80);
    box(p, "jvcbKHKSonstige", QStringLiteral("Sonstige"), x, row(5));
    memo(p, "jvmemKHKSonstige", x, row(6), 155, 100);

    x = 173;
    label(p, "jblbRhSt", QStringLiteral("Rhythmus"), x, 26);
    box(p, "jvcbRhythmusStoerungen", QStringLiteral("Rhythmusstörungen"), x, row(0));
    box(p, "jvcbVArrhythmien", QStringLiteral("V-Arrhythmien"), x, row(1));
    box(p, "jvcbSVArrhythmien", QStringLiteral("SV-Arrhythmien"), x, row(2));
    box(p, "jvcbVorhofflimmern", QStringLiteral("Vorhofflimmern"), x, row(3));
    box(p, "jvcbAVB", QStringLiteral("AV-Block"), x, row(4), 75);
    // The AV block is stored as a flag and a separate grade, unlike GE and NYHA, whose single
    // number holds both; the transfer table therefore has two rows for it.
    spin(p, "jvseAVBlock", 0, 3, 1, x + 76, row(4) - 1)->setFixedWidth(40);
    label(p, "jvlbAVBGrad", QStringLiteral(". Grades"), x + 118, row(4) + 2);
    box(p, "jvcbAA", QStringLiteral("Arrhythmia absoluta"), x, row(5));
    box(p, "jvcbPM", QStringLiteral("Schrittmacher"), x, row(6));
    box(p, "jvcbICD", QStringLiteral("ICD"), x, row(7));
    box(p, "jvcbRhStSonstige", QStringLiteral("Sonstige"), x, row(8));
    memo(p, "jvmemRhStSonstige", x, row(9), 155, 100);

    x = 338;
    label(p, "jvlbEingriffe", QStringLiteral("Eingriffe"), x, 26);
    box(p, "jvcbPCI", QStringLiteral("PCI"), x, row(0));
    box(p, "jvcbPCIStent", QStringLiteral("PCI + Stent"), x, row(1));
    box(p, "jvcbACB", QStringLiteral("ACB"), x, row(2));
    box(p, "jvcbIMA", QStringLiteral("IMA"), x, row(3));
    box(p, "jvcbMKE", QStringLiteral("MK-Ersatz"), x, row(4));
    box(p, "jvcbAKE", QStringLiteral("AK-Ersatz"), x, row(5));
    box(p, "jvcbTKE", QStringLiteral("TK-Ersatz"), x, row(6));
    box(p, "jvcbPKE", QStringLiteral("PK-Ersatz"), x, row(7));
    box(p, "jvcbEingriffeSonstige", QStringLiteral("Sonstige"), x, row(8));
    memo(p, "jvmemEingriffeSonstige", x, row(9), 155, 100);

    x = 503;
    label(p, "jvlbCM", QStringLiteral("Kardiomyopathie"), x, 26);
    box(p, "jvcbDCM", QStringLiteral("DCM"), x, row(0));
    box(p, "jvcbHCM", QStringLiteral("HCM"), x, row(1));
    box(p, "jvcbRCM", QStringLiteral("RCM"), x, row(2));
    box(p, "jvcbARVC", QStringLiteral("ARVC"), x, row(3));
    box(p, "jvcbNKCM", QStringLiteral("Nicht klassifizierte CM"), x, row(4));
    box(p, "jvcbSpezCM", QStringLiteral("Spezifische  CM"), x, row(5));
    memo(p, "jvmemSpezCM", x, row(6), 155, 62);
    // The offset of 68 is the 62-pixel memo above plus a gap of 6: that memo runs from 174 to 236
    // and this box starts at 242.
    box(p, "jvcbCMSonstige", QStringLiteral("Sonstige"), x, row(6) + 68);
    memo(p, "jvmemCMSonstige", x, row(7) + 68, 155, 62);

    x = 668;
    label(p, "jvlbSHK", QStringLiteral("Sonstige Herzerkrankungen"), x, 26);
    box(p, "jvcbVitien", QStringLiteral("Vitien"), x, row(0));
    memo(p, "jvmemVitienText", x, row(1), 155, 100);
    // The same layout with a 100-pixel memo: it runs from 69 to 169, and 106 pixels below its top
    // the box starts at 175.
    box(p, "jvcbSHKSonstige", QStringLiteral("Sonstige"), x, row(1) + 106);
    memo(p, "jvmemSHKSonstige", x, row(2) + 106, 155, 100);

    x = 833;
    label(p, "jvlbSonstigeK", QStringLiteral("Sonstige Erkrankungen"), x, 26);
    box(p, "jvcbPAVK", QStringLiteral("pAVK"), x, row(0));
    box(p, "jvcbArtHypertonie", QStringLiteral("Arterielle Hypertonie"), x, row(1));
    box(p, "jvcbDiabetesMellitus", QStringLiteral("Diabetes mellitus"), x, row(2));
    // The type's caption stands left of its button.
    QRadioButton* dmI = radio(p, "jvrbDMI", QStringLiteral("Typ 1"), x + 20, row(3), 62);
    QRadioButton* dmII = radio(p, "jvrbDMII", QStringLiteral("Typ 2"), x + 88, row(3), 62);
    dmI->setLayoutDirection(Qt::RightToLeft);
    dmII->setLayoutDirection(Qt::RightToLeft);
    // The explicit group is needed for clearing as well as for exclusivity. setRadioButton lifts
    // the exclusivity of the group; without a group Qt's own auto-exclusive behaviour would refuse
    // to clear the selected type.
    auto* dm = new QButtonGroup(this);
    dm->setObjectName(QStringLiteral("DiabetesTyp"));
    dm->addButton(dmI);
    dm->addButton(dmII);
    // No rule is connected yet, so preselecting type 2 does not tick the diabetes box. Ticking the
    // box later finds this type already selected and keeps it.
    dmII->setChecked(true);
    box(p, "jvcbCOPD", QStringLiteral("COPD"), x, row(4));
    box(p, "jvcbNInsuff", QStringLiteral("Niereninsuffizienz"), x, row(5));
    box(p, "jvcbBAA", QStringLiteral("BAA"), x, row(6));
    box(p, "jvcbAneurysma", QStringLiteral("Aneurysma"), x, row(7));
    box(p, "jvcbOrtho", QStringLiteral("Orthopädische Erkr."), x, row(8));
    box(p, "jvcbDSonstige", QStringLiteral("Sonstige"), x, row(9));
    memo(p, "jvmemDSonstige", x, row(10), 155, 100);

    box(p, "jvcbNYHA", QStringLiteral("NYHA"), 8, 372, 60);
    spin(p, "jvseNYHA", 0, 4, 1, 72, 371)->setFixedWidth(40);
    return p;
}

QWidget* TfmPatADat::buildMedikamente() {
    auto* p = new TCaptionPanel("jvcpMedikamente", QStringLiteral("Medikamente"), 100, this);
    // Heads the medication summary and also names the medication memo when its text is refused.
    asMedikamenteCaption_ = p->caption();
    box(p, "jvcbACEHemmer", QStringLiteral("ACE-Hemmer"), 8, 30, 105);
    box(p, "jvcbDiuretika", QStringLiteral("Diuretika"), 118, 30, 95);
    box(p, "jvcbBetaBlocker", QStringLiteral("Betablocker"), 218, 30, 105);
    box(p, "jvcbKalziumantagonisten", QStringLiteral("Kalziumantagonisten"), 328, 30, 145);
    box(p, "jvcbTAH", QStringLiteral("Thrombozytenaggregationshemmer"), 478, 30, 225);
    box(p, "jvcbAntikoagulantien", QStringLiteral("Antikoagulantien"), 708, 30, 130);
    box(p, "jvcbLipidsenker", QStringLiteral("Lipidsenker"), 8, 58, 105);
    box(p, "jvcbAntiarrhythmika", QStringLiteral("Antiarrhythmika"), 118, 58, 115);
    box(p, "jvcbDigitalis", QStringLiteral("Digitalis"), 238, 58, 85);
    box(p, "jvcbNitrate", QStringLiteral("Nitrate"), 328, 58, 95);
    box(p, "jvcbMSonstige", QStringLiteral("Sonstige"), 850, 24, 143);
    memo(p, "jvmemMSonstige", 850, 45, 143, 50);
    return p;
}

QWidget* TfmPatADat::buildUntersuchungen() {
    auto* p = new TCaptionPanel("jvcpUntersuchungen", QStringLiteral("Untersuchungen"), 141, this);
    int y = 32;
    box(p, "jvcbEchokardiographie", QStringLiteral("Echokardiographie"), 8, y, 140);
    label(p, "jvlbEF", QStringLiteral("EF"), 160, y + 2, 22);
    spin(p, "jvseEF", 0, 100, 0, 185, y - 1);
    label(p, "jvlbEFEinh", QStringLiteral("%"), 241, y + 2, 20);
    label(p, "jvlbPE", QStringLiteral("PE"), 275, y + 2, 22);
    // INT_MAX means that the field sets no practical upper limit; PLE below is treated alike.
    spin(p, "jvsePE", 0, INT_MAX, 0, 300, y - 1);
    label(p, "jvlbPEEinh", QStringLiteral("mm"), 356, y + 2, 25);
    label(p, "jvlbPLE", QStringLiteral("PLE"), 390, y + 2, 27);
    spin(p, "jvsePLE", 0, INT_MAX, 0, 420, y - 1);
    label(p, "jvlbPLEEinh", QStringLiteral("mm"), 476, y + 2, 25);
    // No class is selected here. EchoFelderSchalten selects LV0 when the echo box is ticked and no
    // class has been chosen.
    auto* lv = new QButtonGroup(this);
    lv->setObjectName(QStringLiteral("LVKlasse"));
    for (int i = 0; i < 4; ++i) {
        // The digit in the name is the value EchoLesen stores for the class, so the names and the
        // order in kLV must agree. The byte array has to live only until radio returns, because
        // the object name is a copy.
        const QByteArray name = "jvrbLV" + QByteArray::number(i);
        lv->addButton(radio(p, name.constData(), QStringLiteral("LV%1").arg(i), 515 + 60 * i, y, 55));
    }

    y = 64;
    box(p, "jvcbBEKG", QStringLiteral("Belastungs-EKG"), 8, y, 140);
    box(p, "jvcbBEBetaBlocker", QStringLiteral("unter Betablocker"), 160, y, 130);
    label(p, "jvlbBEKGAbbruch", QStringLiteral("Abbruch wegen"), 300, y + 2, 88);
    box(p, "jvcbBEMErsch", QStringLiteral("musk. Erschöpfung"), 392, y, 130);
    box(p, "jvcbBEDyspnoe", QStringLiteral("Dyspnoe"), 527, y, 80);
    box(p, "jvcbBESTSenkung", QStringLiteral("ST-Senkung"), 612, y, 95);
    box(p, "jvcbBEAP", QStringLiteral("AP"), 712, y, 45);
    box(p, "jvcbBERhythmusStoerungen", QStringLiteral("Rhythmusstörungen"), 762, y, 139);
    box(p, "jvcbBEBegrenzung", QStringLiteral("Begrenzung"), 902, y, 93);

    y = 98;
    label(p, "jvlbBERuheHF", QStringLiteral("Ruhe-HF"), 160, y + 2, 52);
    // The start value of 1 does not last: FormCreate runs BEKGFelderSchalten with the box
    // unticked, and that sets the numbers of this group to 0.
    spin(p, "jvseBERuheHF", 0, 250, 1, 215, y - 1);
    label(p, "jvlbBERuheHFEinh", QStringLiteral("1/min"), 271, y + 2, 35);
    label(p, "jvlbBEMaxHF", QStringLiteral("max. HF"), 320, y + 2, 52);
    spin(p, "jvseBEMaxHF", 0, 250, 1, 375, y - 1);
    label(p, "jvlbBEMaxHFEinh", QStringLiteral("1/min"), 431, y + 2, 35);
    label(p, "jvlbBEMaxLast", QStringLiteral("max. Last"), 480, y + 2, 60);
    spin(p, "jvseBEMaxLast", 0, 1000, 0, 545, y - 1);
    label(p, "jvlbBEMaxLastEinh", QStringLiteral("W"), 601, y + 2, 15);
    label(p, "jvlbBESys", QStringLiteral("Max. BD"), 632, y + 2, 52);
    spin(p, "jvseBESys", 0, 250, 1, 687, y - 1);
    label(p, "jvlbBESysEinh", QStringLiteral("/"), 743, y + 2, 8);
    spin(p, "jvseBEDia", 0, 250, 1, 754, y - 1);
    label(p, "jvlbBEDiaEinh", QStringLiteral("mmHg"), 810, y + 2, 40);
    return p;
}

QWidget* TfmPatADat::buildButtons() {
    // The empty caption suppresses the bar. The buttons are kept in their own members and not in
    // controls_ or order_, so clearing the fields leaves them alone.
    auto* p = new TCaptionPanel("pnButtons", QString(), 54, this);
    // Ties a button to a member function. Capturing this is sound because the buttons are children
    // of the dialog and are destroyed with it.
    auto button = [this, p](const char* name, const char* caption, int x, void (TfmPatADat::*handler)()) {
        auto* b = new TSuperButton(p);
        b->setObjectName(QLatin1String(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setGeometry(x, 14, 113, 25);
        b->SetOnClick([this, handler](QObject*) { (this->*handler)(); });
        return b;
    };
    bbtnUndo_ = button("bbtnUndo", "&Rückgängig", 8, &TfmPatADat::bbtnUndoClick);
    bbtnOK_ = button("bbtnOK", "&OK", 760, &TfmPatADat::bbtnOKClick);
    bbtnCancel_ = button("bbtnCancel", "&Abbrechen", 880, &TfmPatADat::bbtnCancelClick);
    return p;
}

// The short lookups cb, se, mem, rb and lb give null for an unknown name or a control of another
// type. Their callers use the result directly, so a renamed control must be renamed in the tables
// and rules as well.
QCheckBox* TfmPatADat::cb(const char* name) const {
    return qobject_cast<QCheckBox*>(controls_.value(QLatin1String(name)));
}
QSpinBox* TfmPatADat::se(const char* name) const {
    return qobject_cast<QSpinBox*>(controls_.value(QLatin1String(name)));
}
QPlainTextEdit* TfmPatADat::mem(const char* name) const {
    return qobject_cast<QPlainTextEdit*>(controls_.value(QLatin1String(name)));
}
QRadioButton* TfmPatADat::rb(const char* name) const {
    return qobject_cast<QRadioButton*>(controls_.value(QLatin1String(name)));
}
QLabel* TfmPatADat::lb(const char* name) const {
    return qobject_cast<QLabel*>(controls_.value(QLatin1String(name)));
}
// The text on screen is the single source for the wording of the summaries: changing a caption
// changes the generated text. Works for boxes, radio buttons and labels; anything else gives an
// empty string.
QString TfmPatADat::caption(const char* name) const {
    QWidget* w = controls_.value(QLatin1String(name));
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* lab = qobject_cast<QLabel*>(w))
        return lab->text();
    return QString();
}

// ---------------------------------------------------------------------------------------------------
// Rules

namespace {
// The eight diagnosis boxes with a free text, and their memos.
constexpr std::pair<const char*, const char*> kSonstigePaare[] = {
    {"jvcbKHKSonstige", "jvmemKHKSonstige"},
    {"jvcbRhStSonstige", "jvmemRhStSonstige"},
    {"jvcbEingriffeSonstige", "jvmemEingriffeSonstige"},
    {"jvcbCMSonstige", "jvmemCMSonstige"},
    {"jvcbSHKSonstige", "jvmemSHKSonstige"},
    {"jvcbDSonstige", "jvmemDSonstige"},
    {"jvcbSpezCM", "jvmemSpezCM"},
    {"jvcbVitien", "jvmemVitienText"},
};
constexpr const char* kEchoLabels[] = {"jvlbEF",     "jvlbEFEinh", "jvlbPE",
                                       "jvlbPEEinh", "jvlbPLE",    "jvlbPLEEinh"};
constexpr const char* kEchoSpins[] = {"jvseEF", "jvsePE", "jvsePLE"};
// The position in this list is the stored class number: entry 2 stands for the stored value 2.
constexpr const char* kLV[] = {"jvrbLV0", "jvrbLV1", "jvrbLV2", "jvrbLV3"};
constexpr const char* kBEKGBoxes[] = {"jvcbBEBetaBlocker", "jvcbBEMErsch", "jvcbBEDyspnoe",
                                      "jvcbBESTSenkung",   "jvcbBEAP",     "jvcbBERhythmusStoerungen",
                                      "jvcbBEBegrenzung"};
// The same boxes as above without jvcbBEBetaBlocker, which is no reason for stopping: the summary
// prints it in the heading and these after "Abbruch wegen".
constexpr const char* kBEKGReasons[] = {
    "jvcbBEMErsch",    "jvcbBEDyspnoe", "jvcbBESTSenkung", "jvcbBEAP", "jvcbBERhythmusStoerungen",
    "jvcbBEBegrenzung"};
constexpr const char* kBEKGSpins[] = {"jvseBERuheHF", "jvseBEMaxHF", "jvseBEMaxLast", "jvseBESys",
                                      "jvseBEDia"};
constexpr const char* kBEKGLabels[] = {"jvlbBEKGAbbruch", "jvlbBERuheHF",  "jvlbBERuheHFEinh",  "jvlbBEMaxHF",
                                       "jvlbBEMaxHFEinh", "jvlbBEMaxLast", "jvlbBEMaxLastEinh", "jvlbBESys",
                                       "jvlbBESysEinh",   "jvlbBEDiaEinh"};
// Spin edits whose whole text a click selects.
constexpr const char* kSelectOnClick[] = {"jvseEF",        "jvsePE",       "jvsePLE",
                                          "jvseNYHA",      "jvseBERuheHF", "jvseBEMaxHF",
                                          "jvseBEMaxLast", "jvseBESys",    "jvseBEDia"};
} // namespace

void TfmPatADat::connectRules() {
    // Each rule runs on a change of state only: QAbstractButton::toggled is not sent when a button is
    // set to the state it has.
    connect(cb("jvcbMSonstige"), &QCheckBox::toggled, this, [this] { jvcbMSonstigeClick(); });
    for (const auto& [boxName, memoName] : kSonstigePaare) {
        QCheckBox* c = cb(boxName);
        connect(c, &QCheckBox::toggled, this, [this, c] { SonstigeFelderSchalten(c); });
    }
    // These three boxes share one rule, so the box and its spin edit are looked up once and handed
    // to it.
    for (const auto& [boxName, spinName] : {std::pair{"jvcbGE", "jvseGE"}, std::pair{"jvcbNYHA", "jvseNYHA"},
                                            std::pair{"jvcbAVB", "jvseAVBlock"}}) {
        QCheckBox* c = cb(boxName);
        QSpinBox* s = se(spinName);
        connect(c, &QCheckBox::toggled, this, [this, c, s] { GradSchalten(c, s); });
    }
    // The three infarction rules call one another but come to rest. Ticking VWI ticks jvcbZNHI,
    // whose rule then has nothing to do; unticking jvcbZNHI unticks VWI and HWI, whose rules react
    // only to a tick.
    connect(cb("jvcbZNHI"), &QCheckBox::toggled, this, [this] { jvcbZNHIClick(); });
    connect(cb("jvcbVWI"), &QCheckBox::toggled, this, [this] { jvcbVWIClick(); });
    connect(cb("jvcbHWI"), &QCheckBox::toggled, this, [this] { jvcbHWIClick(); });
    connect(cb("jvcbDiabetesMellitus"), &QCheckBox::toggled, this, [this] { jvcbDiabetesMellitusClick(); });
    // A type becoming selected ticks the box; the other one losing its selection at the same time
    // does nothing.
    for (const char* name : {"jvrbDMI", "jvrbDMII"})
        connect(rb(name), &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                jvrbDMIClick();
        });
    connect(cb("jvcbEchokardiographie"), &QCheckBox::toggled, this, [this] { EchoFelderSchalten(); });
    connect(cb("jvcbBEKG"), &QCheckBox::toggled, this, [this] { BEKGFelderSchalten(); });
}

// Switching a memo off discards its text, so unticking a box loses what was typed. Switching on
// keeps the text, which allows repeated calls for a memo already in use.
void TfmPatADat::enableMemo(QPlainTextEdit* m, bool on) {
    m->setEnabled(on);
    m->setReadOnly(!on);
    if (!on)
        m->clear();
}

// Leaves the value alone; callers that want 0 in a disabled field set it themselves.
void TfmPatADat::enableSpin(QSpinBox* s, bool on) {
    s->setEnabled(on);
    s->setReadOnly(!on);
}

void TfmPatADat::jvcbMSonstigeClick() {
    enableMemo(mem("jvmemMSonstige"), cb("jvcbMSonstige")->isChecked());
}

void TfmPatADat::SonstigeFelderSchalten(QCheckBox* clicked) {
    // Goes through all pairs on every click. This is harmless for ticked boxes, but the memo of
    // any unticked box is emptied, even when another box was clicked. Texts must therefore be
    // filled in after all the boxes.
    for (const auto& [boxName, memoName] : kSonstigePaare)
        enableMemo(mem(memoName), cb(boxName)->isChecked());
    // The caret moves into the memo only when a box becomes ticked in a visible dialog; boxes
    // ticked by code before it is shown do not pull the focus.
    if (!isVisible() || !clicked || !clicked->isChecked())
        return;
    for (const auto& [boxName, memoName] : kSonstigePaare)
        if (cb(boxName) == clicked)
            mem(memoName)->setFocus();
}

// Couples a box with its grade. Ticking sets the range to start at 1 and the value to 1, so a
// ticked box cannot show grade 0. A stored grade must be put in after the box is set, or this rule
// would overwrite it with 1.
void TfmPatADat::GradSchalten(QCheckBox* c, QSpinBox* s) {
    const bool on = c->isChecked();
    enableSpin(s, on);
    if (on) {
        s->setMinimum(1);
        s->setValue(1);
    } else {
        // The minimum has to drop first: with 1 still in force, setValue(0) would be clamped to 1.
        s->setMinimum(0);
        s->setValue(0);
    }
}

// Unticking the infarction takes its two wall details with it; ticking it leaves them as they are,
// since the wall may be unknown.
void TfmPatADat::jvcbZNHIClick() {
    if (cb("jvcbZNHI")->isChecked())
        return;
    cb("jvcbVWI")->setChecked(false);
    cb("jvcbHWI")->setChecked(false);
}

void TfmPatADat::jvcbVWIClick() {
    if (cb("jvcbVWI")->isChecked())
        cb("jvcbZNHI")->setChecked(true);
}

void TfmPatADat::jvcbHWIClick() {
    if (cb("jvcbHWI")->isChecked())
        cb("jvcbZNHI")->setChecked(true);
}

// Unticking clears both types, and ticking selects type 2 only when neither is selected. The test
// matters when the user clicks type 1 with the box unticked: jvrbDMIClick ticks the box, this rule
// runs, finds type 1 selected and leaves it.
void TfmPatADat::jvcbDiabetesMellitusClick() {
    if (!cb("jvcbDiabetesMellitus")->isChecked()) {
        setRadioButton(rb("jvrbDMI"), false);
        setRadioButton(rb("jvrbDMII"), false);
    } else if (!rb("jvrbDMI")->isChecked() && !rb("jvrbDMII")->isChecked()) {
        setRadioButton(rb("jvrbDMII"), true);
    }
}

// Serves both type buttons and is called only for the one that becomes selected.
void TfmPatADat::jvrbDMIClick() {
    cb("jvcbDiabetesMellitus")->setChecked(true);
}

// Switching the echo off zeroes its numbers and clears the class; switching it on enables the
// fields and makes sure that a class is selected. EchoFuellen relies on being able to replace that
// default afterwards.
void TfmPatADat::EchoFelderSchalten() {
    const bool on = cb("jvcbEchokardiographie")->isChecked();
    for (const char* name : kEchoLabels)
        lb(name)->setEnabled(on);
    for (const char* name : kEchoSpins) {
        enableSpin(se(name), on);
        if (!on)
            se(name)->setValue(0);
    }
    bool any = false;
    for (const char* name : kLV) {
        rb(name)->setEnabled(on);
        if (!on)
            setRadioButton(rb(name), false);
        // Read after a possible clearing, so it tells whether a class is still selected when the
        // loop ends.
        any = any || rb(name)->isChecked();
    }
    if (on && !any)
        setRadioButton(rb("jvrbLV0"), true);
}

void TfmPatADat::BEKGFelderSchalten() {
    const bool on = cb("jvcbBEKG")->isChecked();
    // The ticked reasons stay ticked: they are only disabled.
    for (const char* name : kBEKGBoxes)
        cb(name)->setEnabled(on);
    for (const char* name : kBEKGLabels)
        lb(name)->setEnabled(on);
    // Unlike the reason boxes, the numbers are lost when the box is unticked; ticking it again
    // starts from 0.
    for (const char* name : kBEKGSpins) {
        enableSpin(se(name), on);
        if (!on)
            se(name)->setValue(0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Life cycle, buttons and keys

void TfmPatADat::FormCreate() {
    cb("jvcbEchokardiographie")->setChecked(false);
    // Called directly because the box is already unticked: setChecked(false) then changes nothing,
    // sends no signal and would leave the echo fields enabled. The same holds for the exercise ECG
    // below.
    EchoFelderSchalten();
    cb("jvcbBEKG")->setChecked(false);
    BEKGFelderSchalten();
    bDiagnostikBEKGCRLF_ = false;
    // The setting decides only about line breaks in a summary, so a registry failure must not keep
    // the dialog from opening.
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(kRegKey, true)) {
            bool value = false;
            // There are three outcomes: a value that can be read is used; a missing one is created
            // as false, so that it can be found and changed in the registry; one that exists but
            // cannot be read is left untouched and counts as false.
            if (reg.readSetting(QStringLiteral("DiagnostikBEKGCRLF"), &value) == SettingRead::Read)
                bDiagnostikBEKGCRLF_ = value;
            else if (!reg.valueExists(QStringLiteral("DiagnostikBEKGCRLF")))
                reg.writeBool(QStringLiteral("DiagnostikBEKGCRLF"), false);
            reg.closeKey();
        }
    } catch (const std::exception&) {
        // The store could not be read or written: the line break stays off.
        bDiagnostikBEKGCRLF_ = false;
    }
}

void TfmPatADat::setCaption(const QString& caption) {
    setWindowTitle(caption);
}

void TfmPatADat::place(int left, int top) {
    // A coordinate below -999998 is the signal for "no position", and one of the two is enough:
    // place(-999999, 100) centres the dialog on the primary screen, ignoring the 100. Without a
    // screen the dialog stays where it is.
    if (left < -999998 || top < -999998) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    } else {
        move(left, top);
    }
}

// Returns the code given to done: 1 for OK, 2 for cancelling.
int TfmPatADat::ShowModal() {
    return exec();
}

void TfmPatADat::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Comes after the base class has handled the event, so each showing starts at the first
    // diagnosis box.
    cb("jvcbAP")->setFocus();
}

// Discards the edits while the dialog stays open. A new record has no stored state to return to,
// so the fields are emptied; otherwise the record fills them again.
void TfmPatADat::bbtnUndoClick() {
    if (!record_ || record_->bNeu)
        FelderLoeschen();
    else
        record_->EditFelderFuellen();
}

void TfmPatADat::bbtnOKClick() {
    // Nothing is read or checked here; the fields keep their contents after the dialog has closed,
    // for FelderLesen to pick up.
    done(1);
}

void TfmPatADat::bbtnCancelClick() {
    done(2);
}

// Overridden so that every way Qt itself cancels a dialog gives the same 2 as the button, and not
// the 0 of QDialog.
void TfmPatADat::reject() {
    done(2);
}

// Sees the events of the dialog and of the children it was installed on. Enter acts as OK and
// Escape as Cancel wherever the focus is, even on another button; returning true keeps the key
// from the control. Mouse releases are only observed and go on to their target.
bool TfmPatADat::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The key goes no further: a memo gets no new line.
            bbtnOK_->Click();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            bbtnCancel_->Click();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // Acts on the release because the press before it places the caret and would undo the
        // selection.
        for (const char* name : kSelectOnClick) {
            QSpinBox* s = se(name);
            // A click usually lands on the line edit inside the spin box, so the parent is
            // compared too.
            if (watched == s || (watched->parent() == s && qobject_cast<QLineEdit*>(watched))) {
                s->selectAll();
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Empties the fields in creation order, with the rules running as boxes change. A box comes before
// its spin edit: unticking jvcbGE lowers the minimum of jvseGE to 0, and setValue(0) can then take
// effect. Radio buttons go through setRadioButton because an exclusive group would refuse to be
// cleared.
void TfmPatADat::FelderLoeschen() {
    for (QWidget* w : std::as_const(order_)) {
        if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            m->clear();
        else if (auto* s = qobject_cast<QSpinBox*>(w))
            s->setValue(0);
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            c->setChecked(false);
        else if (auto* r = qobject_cast<QRadioButton*>(w))
            setRadioButton(r, false);
    }
}

// ---------------------------------------------------------------------------------------------------
// Transfer

namespace {

// How a stored value maps to controls. Flag is one box. Grad is a box and a spin edit sharing one
// number, where 0 means unticked. Zahl is a spin edit alone. DiabetesTyp is the pair of radio
// buttons, stored as 1 or 2, with 0 for neither.
enum class Art { Flag, Grad, Zahl, DiabetesTyp };
struct Feld {
    Art art;
    const char* control; // the box (Flag, Grad) or the spin edit (Zahl)
    const char* spin;    // Grad: the spin edit
    // Selects the value in the record; it is passed on to Flag, SetFlag, Int and SetInt.
    int offset;
};

// The diagnoses record in its field order; every box comes before what it governs.
constexpr Feld kDiagnosen[] = {
    {Art::Flag, "jvcbAP", nullptr, anamnese::AnginaPectoris},
    {Art::Grad, "jvcbGE", "jvseGE", anamnese::GE},
    {Art::Flag, "jvcbZNHI", nullptr, anamnese::ZnHerzinfarkt},
    {Art::Flag, "jvcbVWI", nullptr, anamnese::VWI},
    {Art::Flag, "jvcbHWI", nullptr, anamnese::HWI},
    {Art::Flag, "jvcbKHKSonstige", nullptr, anamnese::KHKSonstige},
    {Art::Flag, "jvcbRhythmusStoerungen", nullptr, anamnese::RhythmusStoerungen},
    {Art::Flag, "jvcbVArrhythmien", nullptr, anamnese::VArrhythmien},
    {Art::Flag, "jvcbSVArrhythmien", nullptr, anamnese::SVArrhythmien},
    {Art::Flag, "jvcbVorhofflimmern", nullptr, anamnese::Vorhofflimmern},
    {Art::Flag, "jvcbAVB", nullptr, anamnese::AVBlock},
    {Art::Zahl, "jvseAVBlock", nullptr, anamnese::AVBlockGrad},
    {Art::Flag, "jvcbAA", nullptr, anamnese::ArrhythmiaAbsoluta},
    {Art::Flag, "jvcbPM", nullptr, anamnese::Schrittmacher},
    {Art::Flag, "jvcbICD", nullptr, anamnese::ICD},
    {Art::Flag, "jvcbRhStSonstige", nullptr, anamnese::RhythmusSonstige},
    {Art::Flag, "jvcbPCI", nullptr, anamnese::PCI},
    {Art::Flag, "jvcbPCIStent", nullptr, anamnese::PCIStent},
    {Art::Flag, "jvcbACB", nullptr, anamnese::ACB},
    {Art::Flag, "jvcbIMA", nullptr, anamnese::IMA},
    {Art::Flag, "jvcbMKE", nullptr, anamnese::MKErsatz},
    {Art::Flag, "jvcbAKE", nullptr, anamnese::AKErsatz},
    {Art::Flag, "jvcbTKE", nullptr, anamnese::TKErsatz},
    {Art::Flag, "jvcbPKE", nullptr, anamnese::PKErsatz},
    {Art::Flag, "jvcbEingriffeSonstige", nullptr, anamnese::EingriffeSonstige},
    {Art::Flag, "jvcbDCM", nullptr, anamnese::DCM},
    {Art::Flag, "jvcbHCM", nullptr, anamnese::HCM},
    {Art::Flag, "jvcbRCM", nullptr, anamnese::RCM},
    {Art::Flag, "jvcbARVC", nullptr, anamnese::ARVC},
    {Art::Flag, "jvcbNKCM", nullptr, anamnese::NichtKlassifizierteCM},
    {Art::Flag, "jvcbSpezCM", nullptr, anamnese::SpezifischeCM},
    {Art::Flag, "jvcbCMSonstige", nullptr, anamnese::CMSonstige},
    {Art::Flag, "jvcbVitien", nullptr, anamnese::Vitien},
    {Art::Flag, "jvcbSHKSonstige", nullptr, anamnese::SonstigeHerzerkrankungen},
    {Art::Flag, "jvcbPAVK", nullptr, anamnese::PAVK},
    {Art::Flag, "jvcbArtHypertonie", nullptr, anamnese::ArterielleHypertonie},
    {Art::Flag, "jvcbDiabetesMellitus", nullptr, anamnese::DiabetesMellitus},
    {Art::DiabetesTyp, nullptr, nullptr, anamnese::DiabetesTyp},
    {Art::Flag, "jvcbCOPD", nullptr, anamnese::COPD},
    {Art::Flag, "jvcbNInsuff", nullptr, anamnese::Niereninsuffizienz},
    {Art::Flag, "jvcbBAA", nullptr, anamnese::BAA},
    {Art::Flag, "jvcbAneurysma", nullptr, anamnese::Aneurysma},
    {Art::Flag, "jvcbOrtho", nullptr, anamnese::Orthopaedisch},
    {Art::Flag, "jvcbDSonstige", nullptr, anamnese::ErkrankungenSonstige},
    {Art::Grad, "jvcbNYHA", "jvseNYHA", anamnese::NYHA},
};
// The diagnoses texts in their stored order, with the name a refused text is reported under.
struct Text {
    const char* memo;
    // The label of the column. Its caption and that of the box form the name in the error message,
    // for example "KHK: Sonstige".
    const char* gruppe;
    const char* box;
};
// The position in this table is the text index in TDiagnosenStruct, so rows must not be reordered
// for looks; the order differs from that of kSonstigePaare.
constexpr Text kDiagnosenTexte[] = {
    {"jvmemKHKSonstige", "jvlbKHK", "jvcbKHKSonstige"},
    {"jvmemRhStSonstige", "jblbRhSt", "jvcbRhStSonstige"},
    {"jvmemEingriffeSonstige", "jvlbEingriffe", "jvcbEingriffeSonstige"},
    {"jvmemSpezCM", "jvlbCM", "jvcbSpezCM"},
    {"jvmemCMSonstige", "jvlbCM", "jvcbCMSonstige"},
    {"jvmemVitienText", "jvlbSHK", "jvcbVitien"},
    {"jvmemSHKSonstige", "jvlbSHK", "jvcbSHKSonstige"},
    {"jvmemDSonstige", "jvlbSonstigeK", "jvcbDSonstige"},
};
// Also read by ErzeugeMedikationText, so the row order decides the order in which the drugs are
// listed there.
constexpr Feld kMedikamente[] = {
    {Art::Flag, "jvcbACEHemmer", nullptr, anamnese::ACEHemmer},
    {Art::Flag, "jvcbDiuretika", nullptr, anamnese::Diuretika},
    {Art::Flag, "jvcbBetaBlocker", nullptr, anamnese::Betablocker},
    {Art::Flag, "jvcbKalziumantagonisten", nullptr, anamnese::Kalziumantagonisten},
    {Art::Flag, "jvcbTAH", nullptr, anamnese::TAH},
    {Art::Flag, "jvcbAntikoagulantien", nullptr, anamnese::Antikoagulantien},
    {Art::Flag, "jvcbLipidsenker", nullptr, anamnese::Lipidsenker},
    {Art::Flag, "jvcbAntiarrhythmika", nullptr, anamnese::Antiarrhythmika},
    {Art::Flag, "jvcbDigitalis", nullptr, anamnese::Digitalis},
    {Art::Flag, "jvcbNitrate", nullptr, anamnese::Nitrate},
    {Art::Flag, "jvcbMSonstige", nullptr, anamnese::MedikamenteSonstige},
};
// The LV class is missing here because four radio buttons fit none of the Art values; EchoFuellen
// and EchoLesen handle it after the table.
constexpr Feld kEcho[] = {
    {Art::Flag, "jvcbEchokardiographie", nullptr, anamnese::Echokardiographie},
    {Art::Zahl, "jvseEF", nullptr, anamnese::EF},
    {Art::Zahl, "jvsePE", nullptr, anamnese::PE},
    {Art::Zahl, "jvsePLE", nullptr, anamnese::PLE},
};
constexpr Feld kBEKG[] = {
    {Art::Flag, "jvcbBEKG", nullptr, anamnese::BelastungsEKG},
    {Art::Flag, "jvcbBEBetaBlocker", nullptr, anamnese::UnterBetablocker},
    {Art::Flag, "jvcbBEMErsch", nullptr, anamnese::MuskErschoepfung},
    {Art::Flag, "jvcbBEDyspnoe", nullptr, anamnese::Dyspnoe},
    {Art::Flag, "jvcbBESTSenkung", nullptr, anamnese::STSenkung},
    {Art::Flag, "jvcbBEAP", nullptr, anamnese::AP},
    {Art::Flag, "jvcbBERhythmusStoerungen", nullptr, anamnese::AbbruchRhythmus},
    {Art::Flag, "jvcbBEBegrenzung", nullptr, anamnese::Begrenzung},
    {Art::Zahl, "jvseBERuheHF", nullptr, anamnese::RuheHF},
    {Art::Zahl, "jvseBEMaxHF", nullptr, anamnese::MaxHF},
    {Art::Zahl, "jvseBEMaxLast", nullptr, anamnese::MaxLast},
    {Art::Zahl, "jvseBESys", nullptr, anamnese::MaxSys},
    {Art::Zahl, "jvseBEDia", nullptr, anamnese::MaxDia},
};

// Fills the fields of a table from a record: a box before its value, so the rules run first and the
// stored value is put in afterwards.
template <typename R>
void fuellen(const QHash<QString, QWidget*>& controls, std::span<const Feld> table, const R& record) {
    for (const Feld& f : table) {
        switch (f.art) {
        case Art::Flag:
            control<QCheckBox>(controls, f.control)->setChecked(record.Flag(f.offset));
            break;
        case Art::Grad:
            // A stored 3 ticks the box, GradSchalten sets the value to 1, and the next line raises
            // it to 3. A stored 0 unticks the box and leaves 0. A number above the maximum is
            // shown as the maximum.
            control<QCheckBox>(controls, f.control)->setChecked(record.Int(f.offset) > 0);
            control<QSpinBox>(controls, f.spin)->setValue(record.Int(f.offset));
            break;
        case Art::Zahl:
            // Clamped to the current range: an AV block flagged with a stored grade of 0 shows 1,
            // because its ticked box has raised the minimum.
            control<QSpinBox>(controls, f.control)->setValue(record.Int(f.offset));
            break;
        case Art::DiabetesTyp:
            // Set to (type = n) each: a stored 0 selects neither.
            setRadioButton(control<QRadioButton>(controls, "jvrbDMI"), record.Int(f.offset) == 1);
            // Corrects the default chosen by the diabetes rule: after ticking the box may have
            // selected type 2, a stored 1 has moved the selection to type 1, and a stored 0 clears
            // type 2 here.
            setRadioButton(control<QRadioButton>(controls, "jvrbDMII"), record.Int(f.offset) == 2);
            break;
        }
    }
}

template <typename R>
void lesen(const QHash<QString, QWidget*>& controls, std::span<const Feld> table, R& record) {
    for (const Feld& f : table) {
        switch (f.art) {
        case Art::Flag:
            record.SetFlag(f.offset, control<QCheckBox>(controls, f.control)->isChecked());
            break;
        case Art::Grad:
            // The box is not consulted: the number alone is stored, and fuellen derives the tick
            // from its being above 0.
            record.SetInt(f.offset, spinWert(control<QSpinBox>(controls, f.spin)));
            break;
        case Art::Zahl:
            record.SetInt(f.offset, spinWert(control<QSpinBox>(controls, f.control)));
            break;
        case Art::DiabetesTyp: {
            const bool typ1 = control<QRadioButton>(controls, "jvrbDMI")->isChecked();
            const bool typ2 = control<QRadioButton>(controls, "jvrbDMII")->isChecked();
            // At most one button can be selected, so the order of the tests does not matter; 0
            // records that no type is chosen.
            record.SetInt(f.offset, typ1 ? 1 : typ2 ? 2 : 0);
            break;
        }
        }
    }
}

} // namespace

// Without a record the fields stay as they are. The texts follow the table because each change of
// a box clears the memos of all unticked boxes: a text put in before its own box was ticked would
// vanish as soon as another box changed.
void TfmPatADat::DiagnosenFuellen(const TDiagnosenStruct* diagnosen) {
    if (!diagnosen)
        return;
    fuellen(controls_, kDiagnosen, *diagnosen);
    for (int i = 0; i < TDiagnosenStruct::nTextCount; ++i)
        mem(kDiagnosenTexte[i].memo)->setPlainText(diagnosen->Text(i));
}

void TfmPatADat::DiagnosenLesen(TDiagnosenStruct* diagnosen) {
    if (!diagnosen)
        return;
    lesen(controls_, kDiagnosen, *diagnosen);
    // MemoText may remove empty lines from the memo on screen, so reading can change what the user
    // sees.
    for (int i = 0; i < TDiagnosenStruct::nTextCount; ++i)
        diagnosen->SetText(i, MemoText(mem(kDiagnosenTexte[i].memo)));
}

void TfmPatADat::MedikamenteFuellen(const TMedikamenteStruct& medikamente) {
    // The box comes first here too, since unticking it empties the memo.
    fuellen(controls_, kMedikamente, medikamente);
    mem("jvmemMSonstige")->setPlainText(medikamente.Text(0));
}

void TfmPatADat::MedikamenteLesen(TMedikamenteStruct& medikamente) {
    lesen(controls_, kMedikamente, medikamente);
    medikamente.SetText(0, MemoText(mem("jvmemMSonstige")));
}

void TfmPatADat::EchoFuellen(const TEchoStruct& echo) {
    fuellen(controls_, kEcho, echo);
    // The class is set after the box. With a stored 2, ticking the echo box selects LV0 first; the
    // loop then clears LV0 and selects LV2. A stored number outside 0 to 3 leaves no class
    // selected.
    const qint32 klasse = echo.Int(anamnese::LVKlasse);
    for (int i = 0; i < 4; ++i)
        setRadioButton(rb(kLV[i]), klasse == i);
}

void TfmPatADat::EchoLesen(TEchoStruct& echo) {
    lesen(controls_, kEcho, echo);
    // No class selected: the stored one stays.
    for (int i = 0; i < 4; ++i)
        if (rb(kLV[i])->isChecked())
            echo.SetInt(anamnese::LVKlasse, i);
}

void TfmPatADat::BEKGFuellen(const TBEKGStruct& bekg) {
    fuellen(controls_, kBEKG, bekg);
}

void TfmPatADat::BEKGLesen(TBEKGStruct& bekg) {
    // Reasons that are ticked but disabled are stored as ticked, because only the state of the box
    // is read.
    lesen(controls_, kBEKG, bekg);
}

void TfmPatADat::FelderFuellen(const TDiagnosenStruct* diagnosen, const TMedikamenteStruct& medikamente,
                               const TBEKGStruct& bekg, const TEchoStruct& echo) {
    // The four parts share no controls and no rule reaches from one into another. Only the order
    // inside each part matters.
    DiagnosenFuellen(diagnosen);
    MedikamenteFuellen(medikamente);
    EchoFuellen(echo);
    BEKGFuellen(bekg);
}

void TfmPatADat::FelderLesen(TDiagnosenStruct* diagnosen, TMedikamenteStruct& medikamente, TBEKGStruct& bekg,
                             TEchoStruct& echo) {
    // The stored texts are single-byte Windows-1252: a memo holding a character that code page lacks is
    // refused before anything is written, so nothing is stored as "?".
    QList<std::pair<QPlainTextEdit*, QString>> memos;
    // The diagnoses memos are checked even when no diagnoses record is passed.
    for (const Text& t : kDiagnosenTexte)
        memos.append({mem(t.memo), caption(t.gruppe) + QStringLiteral(": ") + caption(t.box)});
    memos.append(
        {mem("jvmemMSonstige"), asMedikamenteCaption_ + QStringLiteral(": ") + caption("jvcbMSonstige")});
    for (const auto& [m, name] : memos) {
        // Uses memoLines and not MemoText, so a refused text stays on screen exactly as it was
        // typed.
        const QString text = memoLines(m).join(QLatin1Char('\n'));
        bool ok = true;
        toWin1252(text, &ok);
        if (ok)
            continue;
        // A second pass finds the offending characters one by one, each named once however often
        // it occurs: a text with two "ł" reports a single "ł".
        QString fremd;
        for (const QChar c : text) {
            bool one = true;
            toWin1252(QString(c), &one);
            if (!one && !fremd.contains(c))
                fremd += c;
        }
        // Stops at the first memo that fails, before any structure has been changed; the user
        // meets a second faulty memo only after correcting this one.
        throw Error(LoadStr(kStrZeichenNichtSpeicherbar).arg(name, fremd));
    }
    if (diagnosen)
        DiagnosenLesen(diagnosen);
    MedikamenteLesen(medikamente);
    EchoLesen(echo);
    BEKGLesen(bekg);
}

// Folds a memo into one line for storage and for the summaries. The lines "a", "" and "b" become
// "a, b", and the empty line also disappears from the memo. Only lines without any character are
// dropped: one made of blanks between two others survives as an item of blanks.
QString TfmPatADat::MemoText(QPlainTextEdit* m) {
    QStringList lines = memoLines(m);
    bool removed = false;
    // Runs backwards so that removing a line does not shift those still to be looked at.
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines.at(i).isEmpty()) {
            lines.removeAt(i);
            removed = true;
        }
    // Written back only after a change, because setPlainText resets the caret and the undo
    // history.
    if (removed)
        m->setPlainText(lines.join(QLatin1Char('\n')));
    QString text;
    for (const QString& line : std::as_const(lines))
        text += line + kCRLF;
    // Trimmed of blanks and control characters at both ends.
    qsizetype begin = 0;
    // The comparison with ' ' keeps non-breaking spaces at the ends, which QString::trimmed would
    // remove. It also takes off the line end that follows the last line.
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= ' ')
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin).replace(kCRLF, QStringLiteral(", "));
}

// ---------------------------------------------------------------------------------------------------
// Summaries

QString TfmPatADat::ErzeugeDiagnosenText() {
    // Collects one line for each group that has something to report, in a fixed order, from the
    // state of the controls and not from a record. The helpers below keep empty groups and empty
    // texts out.
    QString sections;
    auto section = [&sections, this](const char* labelName, const QStringList& items) {
        if (!items.isEmpty())
            sections +=
                caption(labelName) + QStringLiteral(": ") + joined(items, QStringLiteral(", ")) + kCRLF;
    };
    auto flag = [this](QStringList& items, const char* name) {
        if (cb(name)->isChecked())
            items << caption(name);
    };
    // A ticked box with an empty memo adds nothing, not even its caption. When there is text, it
    // stands in place of the caption.
    auto memoItem = [this](QStringList& items, const char* boxName, const char* memoName) {
        if (!cb(boxName)->isChecked())
            return;
        const QString text = MemoText(mem(memoName));
        if (!text.isEmpty())
            items << text;
    };

    QStringList khk;
    flag(khk, "jvcbAP");
    // Joined without a blank: grade 2 gives "GE2".
    if (cb("jvcbGE")->isChecked())
        khk << caption("jvcbGE") + QString::number(spinWert(se("jvseGE")));
    if (cb("jvcbZNHI")->isChecked()) {
        // The walls go in brackets after the infarction: both ticked give "Z. n. Herzinfarkt (VWI,
        // HWI)", and without a wall the brackets are left out.
        QStringList wand;
        flag(wand, "jvcbVWI");
        flag(wand, "jvcbHWI");
        QString item = caption("jvcbZNHI");
        if (!wand.isEmpty())
            item += QStringLiteral(" (") + joined(wand, QStringLiteral(", ")) + QStringLiteral(")");
        khk << item;
    }
    memoItem(khk, "jvcbKHKSonstige", "jvmemKHKSonstige");
    section("jvlbKHK", khk);

    QStringList rhythmus;
    flag(rhythmus, "jvcbRhythmusStoerungen");
    flag(rhythmus, "jvcbVArrhythmien");
    flag(rhythmus, "jvcbSVArrhythmien");
    // Writes the grade as a Roman numeral by repeating "I", so 2 gives "AV-Block II°". That works
    // because the spin edit ends at 3; a higher maximum would need real numerals.
    if (cb("jvcbAVB")->isChecked())
        rhythmus << caption("jvcbAVB") + QStringLiteral(" ") +
                        QString(std::max(0, spinWert(se("jvseAVBlock"))), QLatin1Char('I')) +
                        QStringLiteral("°");
    flag(rhythmus, "jvcbVorhofflimmern");
    flag(rhythmus, "jvcbAA");
    flag(rhythmus, "jvcbPM");
    flag(rhythmus, "jvcbICD");
    memoItem(rhythmus, "jvcbRhStSonstige", "jvmemRhStSonstige");
    section("jblbRhSt", rhythmus);

    QStringList eingriffe;
    for (const char* name :
         {"jvcbPCI", "jvcbPCIStent", "jvcbACB", "jvcbIMA", "jvcbMKE", "jvcbAKE", "jvcbTKE", "jvcbPKE"})
        flag(eingriffe, name);
    memoItem(eingriffe, "jvcbEingriffeSonstige", "jvmemEingriffeSonstige");
    section("jvlbEingriffe", eingriffe);

    QStringList cm;
    for (const char* name : {"jvcbDCM", "jvcbHCM", "jvcbRCM", "jvcbARVC", "jvcbNKCM"})
        flag(cm, name);
    memoItem(cm, "jvcbSpezCM", "jvmemSpezCM");
    memoItem(cm, "jvcbCMSonstige", "jvmemCMSonstige");
    section("jvlbCM", cm);

    QStringList shk;
    memoItem(shk, "jvcbVitien", "jvmemVitienText");
    memoItem(shk, "jvcbSHKSonstige", "jvmemSHKSonstige");
    section("jvlbSHK", shk);

    // Gets a line of its own, such as "NYHA: 2", because it belongs to no column.
    if (cb("jvcbNYHA")->isChecked())
        sections +=
            caption("jvcbNYHA") + QStringLiteral(": ") + QString::number(spinWert(se("jvseNYHA"))) + kCRLF;

    QStringList sonstige;
    flag(sonstige, "jvcbPAVK");
    flag(sonstige, "jvcbArtHypertonie");
    // The type follows the caption, as in "Diabetes mellitus Typ 2"; without a type the caption
    // stands alone.
    if (cb("jvcbDiabetesMellitus")->isChecked()) {
        QString item = caption("jvcbDiabetesMellitus");
        if (rb("jvrbDMI")->isChecked())
            item += QStringLiteral(" ") + caption("jvrbDMI");
        else if (rb("jvrbDMII")->isChecked())
            item += QStringLiteral(" ") + caption("jvrbDMII");
        sonstige << item;
    }
    for (const char* name : {"jvcbCOPD", "jvcbNInsuff", "jvcbBAA", "jvcbAneurysma", "jvcbOrtho"})
        flag(sonstige, name);
    memoItem(sonstige, "jvcbDSonstige", "jvmemDSonstige");
    section("jvlbSonstigeK", sonstige);

    // Without findings the result is empty instead of a bare heading, so it can be joined to other
    // texts as it is.
    if (sections.isEmpty())
        return QString();
    // The heading has its own line and an extra line break closes the block, leaving a blank line
    // before whatever follows.
    return asDiagnosenCaption_ + QStringLiteral(": ") + kCRLF + sections + kCRLF;
}

QString TfmPatADat::ErzeugeMedikationText() {
    QStringList items;
    // Reuses the transfer table, so a drug added there appears here too. The "Sonstige" row is
    // skipped because its memo text is printed instead of its caption.
    for (const Feld& f : kMedikamente)
        if (f.offset != anamnese::MedikamenteSonstige && cb(f.control)->isChecked())
            items << caption(f.control);
    if (cb("jvcbMSonstige")->isChecked()) {
        const QString text = MemoText(mem("jvmemMSonstige"));
        if (!text.isEmpty())
            items << text;
    }
    if (items.isEmpty())
        return QString();
    return asMedikamenteCaption_ + QStringLiteral(": ") + joined(items, QStringLiteral(", ")) + kCRLF;
}

// Writes the echo and the exercise ECG, each only when its box is ticked; with neither the text is
// empty. Units and names come from the labels beside the fields.
QString TfmPatADat::ErzeugeUntersuchungenText() {
    QString text;
    auto n = [this](const char* name) { return QString::number(spinWert(se(name))); };
    const QString blank = QStringLiteral(" ");
    const QString komma = QStringLiteral(", ");
    const QString doppelpunkt = QStringLiteral(": ");
    if (cb("jvcbEchokardiographie")->isChecked()) {
        QString lv;
        for (const char* name : kLV)
            if (rb(name)->isChecked())
                lv = caption(name);
        // With EF 55, PE 8, PLE 6 and LV1 the line reads "Echokardiographie: EF 55 %, PE 8 mm, PLE
        // 6 mm, LV1".
        text += caption("jvcbEchokardiographie") + doppelpunkt + caption("jvlbEF") + blank + n("jvseEF") +
                blank + caption("jvlbEFEinh") + komma + caption("jvlbPE") + blank + n("jvsePE") + blank +
                caption("jvlbPEEinh") + komma + caption("jvlbPLE") + blank + n("jvsePLE") + blank +
                caption("jvlbPLEEinh") + komma + lv + kCRLF;
    }
    if (cb("jvcbBEKG")->isChecked()) {
        // The registry setting read in FormCreate chooses between one value per line and a run of
        // values separated by commas. The separator follows each value, the last one included.
        const QString s = bDiagnostikBEKGCRLF_ ? kCRLF : komma;
        text += caption("jvcbBEKG") + doppelpunkt;
        if (cb("jvcbBEBetaBlocker")->isChecked())
            text += caption("jvcbBEBetaBlocker") + QStringLiteral("; ");
        // The heading and the reasons end with a line break whatever the setting says.
        text += kCRLF;
        QStringList gruende;
        for (const char* name : kBEKGReasons)
            if (cb(name)->isChecked())
                gruende << caption(name);
        if (!gruende.isEmpty())
            text += caption("jvlbBEKGAbbruch") + blank + joined(gruende, komma) + kCRLF;
        // A resting heart rate of 0 counts as not measured and is left out; the values after it
        // are printed even when they are 0.
        if (spinWert(se("jvseBERuheHF")) > 0)
            text += caption("jvlbBERuheHF") + doppelpunkt + n("jvseBERuheHF") + blank +
                    caption("jvlbBERuheHFEinh") + s;
        text +=
            caption("jvlbBEMaxHF") + doppelpunkt + n("jvseBEMaxHF") + blank + caption("jvlbBEMaxHFEinh") + s;
        text += caption("jvlbBEMaxLast") + doppelpunkt + n("jvseBEMaxLast") + blank +
                caption("jvlbBEMaxLastEinh") + s;
        // Both pressures share one entry, with the slash taken from the label between the fields,
        // as in "Max. BD: 180/90 mmHg".
        text += caption("jvlbBESys") + doppelpunkt + n("jvseBESys") + caption("jvlbBESysEinh") +
                n("jvseBEDia") + blank + caption("jvlbBEDiaEinh") + s;
    }
    return text;
}

void installPatADatWindow() {
    // Each call of the factory makes a new dialog without an owner widget, held by the returned
    // unique_ptr.
    setPatADatWindowFactory([] { return std::make_unique<TfmPatADat>(); });
}

} // namespace orv
