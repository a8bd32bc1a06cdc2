/*
 * Builds the patient master data form in code on a host widget and runs it in two variants, Dialog
 * and Frame. Controls are looked up by object name, so the names given in build are what the other
 * methods depend on. The constructor builds the controls once; SetawTyp then switches between the
 * sets for people and animals, and formShow supplies the caption, a generated external ID and the
 * remembered state of the details switch. The handlers work on patAkt, the current patient, and on
 * the database behind it. Standard exceptions from their database work end in an error box.
 */
#include "ui/patient/PatientMasterData.h"

#include "controls/ShellLook.h"
#include "controls/SuperButtonKomp.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "platform/DateTime.h"
#include "platform/Error.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcZuweiserAdr.h"
#include "training/edcpattrkdat.h"

#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>

#include <cmath>

namespace orv {

namespace {

constexpr int kPatientMasterDataStrFehler = 15101;
constexpr int kStrNeuerPatient = 15112;
constexpr int kStrPatientBearbeiten = 15113;
constexpr int kStrGebDatumUngueltig = 15127;
const QString kPatientMasterDataRegKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// Column of the compact view (labels at 10, fields from 110 to 260) and of the detailed one.
constexpr int kLinksLabel = 10;
constexpr int kLinksFeld = 110;
constexpr int kLinksBreite = 150;
constexpr int kRechtsLabel = 420;
constexpr int kRechtsFeld = 540;
constexpr int kRechtsBreite = 330;
constexpr int kZeile = 24;

void errorBoxPatientMasterData(const QString& text) {
    messageService().messageBox(text, LoadStr(kPatientMasterDataStrFehler), MB_ICONERROR | MB_TASKMODAL);
}

// A boolean of "\SOFTWARE\Orvelle\ExtDB": a missing value is written as false and taken as false.
bool registryBool(Registry& reg, const QString& name) {
    bool value = false;
    if (reg.readSetting(name, &value) == SettingRead::Read)
        return value;
    // A value that exists but could not be read as a boolean is left untouched and still counts as
    // false; just an absent name gets the default written.
    if (!reg.valueExists(name))
        reg.writeBool(name, false);
    return false;
}

// Runs a handler when its control loses the focus.
class FocusOutFilter : public QObject {
public:
    // The parent owns the filter, but creating it does not attach it: the caller still has to
    // install it on the control to be watched.
    FocusOutFilter(QObject* parent, std::function<void()> handler)
        : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Leaving the field for another control of the window; not the window losing the focus.
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Opening the field's own context menu also takes the focus, with the popup reason.
            // Without this test the handler, and with it a possible error box, would come up while
            // the user is still editing.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                handler_();
        }
        // The event goes on to the control after the handler, so its normal focus handling still
        // takes place.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

// "dd.mm.yyyy", optionally followed by a time: the birth date as typed; invalid when it is no date.
QDateTime geburtAusText(const QString& text) {
    // "01.02.1950  08:30" gives two parts even with the double blank, because empty parts are
    // skipped. A date alone gets the time 00:00, and a third part makes the whole text invalid.
    const QStringList teile = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (teile.isEmpty() || teile.size() > 2)
        return {};
    const QDate d = de::parseDate(teile[0]);
    const QTime t = teile.size() > 1 ? de::parseTime(teile[1]) : QTime(0, 0);
    return wallClock(d, t);
}

// Labels shown for people and for animals, and the people-only fields.
const char* const kMenschLabels[] = {"lbName", "lbVorname", "lbGebName", "lbGeburtsort"};
const char* const kTierLabels[] = {"lbHalterName", "lbHalterVorname", "lbTiername", "lbTierart"};
const char* const kNurMenschen[] = {"lbDiabetikerTyp", "edDiabetikerTyp", "lbIDEp",
                                    "edIDEp",          "lbKassenNr",      "edKassenNr"};

} // namespace

// Font and palette come before build, which copies the host's palette to the scrolled content. The
// controls belong to the host while their handlers capture this object, so it must live as long as
// those controls can still be used.
PatientMasterData::PatientMasterData(QWidget* host, Variant variant) : host_(host), variant_(variant) {
    QFont f(shellFontFamily(QStringLiteral("MS Sans Serif")));
    f.setPointSize(8);
    host_->setFont(f);
    QPalette pal = host_->palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    pal.setColor(QPalette::WindowText, Qt::white);
    host_->setPalette(pal);
    host_->setAutoFillBackground(true);
    build();
}

QObject* PatientMasterData::control(const QString& name) const {
    return host_->findChild<QObject*>(name);
}

// An explicitly set owner wins over the patient's own one. The result is null when there is
// neither, so callers have to test it.
TExtDB* PatientMasterData::ext() const {
    if (ownerExt_)
        return ownerExt_;
    return patAkt ? patAkt->GetedbOwner() : nullptr;
}

QLabel* PatientMasterData::label(const char* name, const QString& caption, int x, int y, int width) {
    auto* l = new QLabel(caption, content_);
    l->setObjectName(QLatin1String(name));
    // The label sits 3 pixels lower than its field: its 17 pixels then end at y + 20, within the
    // 21 pixel height of an edit on the same row.
    l->setGeometry(x, y + 3, width, 17);
    return l;
}

QLineEdit* PatientMasterData::edit(const char* name, int x, int y, int width) {
    auto* e = new QLineEdit(content_);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(x, y, width, 21);
    return e;
}

TSuperButton* PatientMasterData::button(QWidget* parent, const char* name, const QString& caption, int x,
                                        int y, std::function<void()> handler) {
    auto* b = new TSuperButton(parent);
    b->setObjectName(QLatin1String(name));
    b->SetCaption(caption);
    b->setGeometry(x, y, 113, 25);
    // An empty handler sets no click action here, as for OK, Cancel, Help and the details switch.
    if (handler)
        b->SetOnClick([handler = std::move(handler)](QObject*) { handler(); });
    return b;
}

void PatientMasterData::build() {
    ScrollBox1 = new QScrollArea(host_);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setGeometry(0, 0, 895, 630);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("ScrollBox1Inhalt"));
    content_->setFixedSize(880, 630);
    content_->setPalette(host_->palette());
    content_->setAutoFillBackground(true);
    // The content widget was made without a parent; from here on the scroll area owns it.
    ScrollBox1->setWidget(content_);

    const bool frame = variant_ == Variant::Frame;
    // Row i starts at 10 + i * 24. Row 0 is at 10 and the last one used, row 24, at 586, so its 25
    // pixel button still ends inside the content height of 630.
    auto zeile = [](int i) { return 10 + i * kZeile; };
    // Left column: the compact view.
    struct Feld {
        const char* label;
        const char16_t* caption;
        const char* edit;
    };
    const Feld links[] = {
        {"lbIntID", u"&Interne ID", "edIntID"},
        {"lbExtID", u"&Externe ID", "edExtID"},
        {"lbName", u"&Name", "edName"},
        {"lbVorname", u"&Vorname", "edVorname"},
        {"lbGebName", u"Geb&urtsname", "edGebName"},
    };
    int i = 0;
    for (const Feld& f : links) {
        QLabel* l = label(f.label, QString::fromUtf16(f.caption), kLinksLabel, zeile(i));
        // The ampersand in a caption makes Alt plus the next letter move the focus to the buddy,
        // so the edit has to exist when the label is set up.
        l->setBuddy(edit(f.edit, kLinksFeld, zeile(i), kLinksBreite));
        ++i;
    }
    // The animal labels lie over the people labels of the same rows and name the same edits:
    // edName takes the owner's name and edGebName the animal's. SetawTyp shows one set at a time,
    // and these lookups need the edits made in the loop above.
    label("lbHalterName", QStringLiteral("Halter-&Name"), kLinksLabel, zeile(2))
        ->setBuddy(get<QLineEdit>("edName"));
    label("lbHalterVorname", QStringLiteral("Halter-&Vorname"), kLinksLabel, zeile(3))
        ->setBuddy(get<QLineEdit>("edVorname"));
    label("lbTiername", QStringLiteral("T&iername"), kLinksLabel, zeile(4))
        ->setBuddy(get<QLineEdit>("edGebName"));

    auto* geschlecht = new QComboBox(content_);
    geschlecht->setObjectName(QStringLiteral("cbxGeschlecht"));
    // The order matters: bbtnUndoClick picks index 2, "unbekannt", for a new patient, so a changed
    // order needs a changed index there.
    geschlecht->addItems({QStringLiteral("männlich"), QStringLiteral("weiblich"), QStringLiteral("unbekannt"),
                          QStringLiteral("unbestimmt"), QStringLiteral("divers")});
    geschlecht->setGeometry(kLinksFeld, zeile(5), kLinksBreite, 21);
    label("lbGeschlecht", QStringLiteral("Ge&schlecht"), kLinksLabel, zeile(5))->setBuddy(geschlecht);

    QLineEdit* geburt = edit("jvdedGebDatum", kLinksFeld, zeile(6), 85);
    label("lbGebDatum", QStringLiteral("Geburts&datum"), kLinksLabel, zeile(6))->setBuddy(geburt);
    label("lbDateFormat", QString(), kLinksFeld + 90, zeile(6), 80);
    // The birth date edit is the parent of the filter, so both go together. Leaving the field
    // checks the date and recalculates the age.
    geburt->installEventFilter(new FocusOutFilter(geburt, [this] { edGebDatumExit(); }));

    QLineEdit* alter = edit("edAktAlter", kLinksFeld, zeile(7), 40);
    alter->setReadOnly(true);
    label("lbAktAlter", QStringLiteral("Alter"), kLinksLabel, zeile(7));

    label("lbGeburtsort", QStringLiteral("Geburts&ort"), kLinksLabel, zeile(8))
        ->setBuddy(edit("edGeburtsort", kLinksFeld, zeile(8), kLinksBreite));
    // Row 8 is shared as well: for animals the edit named edGeburtsort takes the species.
    label("lbTierart", QStringLiteral("Tier&art"), kLinksLabel, zeile(8))
        ->setBuddy(get<QLineEdit>("edGeburtsort"));

    const Feld adresse[] = {
        {"lbStrasse", u"&Strasse", "edStrasse"},
        {"lbPLZ", u"&PLZ", "edPLZ"},
        {"lbWohnort", u"&Wohnort", "edWohnort"},
        {"lbTelefon", u"&Telefon", "edTelefon"},
        {"lbFax", u"&Fax", "edFax"},
    };
    // The address takes rows 9 to 13; weight and height follow on the fixed rows 14 and 15, so
    // another address field would run into them.
    i = 9;
    for (const Feld& f : adresse) {
        label(f.label, QString::fromUtf16(f.caption), kLinksLabel, zeile(i))
            ->setBuddy(edit(f.edit, kLinksFeld, zeile(i), kLinksBreite));
        ++i;
    }
    label("lbAktGewicht", QStringLiteral("Akt. Gewic&ht"), kLinksLabel, zeile(14))
        ->setBuddy(edit("edAktGewicht", kLinksFeld, zeile(14), 60));
    label("lbKg", QStringLiteral("kg"), kLinksFeld + 65, zeile(14), 30);
    label("lbAktGroesse", QStringLiteral("Akt. Gr&öße"), kLinksLabel, zeile(15))
        ->setBuddy(edit("edAktGroesse", kLinksFeld, zeile(15), 60));
    label("lbCm", QStringLiteral("cm"), kLinksFeld + 65, zeile(15), 30);

    QLineEdit* diabetiker = edit("edDiabetikerTyp", kLinksFeld, zeile(16), 30);
    diabetiker->setMaxLength(1);
    label("lbDiabetikerTyp", QStringLiteral("&Diabetiker-Typ"), kLinksLabel, zeile(16))->setBuddy(diabetiker);
    // This box lies on row 16 over edDiabetikerTyp. It is hidden at the end of build and again by
    // SetawTyp, so the two do not cover each other.
    auto* position = new QComboBox(content_);
    position->setObjectName(QStringLiteral("cobPosition"));
    position->setGeometry(kLinksFeld, zeile(16), kLinksBreite, 21);
    label("lbPosition", QStringLiteral("&Position"), kLinksLabel, zeile(16))->setBuddy(position);
    QLineEdit* idep = edit("edIDEp", kLinksFeld, zeile(17), 90);
    idep->setMaxLength(10);
    label("lbIDEp", QStringLiteral("&IDEp"), kLinksLabel, zeile(17))->setBuddy(idep);
    label("lbKassenNr", QStringLiteral("Station / &Zimmer"), kLinksLabel, zeile(18))
        ->setBuddy(edit("edKassenNr", kLinksFeld, zeile(18), kLinksBreite));

    QLineEdit* zuweiser = edit("cedZuweiser", kLinksFeld, zeile(19), kLinksBreite);
    zuweiser->setReadOnly(true);
    QAction* auswahl = zuweiser->addAction(host_->style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                           QLineEdit::TrailingPosition);
    auswahl->setObjectName(QStringLiteral("cedZuweiserButton"));
    QObject::connect(auswahl, &QAction::triggered, host_, [this] { cedZuweiserButtonClick(); });
    label("lbZuweiser", QStringLiteral("Zu&weiser"), kLinksLabel, zeile(19))->setBuddy(zuweiser);
    // The hidden edit carries the surrogate key of the referrer, while cedZuweiser above it shows
    // the match code. cedZuweiserButtonClick keeps the two in step.
    edit("edZwSur", kLinksFeld, zeile(19), kLinksBreite)->setVisible(false);

    label("lbAufnahme", QStringLiteral("&Aufnahmedatum"), kLinksLabel, zeile(20))
        ->setBuddy(edit("jvdedAufnahme", kLinksFeld, zeile(20), 85));
    label("lbEntlassung", QStringLiteral("&Entlassdatum"), kLinksLabel, zeile(21))
        ->setBuddy(edit("jvdedEntlassung", kLinksFeld, zeile(21), 85));
    label("lbAuftragsNummer", QStringLiteral("Auftrags&nummer"), kLinksLabel, zeile(22))
        ->setBuddy(edit("edAuftragsNummer", kLinksFeld, zeile(22), kLinksBreite));
    // The title is longer than the others: its value starts further right.
    constexpr int kLetzteU = 20;
    // The title starts at 10 and is 105 + 20 - 5 = 120 pixels wide, so it ends at 130, just where
    // the value begins (110 + 20).
    label("lbLetzteUTitel", QStringLiteral("Letzte Untersuchung"), kLinksLabel, zeile(23),
          105 + kLetzteU - 5);
    // The value has another type and name in each variant: a label lbLetzteU in the Frame, a
    // read-only edit edLetzteU in the Dialog. A lookup has to use the one that its variant has.
    if (frame) {
        label("lbLetzteU", QStringLiteral("TT.MM.JJJJ HH:MM:SS"), kLinksFeld + kLetzteU, zeile(23),
              kLinksBreite - kLetzteU + 5);
    } else {
        edit("edLetzteU", kLinksFeld + kLetzteU, zeile(23), kLinksBreite - kLetzteU)->setReadOnly(true);
    }
    button(content_, "bbtnParameter",
           frame ? QStringLiteral("&Tr-Parameter ...") : QStringLiteral("&Tr.-Parameter ..."), kLinksFeld,
           zeile(24), [this] { bbtnParameterClick(); });

    // With its 113 pixels the switch ends at 409, inside the 420 of the compact view, so it can be
    // reached with the details open or closed.
    sbtnErweitert = button(content_, "sbtnErweitert", QStringLiteral("Details"), 296, 10, nullptr);
    sbtnErweitert->SetAllowAllUp(true);
    sbtnErweitert->SetGroupIndex(1);

    // Right column: the detailed view.
    const Feld rechts[] = {
        {"lbVersicherungsNr", u"Versi&cherungs-Nr.", "edVersicherungsNr"},
        {"lbKasse", u"&Kasse", "edKasse"},
        {"lbVStatus", u"S&tatus", "edVStatus"},
        {"lbEthnik", u"&Ethnik", "edEthnik"},
        {"lbMuttersprache", u"&Muttersprache", "edMuttersprache"},
    };
    i = 0;
    for (const Feld& f : rechts) {
        label(f.label, QString::fromUtf16(f.caption), kRechtsLabel, zeile(i), 115)
            ->setBuddy(edit(f.edit, kRechtsFeld, zeile(i), kRechtsBreite));
        ++i;
    }
    auto memo = [this](const char* name, int y, int height) {
        auto* m = new QPlainTextEdit(content_);
        m->setObjectName(QLatin1String(name));
        m->setGeometry(kRechtsFeld, y, kRechtsBreite, height);
        return m;
    };
    // From here the right column leaves the row grid: row 4 ends at 10 + 4 * 24 + 21 = 127, and
    // the first memo starts at 130.
    label("lbBemerkung", QStringLiteral("&Bemerkung"), kRechtsLabel, 130, 115)
        ->setBuddy(memo("memBemerkung", 130, 100));
    label("lbBemerkung2", QStringLiteral("Bemerkung &2"), kRechtsLabel, 240, 115)
        ->setBuddy(memo("memBemerkung2", 240, 100));
    auto* rhythmus = new QComboBox(content_);
    rhythmus->setObjectName(QStringLiteral("cbxRhythmus"));
    rhythmus->addItems({QStringLiteral("-"), QStringLiteral("Sinusrhythmus"),
                        QStringLiteral("intermittierendes Vorhofflimmern"),
                        QStringLiteral("permanentes Vorhofflimmern")});
    rhythmus->setGeometry(kRechtsFeld, 350, kRechtsBreite, 21);
    label("lbRhythmus", QStringLiteral("Rh&ythmus"), kRechtsLabel, 350, 115)->setBuddy(rhythmus);
    label("lbDiagnostik", QStringLiteral("Diagnostik"), kRechtsLabel, 380, 115);
    // Typing is blocked here; the text is replaced by bbtnDiagnostikClick after its editor has
    // run.
    memo("memDiagnostik", 380, 170)->setReadOnly(true);
    button(content_, "bbtnDiagnostik", QStringLiteral("&Diagnostik ..."), kRechtsFeld, 560,
           [this] { bbtnDiagnostikClick(); });

    // Under the scroll box.
    bbtnUndo = button(host_, "bbtnUndo", QStringLiteral("&Rückgängig"), 8, 640, [this] { bbtnUndoClick(); });
    bbtnOK = button(host_, "bbtnOK", QStringLiteral("&OK"), 176, 640, nullptr);
    bbtnCancel = button(host_, "bbtnCancel", QStringLiteral("&Abbrechen"), 296, 640, nullptr);
    bbtnHelp = button(host_, "bbtnHelp", QStringLiteral("&Hilfe"), 416, 640, nullptr);
    bbtnHelp->setVisible(false);

    // Until SetawTyp is called the form stands as for people; without this the animal labels would
    // be drawn over theirs.
    for (const char* name : kTierLabels)
        get<QWidget>(name)->setVisible(false);
    position->setVisible(false);
    get<QWidget>("lbPosition")->setVisible(false);
}

void PatientMasterData::SetawTyp(TAnwendung kind) {
    awTyp = kind;
    bool bDiagnostik = false;
    bool bParameter = false;
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(kPatientMasterDataRegKey, true)) {
            bDiagnostik = registryBool(reg, QStringLiteral("DiagnostikButton"));
            bParameter = registryBool(reg, QStringLiteral("RehaParameterButton"));
            reg.closeKey();
        }
    } catch (const std::exception&) {
        // The store could not be read or written: the optional buttons stay hidden.
        bDiagnostik = false;
        // Both values go back to false, since the first may already have been read as true when
        // the second one failed.
        bParameter = false;
    }
    const bool vet = kind == awVetEKG;
    // The kind awReha shows the parameter button whatever the registry says; otherwise
    // RehaParameterButton decides. The diagnosis controls need their own registry value and are
    // left out for animals.
    get<QWidget>("bbtnParameter")->setVisible(kind == awReha || bParameter);
    for (const char* name : {"bbtnDiagnostik", "lbDiagnostik", "memDiagnostik"})
        get<QWidget>(name)->setVisible(!vet && bDiagnostik);
    for (const char* name : kMenschLabels)
        get<QWidget>(name)->setVisible(!vet);
    for (const char* name : kTierLabels)
        get<QWidget>(name)->setVisible(vet);
    for (const char* name : kNurMenschen)
        get<QWidget>(name)->setVisible(!vet);
    get<QWidget>("cobPosition")->setVisible(false);
    get<QWidget>("lbPosition")->setVisible(false);
    sbtnErweitert->setVisible(!vet);
    get<QLabel>("lbExtID")->setText(kind == awEKGHL7 ? QStringLiteral("&Fall-Nr")
                                                     : QStringLiteral("&Externe ID"));
}

// The flag permits formShow to fill an empty external ID, and the bold caption makes that visible
// on the form.
void PatientMasterData::SetbGenExtId(bool value) {
    bGenExtId = value;
    auto* l = get<QLabel>("lbExtID");
    QFont f = l->font();
    f.setBold(value);
    l->setFont(f);
}

// Each variant has its own key, so the Dialog and the Frame remember their details switch
// separately.
QString PatientMasterData::sysParKey1() const {
    return variant_ == Variant::Dialog ? QStringLiteral("Dlg") : QStringLiteral("Frame");
}

// Returns the window caption, empty without a patient. The fields must be filled before this call:
// an edExtID still empty here would be taken as missing and get a generated number.
QString PatientMasterData::formShow(bool generateExtId) {
    QString caption;
    if (patAkt) {
        caption = LoadStr(patAkt->bNeu ? kStrNeuerPatient : kStrPatientBearbeiten);
        auto* extId = get<QLineEdit>("edExtID");
        TdmPat* dm = patAkt->dmPatient();
        // The test does not look at bNeu, so a stored patient without an external ID is given one
        // too.
        if (generateExtId && bGenExtId && extId->text().isEmpty() && dm) {
            // 0 is the generator's answer after a failure it has shown: no case number is made up.
            const quint32 naechste = static_cast<quint32>(dm->GetNextCCID());
            // The answer 5 gives 13000005, and so does 100000005, because the remainder repeats
            // after 100 million. Results run from 13000000 to 112999999, and the unsigned type
            // keeps the remainder from going negative.
            if (naechste != 0)
                extId->setText(QString::number(naechste % 100000000u + 13000000u));
        }
    }
    get<QLabel>("lbDateFormat")->setText(QStringLiteral("dd.mm.yyyy"));

    // Both values are reset first, so that nothing from an earlier show survives a missing key.
    // asSysPar has to be read before the database call below, which passes it on as part of the
    // lookup.
    asSysPar.clear();
    bShowRhythmus_ = false;
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(kPatientMasterDataRegKey, false)) {
            QString text;
            if (reg.readSetting(QStringLiteral("SysPar"), &text) == SettingRead::Read)
                asSysPar = text;
            bShowRhythmus_ = registryBool(reg, QStringLiteral("ShowRhythmusInPatForm"));
            reg.closeKey();
        }
    } catch (const std::exception&) {
        bShowRhythmus_ = false;
    }

    // Without a database, or when the setting cannot be read, the form opens in the compact view.
    bool down = false;
    if (TExtDB* db = ext()) {
        try {
            down = db->GetSysParInt(sysParKey1(), QStringLiteral("Patient"), QStringLiteral("Erweitert"),
                                    asSysPar, QString(), 0) != 0;
        } catch (const std::exception& e) {
            errorBoxPatientMasterData(messageOf(e));
            down = false;
        }
    }
    setDetailsDown(down);
    return caption;
}

// Works from bShowRhythmus_, which formShow reads from the registry, so it has to follow formShow
// to show the current setting.
void PatientMasterData::applyRhythmus() {
    get<QWidget>("cbxRhythmus")->setVisible(bShowRhythmus_);
    get<QWidget>("lbRhythmus")->setVisible(bShowRhythmus_);
    get<QWidget>("cbxRhythmus")->setEnabled(bShowRhythmus_);
}

bool PatientMasterData::detailsDown() const {
    return sbtnErweitert->GetDown();
}

void PatientMasterData::setDetailsDown(bool down) {
    sbtnErweitert->SetDown(down);
}

// Derives the layout from the details switch and returns the width, so that the caller can fit its
// window to it. The compact 420 is also where the right column starts, which cuts that column off
// exactly; 888 and 894 both hold the 880 pixel content.
int PatientMasterData::applyWidth() {
    const bool down = detailsDown();
    const int breite = down ? (variant_ == Variant::Dialog ? 888 : 894) : 420;
    ScrollBox1->setGeometry(0, 0, breite, 630);
    // The compact view shows its column and nothing to scroll to.
    ScrollBox1->setHorizontalScrollBarPolicy(down ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(down ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    return breite;
}

// Writes under the same keys that formShow reads, including asSysPar, so formShow must have run
// first or the state lands under another key. Without a database nothing is stored.
void PatientMasterData::storeErweitert() {
    TExtDB* db = ext();
    if (!db)
        return;
    try {
        db->SetSysParInt(sysParKey1(), QStringLiteral("Patient"), QStringLiteral("Erweitert"), asSysPar,
                         QString(), detailsDown() ? 1 : 0);
    } catch (const std::exception& e) {
        errorBoxPatientMasterData(messageOf(e));
    }
}

void PatientMasterData::edGebDatumExit() {
    const QDateTime geburt = geburtAusText(get<QLineEdit>("jvdedGebDatum")->text());
    // Accepted dates run from 1 January 1890 up to and including today.
    const QDate heute = QDate::currentDate();
    // A text that is no date is refused like an impossible one; the age stays as it was.
    if (!geburt.isValid() || geburt.date() > heute || geburt.date().year() < 1890) {
        errorBoxPatientMasterData(LoadStr(kStrGebDatumUngueltig));
        return;
    }
    // Without a patient the age is an approximation by days: 10000 / 365.25 is 27.38, which is cut
    // to 27. Close to a birthday it can differ from the calendar age.
    int alter = 0;
    if (patAkt)
        alter = TPatient::CalculateAge(geburt.date(), heute);
    else
        alter = static_cast<int>(std::trunc(geburt.date().daysTo(heute) / 365.25));
    get<QLineEdit>("edAktAlter")->setText(QString::number(alter));
}

void PatientMasterData::cedZuweiserButtonClick() {
    if (!patAkt)
        return;
    // The address list is saved at the end, so without a database the selection is not even
    // opened.
    TExtDB* db = patAkt->GetedbOwner();
    if (!db)
        return;
    try {
        TZuweiserAdressen* liste = patAkt->GetzalAkt();
        if (!liste)
            return;
        auto* zwSur = get<QLineEdit>("edZwSur");
        auto* anzeige = get<QLineEdit>("cedZuweiser");
        // The current key goes in as the preselection, and the same member brings the choice back.
        // When Edit returns false, both edits stay as they were.
        liste->asAktSurrogat = zwSur->text();
        if (!liste->Edit())
            return;
        anzeige->clear();
        zwSur->setText(liste->asAktSurrogat);
        // The key is looked up again in the list, because it may have no address. In that case key
        // and display are both emptied, so the form never keeps a key without a name to it.
        if (TZuweiserAdresse* adr = liste->GetZuweiserAdressenBySurrogat(liste->asAktSurrogat)) {
            anzeige->setText(adr->MatchCode);
        } else {
            zwSur->clear();
            anzeige->clear();
        }
        db->SaveZuweiserAdressen(liste, false);
    } catch (const std::exception& e) {
        errorBoxPatientMasterData(messageOf(e));
    }
}

void PatientMasterData::bbtnDiagnostikClick() {
    if (!patAkt || !patAkt->padAkt)
        return;
    try {
        // The fields are read back into the patient before the second editor opens over the form.
        patAkt->EditFelderLesen();
        TPatADat* anamnese = patAkt->padAkt.get();
        anamnese->nEditLeft = patAkt->nEditLeft;
        anamnese->nEditTop = patAkt->nEditTop;
        // There are three ways to edit: a new patient has no stored record yet, so nothing is
        // written here; the Frame works with the database, data sets and transaction handed to the
        // patient; the Dialog takes the database of the patient's data module.
        if (patAkt->bNeu) {
            // Saved with the patient.
            anamnese->Edit();
        } else if (variant_ == Variant::Frame) {
            anamnese->EditAndSaveToDB(patAkt->ibdbFrame, patAkt->dslFrame, patAkt->ibtrFrame, false);
        } else if (TdmPat* dm = patAkt->dmPatient()) {
            anamnese->EditAndSaveToDB(&dm->ibdbZelkova, TDataSetList{}, nullptr, false);
        }
        // The display is refreshed after each of these ways, and the owner, if there is one, is
        // told the patient's key.
        get<QPlainTextEdit>("memDiagnostik")->setPlainText(anamnese->GetasDiagnostik());
        if (TExtDB* db = patAkt->GetedbOwner())
            db->DiagnostikDatenChanged(patAkt->esPK->vWert.toString());
    } catch (const std::exception& e) {
        errorBoxPatientMasterData(messageOf(e));
    }
}

void PatientMasterData::bbtnParameterClick() {
    if (!patAkt)
        return;
    try {
        if (variant_ == Variant::Dialog)
            parameterDialog();
        else
            parameterFrame();
    } catch (const std::exception& e) {
        errorBoxPatientMasterData(messageOf(e));
    }
}

void PatientMasterData::parameterDialog() {
    patAkt->EditFelderLesen();
    // The cast gives null both for an empty ptkdAkt and for an object of another type; either way
    // there is nothing to edit.
    auto* kenndaten = dynamic_cast<TPatTrKDat*>(patAkt->ptkdAkt.get());
    if (!kenndaten)
        return;
    kenndaten->nEditLeft = patAkt->nEditLeft;
    kenndaten->nEditTop = patAkt->nEditTop;
    if (patAkt->bNeu) {
        // Saved with the patient.
        kenndaten->bOKSichtbar = true;
        kenndaten->Edit();
    } else if (TdmPat* dm = patAkt->dmPatient()) {
        kenndaten->EditAndSaveToDB(&dm->ibdbZelkova, TDataSetList{}, nullptr, false);
    }
}

void PatientMasterData::parameterFrame() {
    // Training data belong to a stored patient: a refused read-back or a failed save ends here.
    if (!patAkt->EditFelderLesen())
        return;
    auto* kenndaten = dynamic_cast<TPatTrKDat*>(patAkt->ptkdAkt.get());
    if (!kenndaten)
        return;
    kenndaten->WerteAnpassen();
    kenndaten->nEditLeft = patAkt->nEditLeft;
    kenndaten->nEditTop = patAkt->nEditTop;
    TExtDB* db = ext();
    if (!db)
        return;
    // The patient is stored before the training data are opened, so that they have a record to
    // belong to.
    if (!db->SaveToDB(patAkt))
        return;
    // In this mode the result of Edit is not looked at, and no save follows here.
    if (kenndaten->bBedingtesSpeichern) {
        const bool vorher = kenndaten->bSpeichernSichtbar;
        kenndaten->bSpeichernSichtbar = false;
        db->Edit(kenndaten);
        kenndaten->bSpeichernSichtbar = vorher;
        return;
    }
    // Just the result 1 leads to a save; with another result the edited data are not written here.
    if (db->Edit(kenndaten) == 1)
        db->SaveToDB(kenndaten);
}

void PatientMasterData::bbtnUndoClick() {
    if (!patAkt || patAkt->bNeu) {
        // Clearing comes first, because it sets the boxes to no selection and would wipe the sex
        // chosen below. It leaves the birth date alone, which is why that is set to today here.
        // Setting the text does not trigger the focus handler, so the age stays empty until the
        // field is left.
        FelderLoeschen();
        get<QComboBox>("cbxGeschlecht")->setCurrentIndex(2);
        get<QLineEdit>("jvdedGebDatum")->setText(de::formatDate(QDate::currentDate()));
        return;
    }
    // A stored patient's fields are filled again from the record instead of being cleared.
    patAkt->EditFelderFuellen();
}

void PatientMasterData::FelderLoeschen() {
    // Date edits and the referrer's edit keep what they show.
    static const QStringList kBleiben = {QStringLiteral("jvdedGebDatum"), QStringLiteral("jvdedAufnahme"),
                                         QStringLiteral("jvdedEntlassung"), QStringLiteral("cedZuweiser")};
    // The search goes through all levels below the host and so reaches the fields inside the
    // scroll box. The line edit inside an editable combo box is skipped, as its box is reset by
    // index below.
    for (QLineEdit* e : host_->findChildren<QLineEdit*>()) {
        if (!kBleiben.contains(e->objectName()) && !qobject_cast<QComboBox*>(e->parent()))
            e->clear();
    }
    for (QPlainTextEdit* m : host_->findChildren<QPlainTextEdit*>())
        m->clear();
    // Index -1 means no selection at all, which differs from the first entry, such as the "-" of
    // the rhythm box.
    for (QComboBox* c : host_->findChildren<QComboBox*>())
        c->setCurrentIndex(-1);
}

} // namespace orv
