// The patient record's editing through scripted windows of named Qt widgets: bindings per application
// kind, the converted fields, the checks of the read-back, the modal dialog's loop and the embedded
// frame's edit with its save on fresh embedded databases.
#include "controls/QtEditControls.h"
#include "db/extdb.h"
#include "db/VariantType.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/GermanFormat.h"
#include "platform/StringTable.h"
#include "records/edcPatient.h"
#include "records/edcZuweiserAdr.h"
#include "records/PatientWindow.h"
#include "tests/records/ExamTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <deque>
#include <functional>

namespace orv::test::patientedittest {
namespace {

// Each name becomes a plain line edit in Controls, including the date fields and the referrer
// field. The record looks its controls up by these names, so a misspelt one would make the lookup
// return null.
const char* const kEdits[] = {"edExtID",           "edIntID",       "edName",          "edVorname",
                              "edGebName",         "edGeburtsort",  "edAktGewicht",    "edAktGroesse",
                              "edAktAlter",        "edPLZ",         "edWohnort",       "edStrasse",
                              "edTelefon",         "edFax",         "edEthnik",        "edMuttersprache",
                              "edVersicherungsNr", "edKassenNr",    "edKasse",         "edVStatus",
                              "edDiabetikerTyp",   "edIDEp",        "edZwSur",         "edAuftragsNummer",
                              "jvdedGebDatum",     "jvdedAufnahme", "jvdedEntlassung", "cedZuweiser"};

// The controls both patient windows carry, by the names the record knows.
class Controls {
public:
    // The windows differ in one control: the last examination is a label in the frame and a line
    // edit in the dialog. Each control gets the widget as parent and is deleted with it.
    explicit Controls(bool frame) {
        for (const char* name : kEdits)
            (new QLineEdit(&widget))->setObjectName(QLatin1String(name));
        for (const char* name : {"memBemerkung", "memBemerkung2", "memDiagnostik"})
            (new QPlainTextEdit(&widget))->setObjectName(QLatin1String(name));
        // The tests address the items by position: 0 männlich, 1 weiblich, 2 unbekannt, 3
        // unbestimmt, 4 divers. Changing the order breaks the expected items in
        // SexComboFilledAndReadBack.
        auto* sex = new QComboBox(&widget);
        sex->setObjectName(QStringLiteral("cbxGeschlecht"));
        sex->addItems({QStringLiteral("männlich"), QStringLiteral("weiblich"), QStringLiteral("unbekannt"),
                       QStringLiteral("unbestimmt"), QStringLiteral("divers")});
        // The position is the value the patient keeps: SetnRhythmus(3) has to select the fourth
        // item.
        auto* rhythm = new QComboBox(&widget);
        rhythm->setObjectName(QStringLiteral("cbxRhythmus"));
        rhythm->addItems({QStringLiteral("-"), QStringLiteral("Sinusrhythmus"),
                          QStringLiteral("intermittierendes Vorhofflimmern"),
                          QStringLiteral("permanentes Vorhofflimmern")});
        if (frame)
            (new QLabel(&widget))->setObjectName(QStringLiteral("lbLetzteU"));
        else
            (new QLineEdit(&widget))->setObjectName(QStringLiteral("edLetzteU"));
    }
    // Returns null for a name no child carries, which is also how a missing control looks to the
    // record.
    QObject* find(const QString& name) { return widget.findChild<QObject*>(name); }
    // Tries line edit, then label, and takes the rest as a plain text edit. The name must belong
    // to one of these three kinds; combo boxes are read through item().
    QString text(const char* name) {
        QObject* c = find(QLatin1String(name));
        if (auto* e = qobject_cast<QLineEdit*>(c))
            return e->text();
        if (auto* l = qobject_cast<QLabel*>(c))
            return l->text();
        return qobject_cast<QPlainTextEdit*>(c)->toPlainText();
    }
    void set(const char* name, const QString& value) {
        qobject_cast<QLineEdit*>(find(QLatin1String(name)))->setText(value);
    }
    // Gives -1 when nothing is selected.
    int item(const char* name) { return qobject_cast<QComboBox*>(find(QLatin1String(name)))->currentIndex(); }
    void choose(const char* name, int index) {
        qobject_cast<QComboBox*>(find(QLatin1String(name)))->setCurrentIndex(index);
    }
    // What a user types for a patient the checks accept.
    void enterValid() {
        set("edName", QStringLiteral("Muster"));
        set("edVorname", QStringLiteral("Eva"));
        set("edAktGewicht", QStringLiteral("64,5"));
        set("edAktGroesse", QStringLiteral("171"));
        set("jvdedGebDatum", QStringLiteral("02.05.1961"));
        // Item 1 is read back as "W". A test that needs another sex has to choose it after calling
        // enterValid.
        choose("cbxGeschlecht", 1);
    }

    // Parent and owner of the controls, so their lifetime is that of this object.
    QWidget widget;
};

// Kept outside the dialog because Edit has already given the dialog up when the tests check what
// it was told.
struct DialogLog {
    int shown = 0;
    int left = 0;
    int top = 0;
    TAnwendung awTyp = awKeine;
    // Counts the calls of SetawTyp, which tells setting the dialog up apart from showing it again.
    int setUps = 0;
    TPatient* patient = nullptr;
};

// The dialog: each showing runs the next step of the script, which plays the user and returns the
// modal result (cancel when the script is done).
class ScriptedDialog : public PatientDialog {
public:
    using Step = std::function<int(Controls&)>;
    // Script and log are held by reference; they belong to Windows, which has to outlive the
    // dialog.
    ScriptedDialog(std::deque<Step>& script, DialogLog& log) : controls_(false), script_(script), log_(log) {}
    QObject* control(const QString& name) override { return controls_.find(name); }
    void setPatient(TPatient* patient) override { log_.patient = patient; }
    void SetbGenExtId(bool) override {}
    void SetawTyp(TAnwendung awTyp) override {
        log_.awTyp = awTyp;
        ++log_.setUps;
    }
    void place(int left, int top) override {
        log_.left = left;
        log_.top = top;
    }
    // Takes one step off the front for each showing. An exhausted script answers 2, cancel, which
    // also ends Edit's loop: a read-back that is refused again and again cannot keep a test
    // running forever.
    int ShowModal() override {
        ++log_.shown;
        if (script_.empty())
            return 2;
        // The step leaves the queue before it runs, so the next showing gets the next step.
        Step step = std::move(script_.front());
        script_.pop_front();
        return step(controls_);
    }

private:
    // Belongs to the dialog and not to a single showing, so input typed in one step is still there
    // in the next one of the same Edit.
    Controls controls_;
    std::deque<Step>& script_;
    DialogLog& log_;
};

// The frame: the test presses its buttons through the events the patient handed it.
class ScriptedFrame : public PatientFrame {
public:
    // The counter goes up here and down in the destructor, which lets a test see whether the
    // patient kept, replaced or deleted its frame.
    explicit ScriptedFrame(int& alive) : controls(true), alive_(alive) { ++alive_; }
    ~ScriptedFrame() override { --alive_; }
    QObject* control(const QString& name) override { return controls.find(name); }
    void setPatient(TPatient* p) override { patient = p; }
    void SetbGenExtId(bool) override {}
    // Counted without emptying the controls, so a test sees the request and not its effect.
    void FelderLoeschen() override { ++cleared; }
    void ErweitertAnwenden() override { ++details; }
    void setParentControl(QObject* p) override { parent = p; }
    void move(int l, int t) override {
        left = l;
        top = t;
    }
    void setResizeHandler(ResizeHandler) override {}
    // Keeps the patient's handlers; calling events.onOK() or events.onCancel() in a test is the
    // press of the button.
    void setEvents(Events e) override { events = std::move(e); }

    Controls controls;
    TPatient* patient = nullptr;
    QObject* parent = nullptr;
    int left = 0;
    int top = 0;
    int cleared = 0;
    int details = 0;
    Events events;

private:
    int& alive_;
};

// Factories and control access installed for each test.
class Windows {
public:
    // Each setter hands back the factory that was installed before, and the destructor needs it to
    // leave the next test the same starting point. The lambdas capture this object, so they must
    // not stay installed after it is gone.
    Windows() {
        setEditControlAccess(&access_);
        dialogBefore_ =
            setPatientDialogFactory([this] { return std::make_unique<ScriptedDialog>(script, log); });
        frameBefore_ = setPatientFrameFactory(
            [this](TExtDB*, TPatient*) { return std::make_unique<ScriptedFrame>(framesAlive); });
    }
    ~Windows() {
        setPatientFrameFactory(frameBefore_);
        setPatientDialogFactory(dialogBefore_);
        setEditControlAccess(nullptr);
    }
    // Steps are pushed at the back and played from the front, one for each showing of the dialog.
    std::deque<ScriptedDialog::Step> script;
    DialogLog log;
    int framesAlive = 0;

private:
    // Registered by address, hence the reset to null in the destructor before this member goes.
    QtEditControlAccess access_;
    PatientDialogFactory dialogBefore_;
    PatientFrameFactory frameBefore_;
};

// Returns a reference to the property's own value, so the tests can assign through it as well as
// read it.
QVariant& wert(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

// Day offset from today in the German notation the date fields take: heute(0) is today, heute(1)
// tomorrow. The limit for birth dates moves with the calendar, so a fixed date would not do.
QString heute(int tage) {
    return QDate::currentDate().addDays(tage).toString(QStringLiteral("dd.MM.yyyy"));
}

class PatientEdit : public ::testing::Test {
protected:
    // Edit with one step of the user; the dialog's controls are kept for the checks.
    int editOnce(TPatient& p, const std::function<int(Controls&)>& step) {
        // One step is enough even for refused input: the second showing finds the script empty and
        // cancels, so Edit returns 2 instead of 1.
        w_.script.push_back(step);
        return p.Edit();
    }
    // Texts in the order the boxes appeared, which lets a test check number, wording and sequence
    // in one comparison.
    QStringList boxTexts() const {
        QStringList texts;
        for (const auto& b : boxes_.boxes())
            texts << b.text;
        return texts;
    }

    // Members are destroyed in reverse order, so the window factories are taken back before the
    // message service and the configuration folder go.
    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    Windows w_;
};

TEST_F(PatientEdit, BindingsPerApplicationKind) {
    struct Fall {
        const char* property;
        const char* control; // null: bound to nothing
        bool vet;            // row for awVetEKG, else for the other kinds
    };
    // The animal kind reuses two controls: edGebName shows GebName for people and Tiername for
    // animals, edGeburtsort shows Geburtsort or Tierart. Sex and the dates are bound to nothing
    // because their values are converted separately.
    const Fall faelle[] = {
        {"ExtID", "edExtID", false},
        {"IDEP", "edIDEp", false},
        {"Diabetikertyp", "edDiabetikerTyp", false},
        {"GebName", "edGebName", false},
        {"Geburtsort", "edGeburtsort", false},
        {"Zuweiser", "edZwSur", false},
        {"Bemerkung2", "memBemerkung2", false},
        {"AktAlter", "edAktAlter", false},
        {"Geschlecht", nullptr, false},
        {"GebDatum", nullptr, false},
        {"DatumLetzteU", nullptr, false},
        {"Aufnahme", nullptr, false},
        {"Tiername", "edGebName", true},
        {"Tierart", "edGeburtsort", true},
        {"Position", nullptr, true},
        {"IDEP", nullptr, true},
        {"Name", "edName", true},
        {"Auftragsnummer", "edAuftragsNummer", true},
        {"Geschlecht", nullptr, true},
    };
    // Runs through the enumeration by number, so its values from awKeine to awEKGHL7 must follow
    // each other without a gap.
    for (int kind = awKeine; kind <= awEKGHL7; ++kind) {
        const bool vet = kind == awVetEKG;
        TPatient p(static_cast<TAnwendung>(kind), nullptr, false);
        // The comparison has to happen inside the step, as the bindings exist only while the
        // dialog is open.
        editOnce(p, [&](Controls& c) {
            for (const Fall& f : faelle) {
                if (f.vet != vet)
                    continue;
                QObject* expected = f.control ? c.find(QLatin1String(f.control)) : nullptr;
                EXPECT_EQ(p.EsName(QLatin1String(f.property))->ctlEdit, expected)
                    << kind << " " << f.property;
            }
            return 2;
        });
        EXPECT_EQ(w_.log.awTyp, kind);
        EXPECT_EQ(w_.log.patient, &p);
        // The bindings went with the dialog.
        for (int i = 0; i < p.elEigenschaften->Count(); ++i)
            EXPECT_EQ(p.elEigenschaften->Objects(i)->ctlEdit, nullptr);
    }
}

TEST_F(PatientEdit, SexComboFilledAndReadBack) {
    struct Fall {
        QString stored;
        int item;
        QString readBack;
    };
    // Stored texts outside the known codes, and the empty one, show item 2 and come back as "U".
    // "männlich" and the lower-case "w" are recognised and come back as the one-letter code, so a
    // confirmed edit normalises old content.
    const Fall faelle[] = {
        {QStringLiteral("M"), 0, QStringLiteral("M")},
        {QStringLiteral("W"), 1, QStringLiteral("W")},
        {QStringLiteral("X"), 3, QStringLiteral("X")},
        {QStringLiteral("D"), 4, QStringLiteral("D")},
        {QString(), 2, QStringLiteral("U")},
        {QStringLiteral("Q"), 2, QStringLiteral("U")},
        {QStringLiteral("männlich"), 0, QStringLiteral("M")},
        {QStringLiteral("w"), 1, QStringLiteral("W")},
    };
    for (const Fall& f : faelle) {
        TPatient p(awEKG, nullptr, false);
        wert(p, "Geschlecht") = f.stored;
        int shown = -1;
        EXPECT_EQ(editOnce(p,
                           [&](Controls& c) {
                               shown = c.item("cbxGeschlecht");
                               // enterValid selects item 1 itself, so the selection made by the
                               // record is remembered and put back. Otherwise each case would read
                               // back as "W".
                               const int sex = c.item("cbxGeschlecht");
                               c.enterValid();
                               c.choose("cbxGeschlecht", sex);
                               return 1;
                           }),
                  1);
        EXPECT_EQ(shown, f.item) << f.stored.toStdString();
        EXPECT_EQ(wert(p, "Geschlecht").toString(), f.readBack) << f.stored.toStdString();
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatientEdit, FillShowsDatesLastExaminationRhythmAndReferrerKey) {
    TPatient p(awReha, nullptr, false);
    wert(p, "GebDatum") = wallClock(QDate(1961, 5, 2), QTime(0, 0));
    // A variant holding a null pointer is the database NULL, unlike the empty variant of an
    // untouched property.
    wert(p, "Entlassung") = QVariant::fromValue(nullptr);
    wert(p, "Zuweiser") = QVariant::fromValue(nullptr); // NULL: becomes an empty text
    wert(p, "Name") = QStringLiteral("Muster");
    p.SetnRhythmus(3);
    QStringList texts;
    int rhythm = -1;
    editOnce(p, [&](Controls& c) {
        // A missing date gives an empty field, while a missing last examination gives "-".
        texts = {c.text("jvdedGebDatum"), c.text("jvdedAufnahme"), c.text("jvdedEntlassung"),
                 c.text("edLetzteU"),     c.text("edName"),        c.text("edZwSur"),
                 c.text("cedZuweiser")};
        rhythm = c.item("cbxRhythmus");
        return 2;
    });
    EXPECT_EQ(texts, QStringList({QStringLiteral("02.05.1961"), QString(), QString(), QStringLiteral("-"),
                                  QStringLiteral("Muster"), QString(), QString()}));
    EXPECT_EQ(rhythm, 3);
    // The edit was cancelled, so the change from NULL to text comes from filling the window and
    // not from reading it back.
    EXPECT_EQ(varType(wert(p, "Zuweiser")), varString);

    wert(p, "DatumLetzteU") = wallClock(QDate(2024, 3, 7), QTime(9, 5, 4));
    wert(p, "Aufnahme") = wallClock(QDate(2024, 3, 1), QTime(10, 30));
    // The last examination is shown with its time to the second; the admission loses its 10:30 in
    // the display.
    editOnce(p, [&](Controls& c) {
        texts = {c.text("edLetzteU"), c.text("jvdedAufnahme")};
        return 2;
    });
    EXPECT_EQ(texts, QStringList({QStringLiteral("07.03.2024 09:05:04"), QStringLiteral("01.03.2024")}));
}

TEST_F(PatientEdit, NoSexChosenGivesItsBoxAloneAndAnEmptySex) {
    TPatient p(awEKG, nullptr, false);
    wert(p, "Geschlecht") = QStringLiteral("W");
    editOnce(p, [](Controls& c) {
        c.enterValid();
        c.set("edName", QString()); // not checked while the sex is missing
        // Deselects the combo box, the one way to get no sex at all: "unbekannt" is an item of its
        // own and is accepted.
        c.choose("cbxGeschlecht", -1);
        return 1;
    });
    // Checked by number and, in the next line, by wording, so neither the table entry nor its text
    // can change unnoticed.
    EXPECT_EQ(boxTexts(), QStringList{LoadStr(15128)});
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Das Geschlecht muß 'männlich' oder 'weiblich' sein!"));
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    // The earlier "W" is gone although the input was refused. This differs from the birth date,
    // whose old value survives a refusal.
    EXPECT_EQ(wert(p, "Geschlecht").toString(), QString());
    EXPECT_EQ(w_.log.shown, 2); // shown again, then cancelled by the script's end
}

TEST_F(PatientEdit, EmptyFamilyNameIsRefusedWithItsCaption) {
    TPatient p(awEKG, nullptr, false);
    editOnce(p, [](Controls& c) {
        c.enterValid();
        c.set("edName", QString());
        return 1;
    });
    // The text names the field by its caption in brackets; with a valid sex chosen, the check of
    // the mandatory fields is reached.
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Das Feld [Name] darf nicht leer sein!")});
}

TEST_F(PatientEdit, BirthDates) {
    struct Fall {
        QString text;
        bool accepted;
    };
    // Both limits belong to the accepted range: today and 01.01.1890 pass, tomorrow and 31.12.1889
    // do not. Day and month may have one digit; an empty field is as invalid as a text that is no
    // date.
    const Fall faelle[] = {
        {heute(0), true},   {QStringLiteral("01.01.1890"), true},  {QStringLiteral("2.5.1961"), true},
        {heute(1), false},  {QStringLiteral("31.12.1889"), false}, {QStringLiteral("kein Datum"), false},
        {QString(), false},
    };
    for (const Fall& f : faelle) {
        boxes_.clear();
        TPatient p(awEKG, nullptr, false);
        // Taken before the edit to show that refused text does not touch the stored date.
        const QVariant vorher = wert(p, "GebDatum");
        const int result = editOnce(p, [&](Controls& c) {
            c.enterValid();
            c.set("jvdedGebDatum", f.text);
            return 1;
        });
        EXPECT_EQ(result, f.accepted ? 1 : 2) << f.text.toStdString();
        if (f.accepted) {
            EXPECT_EQ(boxes_.count(), 0) << f.text.toStdString();
            EXPECT_EQ(wert(p, "GebDatum").toDateTime().date(), de::parseDate(f.text));
        } else {
            EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Das Geburtsdatum ist ungültig!")})
                << f.text.toStdString();
            EXPECT_EQ(wert(p, "GebDatum"), vorher) << f.text.toStdString();
        }
    }
    // A mandatory field and the birth date: two boxes for one read.
    boxes_.clear();
    // An empty mandatory field does not end the read-back, in contrast to a missing sex: the birth
    // date is still checked, and its box comes second.
    TPatient p(awEKG, nullptr, false);
    editOnce(p, [&](Controls& c) {
        c.enterValid();
        c.set("edVorname", QString());
        c.set("jvdedGebDatum", heute(1));
        return 1;
    });
    EXPECT_EQ(boxTexts(), QStringList({QStringLiteral("Das Feld [Vorname] darf nicht leer sein!"),
                                       QStringLiteral("Das Geburtsdatum ist ungültig!")}));
}

TEST_F(PatientEdit, AdmissionAndDischargeWithoutBox) {
    TPatient p(awReha, nullptr, false);
    wert(p, "Aufnahme") = wallClock(QDate(2024, 1, 2), QTime(0, 0));
    editOnce(p, [](Controls& c) {
        c.enterValid();
        // A text that is no date replaces the stored admission with the zero date, without a box
        // and without refusing the input.
        c.set("jvdedAufnahme", QStringLiteral("gestern"));
        c.set("jvdedEntlassung", QStringLiteral("03.04.2024 11:15"));
        c.choose("cbxRhythmus", -1);
        return 1;
    });
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(toTDateTime(wert(p, "Aufnahme").toDateTime()), 0.0);
    // The discharge keeps the time typed with it, 11:15.
    EXPECT_EQ(wert(p, "Entlassung").toDateTime(), wallClock(QDate(2024, 4, 3), QTime(11, 15)));
    EXPECT_EQ(p.GetnRhythmus(), -1);
    // enterValid typed "64,5", so the decimal comma has been understood.
    EXPECT_EQ(wert(p, "AktGewicht").toDouble(), 64.5);
}

TEST_F(PatientEdit, DialogShownAgainAfterARefusedReadBackAtTheStoredPosition) {
    TPatient p(awEKG, nullptr, false);
    p.nEditLeft = 120;
    p.nEditTop = 80;
    // Tomorrow as birth date makes the read-back fail, although the user left with OK; Edit has to
    // show the same dialog once more.
    w_.script.push_back([](Controls& c) {
        c.enterValid();
        c.set("jvdedGebDatum", heute(1));
        return 1;
    });
    QString shownAgain;
    w_.script.push_back([&](Controls& c) {
        shownAgain = c.text("jvdedGebDatum");
        c.set("jvdedGebDatum", QStringLiteral("03.03.1950"));
        return 1;
    });
    EXPECT_EQ(p.Edit(), 1);
    EXPECT_EQ(w_.log.shown, 2);
    EXPECT_EQ(shownAgain, heute(1)); // what the user typed stays for correcting
    EXPECT_EQ(w_.log.left, 120);
    EXPECT_EQ(w_.log.top, 80);
    // Two showings but one set-up: the loop repeats only the modal showing. Filling the fields
    // again would overwrite the rejected input the user is to correct.
    EXPECT_EQ(w_.log.setUps, 1);
    EXPECT_EQ(wert(p, "GebDatum").toDateTime().date(), QDate(1950, 3, 3));
    EXPECT_EQ(p.fmPatient, nullptr);

    // Without a dialog factory nothing is shown.
    const PatientDialogFactory before = setPatientDialogFactory({});
    // 0 is neither OK nor cancel and tells the caller that no dialog could be shown.
    EXPECT_EQ(p.Edit(), 0);
    setPatientDialogFactory(before);
}

// The referrer list of a test component: the match code of the patient's referrer is shown.
class ReferrerExtDB : public TExtDB {
public:
    // The list goes out through release(), so the caller owns it and a new one is built for each
    // call.
    TZuweiserAdressen* LoadZuweiserAdressen() override {
        auto liste = std::make_unique<TZuweiserAdressen>();
        auto adr = std::make_unique<TZuweiserAdresse>();
        adr->Surrogat = QStringLiteral("ZW1");
        adr->MatchCode = QStringLiteral("PRAXIS-SONNE");
        liste->AddZuweiserAdresse(std::move(adr));
        return liste.release();
    }
};

TEST_F(PatientEdit, ReferrerMatchCodeFromTheComponentsList) {
    // Declared before the patient, which receives this object's data module, so it is destroyed
    // after the patient.
    ReferrerExtDB ext;
    TPatient p(awEKG, ext.GetdmPat(), false);
    wert(p, "Zuweiser") = QStringLiteral("ZW1");
    QString shown, key;
    editOnce(p, [&](Controls& c) {
        shown = c.text("cedZuweiser");
        key = c.text("edZwSur");
        return 2;
    });
    // The visible field shows the match code found through the key, while edZwSur keeps the key
    // itself.
    EXPECT_EQ(shown, QStringLiteral("PRAXIS-SONNE"));
    EXPECT_EQ(key, QStringLiteral("ZW1"));
    // A key the list does not hold leaves the control as it was.
    wert(p, "Zuweiser") = QStringLiteral("ZW9");
    editOnce(p, [&](Controls& c) {
        shown = c.text("cedZuweiser");
        return 2;
    });
    // Each Edit gets a new dialog whose referrer field starts empty, so PRAXIS-SONNE from the
    // first run cannot show through.
    EXPECT_EQ(shown, QString());
}

// ---------------------------------------------------------------------------------------------------
// The frame on a fresh embedded database

class PatientFrameDb : public ExamDatabaseTest {
protected:
    // Sets name, first name, sex, birth date, weight and height straight on the record, for the
    // tests that need a stored patient before a frame is shown.
    void fill(TPatient& p, const QString& name) {
        wert(p, "Name") = name;
        wert(p, "Vorname") = QStringLiteral("Eva");
        wert(p, "Geschlecht") = QStringLiteral("W");
        wert(p, "GebDatum") = wallClock(QDate(1961, 5, 2), QTime(0, 0));
        wert(p, "AktGewicht") = 64.5;
        wert(p, "AktGroesse") = 171.0;
    }
    // Asks the table and not the patient object, so an edit that was read back but not saved
    // counts as 0.
    qint64 rowsNamed(const QString& name) const {
        return count(QStringLiteral("select count(*) from TBPATIENT_ where VCNAME_ = '%1'").arg(name));
    }
    // The cast holds because the factory in Windows makes no other kind of frame. EXPECT is used
    // since ASSERT cannot leave a function that returns a value.
    ScriptedFrame* show(TPatient& p, PatientFrame*& ref) {
        EXPECT_TRUE(p.EditFrameAnzeigen(
            ref, &host_, 10, 20, [this](TPatient*, int result) { finished_.push_back(result); }, nullptr));
        return static_cast<ScriptedFrame*>(ref);
    }

    Windows w_;
    QWidget host_;
    // Results passed to the callback, one entry per button press: 1 for OK, 2 for cancel.
    std::vector<int> finished_;
};

TEST_F(PatientFrameDb, OkKeepsTheEditPendingUntilTheInputIsReadAndSaved) {
    TPatient p(awEKG, dm_.get(), false);
    PatientFrame* ref = nullptr;
    ScriptedFrame* f = show(p, ref);
    EXPECT_EQ(f->parent, &host_);
    EXPECT_EQ(f->left, 10);
    EXPECT_EQ(f->top, 20);
    EXPECT_EQ(f->details, 1);
    // Returns true as soon as the edit has begun; nothing is stored yet. The database given here
    // is used when OK is pressed.
    ASSERT_TRUE(p.FrameEditAndSaveToDB(db_.get(), TDataSetList{}, false, nullptr));
    EXPECT_EQ(f->controls.text("lbLetzteU"), QStringLiteral("-"));

    f->controls.enterValid();
    f->controls.set("edName", QStringLiteral("Rahmen"));
    f->controls.set("jvdedGebDatum", heute(1));
    f->events.onOK();
    // The callback reports the button and not the outcome: it gets 1 although the input was
    // refused. Whether the edit is finished is told by bEditPending.
    EXPECT_EQ(finished_, std::vector<int>{1});
    EXPECT_TRUE(p.bEditPending);
    EXPECT_EQ(rowsNamed(QStringLiteral("Rahmen")), 0);
    EXPECT_EQ(boxes_.last().text, QStringLiteral("Das Geburtsdatum ist ungültig!"));

    f->controls.set("jvdedGebDatum", QStringLiteral("02.05.1961"));
    f->events.onOK();
    // The second OK reads the same controls again, so correcting the date was enough and the name
    // did not have to be typed anew.
    EXPECT_EQ(finished_, std::vector<int>({1, 1}));
    EXPECT_FALSE(p.bEditPending);
    EXPECT_EQ(rowsNamed(QStringLiteral("Rahmen")), 1);
    // Nothing pending: a further OK saves nothing again.
    f->events.onOK();
    EXPECT_EQ(rowsNamed(QStringLiteral("Rahmen")), 1);
    p.EditFrameLoeschen(ref);
}

TEST_F(PatientFrameDb, FailedSaveStaysPendingAndALaterOkStoresTheCorrectedInput) {
    TPatient p(awEKG, dm_.get(), false);
    PatientFrame* ref = nullptr;
    ScriptedFrame* f = show(p, ref);
    // The cast selects the overload taking a single data set; the other tests here pass a list.
    ASSERT_TRUE(p.FrameEditAndSaveToDB(db_.get(), static_cast<DataSet*>(nullptr), false, nullptr));
    f->controls.enterValid();
    f->controls.set("edName", QStringLiteral("Lang"));
    // The 40 digits pass the checks of the read-back, so the failure comes from the save itself,
    // the second place where an OK can stop.
    f->controls.set("edExtID", QString(40, QLatin1Char('9'))); // the column takes 30
    boxes_.clear();
    f->events.onOK();
    EXPECT_EQ(finished_, std::vector<int>{1});
    EXPECT_TRUE(p.bEditPending);
    // At least one box is asked for, leaving open how many messages a failed save produces.
    EXPECT_GE(boxes_.count(), 1);
    EXPECT_EQ(rowsNamed(QStringLiteral("Lang")), 0);
    // The typed input is still there to correct.
    EXPECT_EQ(f->controls.text("edName"), QStringLiteral("Lang"));

    f->controls.set("edExtID", QStringLiteral("A-4711"));
    f->events.onOK();
    EXPECT_FALSE(p.bEditPending);
    EXPECT_EQ(rowsNamed(QStringLiteral("Lang")), 1);
    // Looks at the stored column to prove that the corrected value was written and not the one
    // rejected before.
    EXPECT_EQ(one(QStringLiteral("select VCEXTID_ from TBPATIENT_ where VCNAME_ = 'Lang'")),
              QStringLiteral("A-4711"));
    p.EditFrameLoeschen(ref);
}

TEST_F(PatientFrameDb, CancelShowsTheStoredValuesAgain) {
    TPatient p(awEKG, dm_.get(), false);
    fill(p, QStringLiteral("Gespeichert"));
    ASSERT_FALSE(p.InsertIntoDBSur(db_.get(), {}, nullptr).isEmpty());
    PatientFrame* ref = nullptr;
    ScriptedFrame* f = show(p, ref);
    // The third argument is true because the patient already has a row; the tests with a new
    // patient pass false.
    ASSERT_TRUE(p.FrameEditAndSaveToDB(db_.get(), TDataSetList{}, true, nullptr));
    EXPECT_EQ(f->controls.text("edName"), QStringLiteral("Gespeichert"));
    f->controls.set("edName", QStringLiteral("Verworfen"));
    f->events.onCancel();
    EXPECT_EQ(finished_, std::vector<int>{2});
    EXPECT_FALSE(p.bEditPending);
    // Cancel does more than end the edit: the typed name is replaced in the frame by the stored
    // one.
    EXPECT_EQ(f->controls.text("edName"), QStringLiteral("Gespeichert"));
    EXPECT_EQ(rowsNamed(QStringLiteral("Verworfen")), 0);
    p.EditFrameLoeschen(ref);
}

TEST_F(PatientFrameDb, ASaveRefusedForAChangeElsewhereShowsTheStoredValuesAndStaysPending) {
    TPatient p(awEKG, dm_.get(), false);
    fill(p, QStringLiteral("Gespeichert"));
    ASSERT_FALSE(p.InsertIntoDBSur(db_.get(), {}, nullptr).isEmpty());
    PatientFrame* ref = nullptr;
    ScriptedFrame* f = show(p, ref);
    ASSERT_TRUE(p.FrameEditAndSaveToDB(db_.get(), TDataSetList{}, true, nullptr));
    // Another workstation renames the patient while this one has him open.
    exec({QStringLiteral("update TBPATIENT_ set VCNAME_ = 'Anderswo' where VCNAME_ = 'Gespeichert'")});
    f->controls.set("edName", QStringLiteral("Hier"));
    boxes_.clear();
    // The row no longer matches what this patient read, so the save is refused instead of
    // overwriting the other change.
    f->events.onOK();
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("an anderer Stelle")))
        << boxes_.last().text.toStdString();
    EXPECT_TRUE(p.bEditPending);
    // In contrast to other failed saves the typed input is dropped: the frame now shows the other
    // workstation's name, so the user decides with the current values in view.
    EXPECT_EQ(f->controls.text("edName"), QStringLiteral("Anderswo"));
    EXPECT_EQ(rowsNamed(QStringLiteral("Hier")), 0);

    // Typed again on top of the reloaded values. This save goes through because the patient now
    // knows the current row.
    f->controls.set("edName", QStringLiteral("Hier"));
    f->events.onOK();
    EXPECT_FALSE(p.bEditPending);
    EXPECT_EQ(rowsNamed(QStringLiteral("Hier")), 1);
    p.EditFrameLoeschen(ref);
}

TEST_F(PatientFrameDb, FrameLifecycle) {
    TPatient p(awEKG, dm_.get(), false);
    PatientFrame* ref = nullptr;
    // Without a frame: false, and nothing stays pending.
    EXPECT_FALSE(p.FrameEditAndSaveToDB(db_.get(), TDataSetList{}, false, nullptr));
    EXPECT_FALSE(p.bEditPending);
    // Without a parent or a factory no frame is shown.
    EXPECT_FALSE(p.EditFrameAnzeigen(ref, nullptr, 0, 0, nullptr, nullptr));
    {
        // An empty factory takes the place of the scripted one for a single call and is exchanged
        // again afterwards, as the rest of the test needs frames.
        const PatientFrameFactory before = setPatientFrameFactory({});
        EXPECT_FALSE(p.EditFrameAnzeigen(ref, &host_, 0, 0, nullptr, nullptr));
        setPatientFrameFactory(before);
    }
    // The failed attempts must not have written anything to the caller's pointer.
    EXPECT_EQ(ref, nullptr);

    ScriptedFrame* f = show(p, ref);
    ASSERT_TRUE(p.FrameEditAndSaveToDB(db_.get(), TDataSetList{}, false, nullptr));
    // Edit ends the frame edit but leaves the frame with its host.
    w_.script.push_back([](Controls&) { return 2; });
    EXPECT_EQ(p.Edit(), 2);
    EXPECT_FALSE(p.bEditPending);
    EXPECT_FALSE(p.bFrameModus);
    // Counting live frames shows that the old one was kept and not deleted and rebuilt behind the
    // same pointer.
    EXPECT_EQ(w_.framesAlive, 1);
    EXPECT_EQ(p.frPatient, f);
    // ... and the frame can edit again.
    ASSERT_TRUE(p.FrameEditAndSaveToDB(db_.get(), TDataSetList{}, false, nullptr));
    f->controls.enterValid();
    f->controls.set("edName", QStringLiteral("NachDialog"));
    f->events.onOK();
    EXPECT_EQ(rowsNamed(QStringLiteral("NachDialog")), 1);

    // Showing it again clears its fields; another frame replaces it.
    EXPECT_TRUE(p.EditFrameAnzeigen(ref, &host_, 5, 6, nullptr, nullptr));
    // With a pointer that already refers to a frame, the call reuses it and asks it to clear its
    // fields.
    EXPECT_EQ(f->cleared, 1);
    // Another pointer asks for a frame of its own. The patient holds one at a time, so the first
    // is deleted and the count stays at 1; f and ref must not be used from here on.
    PatientFrame* second = nullptr;
    show(p, second);
    EXPECT_EQ(w_.framesAlive, 1);
    EXPECT_EQ(p.frPatient, second);

    // Deletes the frame and sets both the caller's pointer and the patient's to null, so that
    // neither refers to a deleted object.
    p.EditFrameLoeschen(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(p.frPatient, nullptr);
    EXPECT_EQ(w_.framesAlive, 0);
    // With the frame gone there is nothing to edit in, and the call says so by returning false.
    EXPECT_FALSE(p.FrameEdit());
    for (int i = 0; i < p.elEigenschaften->Count(); ++i)
        EXPECT_EQ(p.elEigenschaften->Objects(i)->ctlEdit, nullptr);
}

} // namespace
} // namespace orv::test::patientedittest
