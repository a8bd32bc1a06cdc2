/*
 * Walks the application's windows one after another on a scratch database, takes a picture of
 * each, has it checked, and writes the pictures with an index page. run() fixes the order: setUp()
 * redirects folders and connects, emptyStates() needs the database still without patients, seed()
 * fills it, the window steps read those rows, and tearDown() puts the process settings back.
 * Windows that block their caller go through modal(), which works from a timer while the operation
 * runs; the others go through shoot() or shootShown(). Pictures, findings, windows that did not
 * appear and files that could not be written collect in the Gallery object, while the connected
 * component, the occupancy places and the picture number are shared by the steps.
 */
#include "Gallery.h"

#include "app/EVIKomp.h"
#include "app/fEVI.h"
#include "app/fsabout.h"
#include "app/fsfmDB.h"
#include "app/fsmain.h"
#include "app/OrdnerAuswahl.h"
#include "app/ShellFileEdit.h"
#include "app/WizardDatabase.h"
#include "controls/CategoryButtons.h"
#include "controls/KitTypes.h"
#include "controls/QtEditControls.h"
#include "controls/QtMessageService.h"
#include "controls/ShellLook.h"
#include "controls/SuperButtonKomp.h"
#include "controls/XPrintLinePrinter.h"
#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "holter/LZEKGEinstellungen.h"
#include "platform/MemoryDataSet.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "records/edcUParAusw.h"
#include "records/edcZuweiserAdr.h"
#include "storage/extdbKomplett.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcTrGruppe.h"
#include "training/edcUTrEDat.h"
#include "training/PatTrKDatWindows.h"
#include "training/RTAuswWindows.h"
#include "ui/patient/edfConnect.h"
#include "ui/patient/edfmAskAltDB.h"
#include "ui/patient/edfmDBAkt.h"
#include "ui/patient/edfmMergePatWarnung.h"
#include "ui/patient/edfmMiniMergeUsWarnung.h"
#include "ui/patient/edfmTextBausteine.h"
#include "ui/patient/edfmZuweiser.h"
#include "ui/patient/ExtDBWindows.h"
#include "ui/patient/LockWaitDialog.h"
#include "ui/training/edfmChipCard.h"
#include "ui/training/edfmHFCalc.h"
#include "ui/training/edfmPTKSimple.h"
#include "ui/training/PassWord.h"
#include "ui/training/TrainingWindows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::gallery {

namespace {

// Findings in RTF as the rich edits store them: several lines, umlauts as the writer escapes them.
const char* const kBefundRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 "
                               "Sinusrhythmus, Herzfrequenz 72/min, Linkstyp.\\par "
                               "PQ 160 ms, QRS 90 ms, QTc 410 ms.\\par "
                               "Keine Erregungsr\\'fcckbildungsst\\'f6rungen, keine Extrasystolen.\\par "
                               "Beurteilung: unauff\\'e4lliges Ruhe-EKG, Befund wie Voruntersuchung.\\par }";
// Plain ASCII, as both texts are turned into QString as Latin-1 and also written byte for byte
// into the component's streams. An umlaut is a backslash, an apostrophe and two hex digits; those
// apostrophes are why the texts pass through quoted() before they enter a statement.
const char* const kKommentarRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 "
                                  "Patientin beschwerdefrei, Kontrolle in sechs Monaten.\\par "
                                  "R\\'fcckfrage beim Hausarzt wegen Medikation.\\par }";

// The members are put between single quotes in seed() without going through quoted(), so a value
// with an apostrophe would end its literal early. Those read as Latin-1 (key, sex, born, zip) must
// stay ASCII; names, street and town are read as UTF-8.
struct SamplePatient {
    const char* key;
    const char* name;
    const char* vorname;
    const char* sex;
    const char* born;
    const char* street;
    const char* zip;
    const char* town;
};

// Later steps rely on keys and positions here. The first six rows become the members of group GG1
// and the first four supply the names at the occupied places; GP01 gets the examinations and GP02
// the trainings. GP08 must stay without an examination, as the empty examination selection is
// taken with it.
const SamplePatient kPatients[] = {
    {"GP01", "Mustermann-Schönfeld", "Karl-Heinrich", "M", "1948-03-12", "Hauptstraße 117", "80331",
     "München"},
    {"GP02", "Bäcker", "Erika", "W", "1956-11-02", "Am Mühlbach 3", "50667", "Köln"},
    {"GP03", "Özdemir", "Aylin", "W", "1971-07-21", "Lindenallee 45a", "20095", "Hamburg"},
    {"GP04", "Schmidt", "Jürgen", "M", "1939-01-30", "Birkenweg 8", "01067", "Dresden"},
    {"GP05", "Wagner", "Sophie", "W", "1983-05-17", "Schillerplatz 1", "70173", "Stuttgart"},
    {"GP06", "Hoffmann", "Friedrich Wilhelm", "M", "1952-09-09", "Kirchgasse 12", "04109", "Leipzig"},
    {"GP07", "Krüger", "Hannelore", "W", "1944-12-24", "Gartenstraße 77", "30159", "Hannover"},
    {"GP08", "Lehmann", "Tobias", "M", "1990-02-14", "Rosenstraße 5", "10115", "Berlin"},
};

// Every examination kind the list shows, with the hour of its day.
const char* const kKinds[] = {"UREKGNK", "UBEKG", "URYEKG",  "ULBDM",  "ULZEKG",
                              "USPIRO",  "UIPN",  "ULAKTAT", "UARCHIV"};

// A text as an SQL literal's content.
QString quoted(QString text) {
    // Doubles each apostrophe, which is how SQL writes one inside a literal: the RTF escape \'fc
    // becomes \''fc and is stored as \'fc again. The parameter is a copy, so the replacement
    // leaves the caller's text alone.
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

// Builds an SQL expression, not a text: the lines GP01 and GP02 give 'GP01' || ascii_char(13) ||
// ascii_char(10) || 'GP02' || ascii_char(13) || ascii_char(10). The last line has its line end
// too. Lines are not escaped, so they must hold no apostrophe, and an empty list gives an empty
// string, which cannot stand as a value in a statement.
QString groupLines(const QStringList& lines) {
    QStringList parts;
    for (const QString& l : lines)
        parts << QStringLiteral("'%1' || ascii_char(13) || ascii_char(10)").arg(l);
    return parts.join(QStringLiteral(" || "));
}

} // namespace

// Holds the state of one run and the steps themselves. Members are destroyed in reverse order of
// declaration, so the component goes before the scratch folder in which its database lies; keep
// ext below scratch.
struct Gallery::Impl {
    explicit Impl(Gallery& g, QString outDir) : g(g), outDir(std::move(outDir)) {}

    // The owner, into whose vectors the steps write their results. It is a plain reference, so the
    // Gallery has to stay at its address for as long as this object lives.
    Gallery& g;
    QString outDir;
    QTemporaryDir scratch;
    QString previousDataFolder;
    // A null array stands for a variable that was not set before; tearDown() then removes the
    // variable again instead of leaving it set to an empty value.
    QByteArray previousConfig;
    std::unique_ptr<TExtDBKomplett> ext;
    // Counts calls of shoot(), not files: the normal and the enlarged picture of a window share
    // one number. It is padded to two digits, so the files sort in the order taken up to 99.
    int number = 0;
    // Key of the resting ECG that seed() stores through the component. While it is empty, the
    // findings window and the report preview are skipped.
    QString ekgKey;
    // The places of the occupancy window as the host reports them.
    struct Place {
        _TRehaEinheitTyp typ = retKein;
        _TRehaEinheitStatus zustand = resLeer;
        QString key, name;
    };
    // Index 0 is place 1, as the component counts places from one. seed() sets the sample
    // occupancy, and a change made in a window is written back here by OnREStatusChanged, so the
    // next request reports it.
    std::array<Place, 32> places{};

    // ---- pictures ----

    void shoot(QWidget* w, const QString& name) {
        // Lets pending layout, show and paint events run first, so that the picture shows the
        // window in its settled state and not halfway through being built.
        QCoreApplication::processEvents();
        const QString nn = QStringLiteral("%1").arg(++number, 2, 10, QLatin1Char('0'));
        const QImage normal = picture(w);
        for (const Finding& f : checkWindow(w, normal, name))
            // The chip-card window is white by its own design.
            if (!(f.kind == Kind::Look && name.startsWith(QLatin1String("chipkarte"))))
                g.findings_.push_back(f);
        store(w, normal, nn + QLatin1Char('-') + name, name, false);
        const bool fixed = w->minimumSize() == w->maximumSize();
        if (fixed)
            return;
        const QSize old = w->size();
        // Measured before the resize, because checkGrowth() compares the content's extent at the
        // old size with that at the new one.
        const QRect content = contentExtent(w);
        // A window of 500 by 400 is tried at 700 by 560; with a maximum width of 600 it becomes
        // 600 by 560. The lower bound is applied last. If the limits leave the size as it was,
        // there is no second picture.
        const QSize big =
            (QSizeF(old) * 1.4).toSize().boundedTo(w->maximumSize()).expandedTo(w->minimumSize());
        if (big == old)
            return;
        w->resize(big);
        QCoreApplication::processEvents();
        const QImage larger = picture(w);
        for (const Finding& f : checkWindow(w, larger, name + QStringLiteral(" (groß)")))
            g.findings_.push_back(f);
        for (const Finding& f :
             checkGrowth(name + QStringLiteral(" (groß)"), old, content, w->size(), contentExtent(w)))
            g.findings_.push_back(f);
        store(w, larger, nn + QLatin1Char('-') + name + QStringLiteral("-gross"), name, true);
        // Gives the window its old size back, since callers go on using it: shootTabs() turns to
        // the next page and modal() runs its inside action after this call, and their normal
        // pictures should start from the same size.
        w->resize(old);
        QCoreApplication::processEvents();
    }

    // grab() renders the widget itself, so a window lying over it on the screen does not show in
    // the picture. The conversion gives the checks one fixed pixel format without an alpha
    // channel.
    static QImage picture(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Records the picture in shots_ and, if there is an output folder, writes it as PNG. Without a
    // folder the shot keeps an empty file name, which makes indexHtml() leave it out, while the
    // image stays available in memory.
    void store(QWidget* w, const QImage& image, const QString& base, const QString& name, bool larger) {
        Shot s;
        s.name = name;
        s.caption = w->windowTitle();
        s.size = w->size();
        s.image = image;
        s.larger = larger;
        // Finds the size of the largest item view by area. isVisibleTo() leaves out views on pages
        // that are turned away, which would otherwise win with a size nobody sees; a window
        // without a visible list leaves listSize at its default.
        int area = 0;
        for (QAbstractItemView* v : w->findChildren<QAbstractItemView*>())
            if (v->isVisibleTo(w) && v->width() * v->height() > area) {
                area = v->width() * v->height();
                s.listSize = v->size();
            }
        if (!outDir.isEmpty()) {
            s.file = base + QStringLiteral(".png");
            const QString path = QDir(outDir).filePath(s.file);
            // A picture that was not written is a gallery with a hole, not a finished run; told once the run
            // is over, as this is called from within the windows' event handling.
            if (!image.save(path))
                g.unwritten_ << path;
        }
        g.shots_.push_back(std::move(s));
    }

    // A window that is not modal: shown, taken and closed.
    void shootShown(QWidget* w, const QString& name) {
        // hide() at the end sends no close event, so a window's own closing logic does not run and
        // no question can come up there. The caller keeps ownership; most windows passed here live
        // on the caller's stack.
        w->show();
        QCoreApplication::processEvents();
        shoot(w, name);
        w->hide();
    }

    // Runs op; the first window that becomes the active modal one meanwhile is taken (unless takeFirst is
    // false: a state `inside` brings about is what is to be seen), `inside` acts on it, and it is cancelled
    // unless `inside` closed it.
    void modal(const QString& name, const std::function<void()>& op,
               const std::function<void(QWidget*)>& inside = {}, bool takeFirst = true) {
        // A modal window blocks inside op, so the work is done from a timer that the window's own
        // event loop keeps running. What is modal already at the start is remembered and passed
        // over, which lets a call be nested: the refusal box of the patient window is taken by a
        // second modal() running within the first one's inside action.
        QPointer<QWidget> before = QApplication::activeModalWidget();
        bool done = false;
        int follow = 0;
        QPointer<QWidget> first;
        QTimer t;
        t.setInterval(20);
        QObject::connect(&t, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            // Nothing new yet, or a window already dealt with. Comparing with first keeps a window
            // that stays open for a moment after being cancelled from being taken a second time as
            // a follow-up.
            if (!w || w == before || w == first || !w->isVisible())
                return;
            if (done) {
                // A box the operation shows after its window (a hint on cancelling, say).
                shoot(w, name + QStringLiteral("-folge%1").arg(++follow));
                // op returns only when its last box is closed, so follow-ups are cancelled at
                // once. They are numbered: the first one after the window "patient" would be
                // stored as patient-folge1.
                cancel(w);
                return;
            }
            done = true;
            first = w;
            // The timer rests while the window is being worked on. Boxes that the inside action
            // brings up belong to the modal() call nested in it, not to this one.
            t.stop();
            if (takeFirst)
                shoot(w, name);
            // The inside action may close the window and the operation may destroy it; the guarded
            // pointer is then null instead of dangling.
            QPointer<QWidget> still(w);
            if (inside)
                inside(w);
            // Cancels only if the window is still the topmost modal one. If another box has opened
            // over it, that box is left to the next tick, which takes it as a follow-up.
            if (still && still->isVisible() && QApplication::activeModalWidget() == still)
                cancel(still);
            t.start();
        });
        t.start();
        // A step that throws becomes a finding under its name and the run goes on with the next
        // one. Callers can therefore put code after modal() that has to run, such as the restoring
        // of awTyp in trainingSelection().
        try {
            op();
        } catch (const std::exception& e) {
            g.findings_.push_back({name, QStringLiteral("Fehler: %1").arg(QString::fromLocal8Bit(e.what()))});
        }
        // The slot refers to local variables of this call, so no tick may come after it. If no
        // window turned up by now, the name is noted as missing; an operation that returns without
        // showing its window is noticed that way.
        t.stop();
        if (!done)
            g.missing_ << name;
    }

    // Closes a window on its way of declining. A message box is answered by clicking a button, so
    // the code that opened it gets a real answer: the escape button if there is one, otherwise the
    // last in the list. Only a box without buttons is left as it is.
    static void cancel(QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (QAbstractButton* b = box->escapeButton())
                b->click();
            else if (!box->buttons().isEmpty())
                box->buttons().constLast()->click();
            return;
        }
        // reject() ends a dialog's exec() with the rejected result; a window that is no dialog has
        // only its close to go through.
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    }

    // Clicks a framework button of the window by name.
    static void click(QWidget* w, const char* name) {
        // Returns when the click's handler returns, which for a button that opens a modal box is
        // after that box was closed. A name that is not found is passed over; a modal() around the
        // call then reports the expected window as missing.
        if (auto* b = w->findChild<TSuperButton*>(QLatin1String(name)))
            b->Click();
    }

    // Every other page of the window's page controls, one picture each (a control with more pages than
    // a window's sections, as the twenty numbered load profiles, shows its first other page only); the
    // page shown before is shown again.
    void shootTabs(QWidget* w, const QString& name) {
        for (QTabWidget* tabs : w->findChildren<QTabWidget*>()) {
            // A control on a page turned away, or one whose tab bar is hidden, is skipped: the
            // first would give pictures without a change to see, and the pages of the second
            // cannot be chosen by tab.
            if (!tabs->isVisibleTo(w) || !tabs->tabBar()->isVisibleTo(w))
                continue;
            const int before = tabs->currentIndex();
            QList<int> pages;
            for (int i = 0; i < tabs->count(); ++i)
                if (i != before && tabs->isTabEnabled(i) && tabs->isTabVisible(i))
                    pages << i;
            // The page already shown is not in the list. Twenty profiles leave nineteen others,
            // more than eight, so only the first of them is taken; a control with nine pages
            // leaves eight and has each of them taken.
            if (pages.size() > 8)
                pages = pages.mid(0, 1);
            for (int i : pages) {
                tabs->setCurrentIndex(i);
                shoot(w, name + QLatin1Char('-') + slug(tabs->tabText(i)));
            }
            tabs->setCurrentIndex(before);
        }
    }

    // A caption as part of a picture's name: lower case, umlauts spelt out, anything else a hyphen.
    static QString slug(QString text) {
        // Lower case comes first, so the replacements below need only the small umlauts. The
        // ampersand marks a shortcut key and is dropped without a trace. "&Größe / Gewicht"
        // becomes "groesse / gewicht" here and "groesse-gewicht" at the end.
        text = text.toLower().remove(QLatin1Char('&'));
        text.replace(QString::fromUtf8("ä"), QStringLiteral("ae"))
            .replace(QString::fromUtf8("ö"), QStringLiteral("oe"))
            .replace(QString::fromUtf8("ü"), QStringLiteral("ue"))
            .replace(QString::fromUtf8("ß"), QStringLiteral("ss"));
        // Only ASCII letters and digits survive; other characters turn into hyphens. Runs of
        // hyphens are then reduced to one and those at the ends cut off, which leaves names that
        // are fit for file names and for the index page.
        QString out;
        for (QChar c : text)
            out += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('-');
        while (out.contains(QStringLiteral("--")))
            out.replace(QStringLiteral("--"), QStringLiteral("-"));
        while (out.startsWith(QLatin1Char('-')))
            out.remove(0, 1);
        while (out.endsWith(QLatin1Char('-')))
            out.chop(1);
        // A caption made of signs alone has nothing left; the fixed word keeps the picture's name
        // from ending in a hyphen.
        return out.isEmpty() ? QStringLiteral("seite") : out;
    }

    // ---- the scratch database ----

    void setUp() {
        // Folders come first and the component last: settings, locks and data all have to point
        // into the scratch folder before anything is opened, or the run would work on the user's
        // own database and settings.
        if (!scratch.isValid())
            throw std::runtime_error("no scratch folder");
        previousConfig = qgetenv("ORV_CONFIG_DIR");
        QDir(scratch.path()).mkpath(QStringLiteral("config"));
        qputenv("ORV_CONFIG_DIR", QDir(scratch.path()).filePath(QStringLiteral("config")).toLocal8Bit());
        // The main window takes the program's single-instance mutex: in a folder of its own, so that a
        // program running beside the gallery neither stops it nor is stopped by it.
        NamedMutex::setLockFolder(QDir(scratch.path()).filePath(QStringLiteral("locks")));
        // Returns the folder used until now, which tearDown() hands back. The function changes a
        // setting of the class, so it holds for components made later as well.
        previousDataFolder = TExtDB::setDefaultDataFolderForTesting(scratch.path());
        applyShellLook(*qApp);
        installQtMessageService();
        installQtEditControlAccess();
        installXPrintLinePrinter();
        installExtDBWindows();
        installTrainingWindows();
        installConnectWindow();
        installDBAktDialog();
        RegisterLastProfilForUpdate();
        RegisterPatTrKDat();
        RegisterLastProfileSet();
        // Created only now, after the redirection and the registrations above. The steps share
        // this one component; trainingSelection() changes its application type for a while and
        // puts it back.
        ext = std::make_unique<TExtDBKomplett>();
        ext->awTyp = awEKG;
        // The selection windows in the colours the shell gives them.
        ext->colPatVerw = clBtnFace;
        ext->colUAusw = clBtnFace;
        ext->colTrAusw = clBtnFace;
        // The component asks for the state of place p, counted from one: p = 1 reads places[0].
        // There is no range check, so p must lie between 1 and 32; zero would turn into a huge
        // unsigned index.
        ext->OnREStatusRequest = [this](QObject*, int p, _TRehaEinheitTyp& typ, _TRehaEinheitStatus& zustand,
                                        QString& key, QString& name) {
            const Place& x = places[size_t(p - 1)];
            typ = x.typ;
            zustand = x.zustand;
            key = x.key;
            name = x.name;
        };
        ext->OnREStatusChanged = [this](QObject*, int p, _TRehaEinheitTyp& typ, _TRehaEinheitStatus& zustand,
                                        QString& key, QString& name) {
            places[size_t(p - 1)] = {typ, zustand, key, name};
        };
        ext->OnREGeraetRequest = [this](QObject*, int p, _TRehaEinheitTyp& typ) {
            typ = places[size_t(p - 1)].typ;
        };
        // The first start creates the default database below the scratch folder and, as a full connect
        // at the program's start, brings it up to date.
        ext->bShowConnectProgress = true;
        // Switching the component on is followed by asking whether it is on, as this call returns
        // no result here. Without a connection no later step could work, so the run stops at this
        // point.
        ext->SetbAktiv(true);
        if (!ext->GetbAktiv())
            throw std::runtime_error("the scratch database could not be made");
    }

    // The component goes first, while folders and environment still point at the scratch area it
    // has been working in. After that the settings that outlive this object, being those of the
    // process, are put back.
    void tearDown() {
        ext.reset();
        TExtDB::setDefaultDataFolderForTesting(previousDataFolder);
        NamedMutex::setLockFolder(QString());
        if (previousConfig.isNull())
            qunsetenv("ORV_CONFIG_DIR");
        else
            qputenv("ORV_CONFIG_DIR", previousConfig);
    }

    // Each statement gets a transaction of its own and is committed before the next begins. The
    // rows are therefore final one by one, and a later statement, such as the update of a creation
    // date, works on a row that is already stored.
    void exec(const QStringList& statements) {
        auto& db = ext->GetdmPat()->ibdbZelkova;
        for (const QString& sql : statements) {
            fb::Transaction tr(&db);
            fb::Statement st(tr, sql);
            st.execute();
            tr.commit();
        }
    }

    void seed() {
        QStringList sql;
        // The position in the array gives the external number: 4711 for GP01, 4748 for GP02, 4785
        // for GP03. The nine texts go in through one arg() call, the most it takes, and in one
        // pass, so a percent sign in a value is not read as a place marker.
        for (const SamplePatient& p : kPatients)
            sql << QStringLiteral(
                       "insert into TBPATIENT_ (VCSURROGAT_, VCEXTID_, VCNAME_, VCVORNAME_, "
                       "VCGESCHLECHT_, DTGEBDATUM_, VCSTRASSE_, VCPLZ_, VCWOHNORT_, VCTELEFON_, "
                       "FAKTGEWICHT_, FAKTGROESSE_, DTLETZTEUNTERSUCHUNG_) values ('%1', '%2', '%3', "
                       "'%4', '%5', '%6', '%7', '%8', '%9', '089 123456-78', 78.5, 176, "
                       "'2026-11-30 10:15:00')")
                       .arg(QLatin1String(p.key), QString::number(4711 + 37 * int(&p - kPatients)),
                            QString::fromUtf8(p.name), QString::fromUtf8(p.vorname), QLatin1String(p.sex),
                            QLatin1String(p.born), QString::fromUtf8(p.street), QLatin1String(p.zip),
                            QString::fromUtf8(p.town));
        int n = 0;
        for (const char* kind : kKinds) {
            // The counter gives key, date and flags. GU01 is dated 2026-02-15 09:05 and counts as
            // reported; GU09 is dated 2026-10-15 09:45 and is also pathological, as every third
            // one is. The remainder keeps the month within 1 to 12, but the minutes are n times 5,
            // so a twelfth kind would reach 60 and give no valid time.
            ++n;
            const QString key = QStringLiteral("GU%1").arg(n, 2, 10, QLatin1Char('0'));
            // In the third statement the RTF texts are filled in first and the two flags by
            // further arg() calls, which search the whole text again, the inserted RTF included.
            // The texts must therefore never hold a percent sign followed by a digit, or a flag
            // would land in them.
            sql << QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values "
                                  "('%1', 'GP01', '%2')")
                       .arg(key, QLatin1String(kind))
                << QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = '2026-%1-15 09:%2:00' where "
                                  "VCSURROGAT_ = '%3'")
                       .arg(n % 12 + 1, 2, 10, QLatin1Char('0'))
                       .arg(n * 5, 2, 10, QLatin1Char('0'))
                       .arg(key)
                << QStringLiteral(
                       "insert into TBUPARAUSW_ (VCSURROGAT_, VCPATEREIGNISSUR_, VCPATSUR_, VCEREIGNIS_, "
                       "BLBEFUND_, BLKOMMENTAR_, BBEFUNDET_, BPATHOLOGISCH_) values ('A%1', '%1', 'GP01', "
                       "'%2', '%3', '%4', %5, %6)")
                       .arg(key, QLatin1String(kind), quoted(QLatin1String(kBefundRtf)),
                            quoted(QLatin1String(kKommentarRtf)))
                       .arg(n % 2)
                       .arg(n % 3 == 0 ? 1 : 0);
        }
        // Two lists in step: the name at a position belongs to the key at the same position,
        // because the group stores them in separate columns. The names have the form "Bäcker,
        // Erika" and are used again for the occupied places below.
        QStringList keys, names;
        for (int i = 0; i < 6; ++i) {
            keys << QLatin1String(kPatients[i].key);
            names << QStringLiteral("%1, %2").arg(QString::fromUtf8(kPatients[i].name),
                                                  QString::fromUtf8(kPatients[i].vorname));
        }
        // GG1 has six members; GG2 names neither members nor therapy dates, so the group selection
        // also shows a group with those columns unset.
        sql << QStringLiteral(
                   "insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                   "TSTARTZEIT_, TENDEZEIT_, DTTHERAPIEBEGINN_, DTTHERAPIEENDE_, FGRUPPENLAUFZEIT_, "
                   "BLPATIENTENKEYS_, BLPATIENTENNAMEN_) values ('GG1', 'H', 'Herzsport Montag', 1, "
                   "'10:00', '11:00', '2026-10-05', '2027-01-29', 45, %1, %2)")
                   .arg(groupLines(keys), groupLines(names))
            << QStringLiteral(
                   "insert into TBRTRAINGRUPPE_ (VCSURROGAT_, VCKUERZEL_, VCNAME_, NWOCHENTAG_, "
                   "TSTARTZEIT_, TENDEZEIT_) values ('GG2', 'A', 'Abendgruppe Ausdauer', 3, '18:00', "
                   "'19:30')");
        sql << trainingRows();
        exec(sql);
        // One examination stored by the component, so its findings window opens on real data.
        std::unique_ptr<TPatient> pat(ext->LadePatient(QStringLiteral("GP01")));
        TRuheEKG ekg(QString(), ext->GetdmPat());
        for (const auto& [field, text] :
             {std::pair{"Befund", kBefundRtf}, std::pair{"Kommentar", kKommentarRtf}}) {
            TEigenschaft* e = ekg.uparAusw->EsName(QLatin1String(field));
            // The old content is dropped and the position set back to the start before writing, so
            // the stream holds exactly the new text. The property is used without a check: both
            // field names have to exist in the record.
            e->Clear();
            e->stAkt->seek(0);
            e->stAkt->write(text);
        }
        // The component hands out the key under which it stored the examination, and
        // patientWindows() loads it again by that key. The rows inserted by plain SQL above serve
        // the lists.
        ekgKey = ext->SpeichereRuheEKG(&ekg, pat.get());
        // The lists read in the data module's transactions, which the empty windows started: a new
        // connection sees the sample data.
        ext->SetbAktiv(false);
        ext->SetbAktiv(true);
        // The occupancy the host reports: a few places busy.
        for (int p = 1; p <= 12; ++p)
            places[size_t(p - 1)].zustand = resAktiv;
        // The loop has made places 1 to 12 active without a patient; these lines give five of them
        // other states. Indexes 3 and 6 to 11 stay as the loop left them, and 12 to 31 are not
        // touched here.
        places[0] = {retE, resBelegt, QStringLiteral("GP01"), names[0]};
        places[1] = {retL, resTraining, QStringLiteral("GP02"), names[1]};
        places[2] = {retS, resReserviert, QStringLiteral("GP03"), names[2]};
        places[4].zustand = resInaktiv;
        places[5] = {retE, resAlarm, QStringLiteral("GP04"), names[3]};
    }

    // A patient's trainings and one stored evaluation of them, as the training selection lists them.
    static QStringList trainingRows() {
        // Only builds the statements; seed() runs them with the others. They must come after the
        // patients in that list, since the rows refer to GP02.
        QStringList sql;
        const char* const rows[][3] = {{"GT01", "URTRAIN", "2026-11-02 10:05:00"},
                                       {"GT02", "URTRAIN", "2026-11-09 10:02:00"},
                                       {"GT03", "URTRAIN", "2026-11-16 10:07:00"},
                                       {"GT04", "URTRAINAUSW", "2026-11-30 11:20:00"}};
        for (const auto& r : rows)
            sql << QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values "
                                  "('%1', 'GP02', '%2')")
                       .arg(QLatin1String(r[0]), QLatin1String(r[1]))
                << QStringLiteral("update TBPATEREIGNIS_ set DTCREATEDATUM_ = '%1' where VCSURROGAT_ = '%2'")
                       .arg(QLatin1String(r[2]), QLatin1String(r[0]));
        // The evaluation's findings hang on event GT04, the last row above, and take their key
        // from it with a leading A, as the examinations of GP01 do. Both texts go in with a single
        // arg() call.
        sql << QStringLiteral(
                   "insert into TBURTABEF_ (VCSURROGAT_, VCPATEREIGNISSUR_, VCPATSUR_, VCEREIGNIS_, "
                   "BLBEFUND_, BLKOMMENTAR_, BBEFUNDET_, BPATHOLOGISCH_) values ('AGT04', 'GT04', "
                   "'GP02', 'URTRAINAUSWBEF', '%1', '%2', 1, 0)")
                   .arg(quoted(QLatin1String(kBefundRtf)), quoted(QLatin1String(kKommentarRtf)));
        return sql;
    }

    // ---- the windows ----

    void emptyStates() {
        // These three windows are taken again under names without "-leer" once there is data. The
        // selection returns an object that belongs to the caller, so it is deleted at once; after
        // a cancelled selection a null result is harmless to delete.
        modal(QStringLiteral("patientenverwaltung-leer"), [this] { delete ext->PatientAuswaehlen(); });
        modal(QStringLiteral("belegung-leer"), [this] { ext->REBelegung(8, -999999, -999999); });
        modal(QStringLiteral("trainingsgruppe-auswahl-leer"), [this] { delete ext->TrGruppeAuswaehlen(8); });
    }

    void patientWindows() {
        modal(QStringLiteral("patientenverwaltung"), [this] { delete ext->PatientAuswaehlen(); });
        std::unique_ptr<TPatient> pat(ext->LadePatient(QStringLiteral("GP01")));
        if (pat) {
            modal(QStringLiteral("patient"), [&] { pat->Edit(); });
            // The window as staff see it after the refusal: the field empty, the window still open.
            modal(
                QStringLiteral("patient-fehler"), [&] { pat->Edit(); },
                [this](QWidget* w) {
                    // Emptying the first name is what makes the window refuse to close with OK;
                    // the window itself is not pictured before that, as takeFirst is false for
                    // this call.
                    if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("edVorname")))
                        e->clear();
                    // A nested call: the patient window is the modal one at its start and is
                    // passed over, so the box raised by the click is what gets taken. click()
                    // comes back once the box was cancelled.
                    modal(QStringLiteral("patient-fehlermeldung"), [w] { click(w, "bbtnOK"); });
                    // Still open means the entry was refused and the state to be shown is there.
                    // If the window closed, the entry was accepted and the picture is noted as
                    // missing. The outer modal() cancels the window afterwards.
                    if (w->isVisible())
                        shoot(w, QStringLiteral("patient-fehler"));
                    else
                        g.missing_ << QStringLiteral("patient-fehler");
                },
                false);
            TPatADat anamnese(pat.get());
            modal(QStringLiteral("anamnese"), [&] { anamnese.Edit(); });
        }
        std::unique_ptr<TPatient> neu = std::make_unique<TPatient>(awEKG, ext->GetdmPat(), false);
        modal(QStringLiteral("patient-neu"), [&] { neu->Edit(); });
        modal(QStringLiteral("untersuchungsauswahl"), [this] {
            delete ext->UntersuchungAuswaehlen(QStringLiteral("GP01"), QString(), QString(), false);
        });
        modal(QStringLiteral("untersuchungsauswahl-keine"), [this] {
            delete ext->UntersuchungAuswaehlen(QStringLiteral("GP08"), QString(), QString(), false);
        });
        if (!ekgKey.isEmpty()) {
            std::unique_ptr<TRuheEKG> ekg(ext->LadeRuheEKG(ekgKey, nullptr));
            if (ekg)
                modal(QStringLiteral("befund"), [&] {
                    // The findings window works in a transaction handed to it, which is rolled
                    // back after the window was cancelled. Showing it leaves the stored
                    // examination as seed() wrote it, and the report preview later loads it again.
                    fb::Transaction tr(&ext->GetdmPat()->ibdbZelkova);
                    ext->UntersuchungKommentieren(ekg.get(), &tr, true);
                    tr.rollback();
                });
        }
        {
            // Shown and hidden by hand instead of by shootShown(), because the window has to stay
            // open for the pictures of its other pages.
            TfmTextBausteine w(ext.get(), QStringLiteral("D"), ext->GetdmPat());
            w.show();
            shoot(&w, QStringLiteral("textbausteine"));
            shootTabs(&w, QStringLiteral("textbausteine"));
            w.hide();
        }
        {
            TLZEKGEditParameter p;
            p.analyse.nKanalAnzahl = 3;
            p.analyse.nAnalyseKanal = 1;
            p.analyse.nReferenzKanal = 2;
            p.analyse.nTachykardieHF = 120;
            p.analyse.nBradykardieHF = 40;
            p.analyse.dPause1Dauer = 2.5;
            p.streifen.nStrMax = 50;
            p.bVorgabeAnbieten = true;
            modal(
                QStringLiteral("analyse-einstellungen"),
                [&] { EditLZEKGAnalyseParameter(ext.get(), false, p); },
                [this](QWidget* w) { shootTabs(w, QStringLiteral("analyse-einstellungen")); });
        }
        {
            TfmZuweiser w;
            shootShown(&w, QStringLiteral("zuweiser"));
        }
        referrerList();
        {
            // Both patients are declared before the window that receives plain pointers to them,
            // so they are destroyed after it.
            std::unique_ptr<TPatient> alt(ext->LadePatient(QStringLiteral("GP01")));
            std::unique_ptr<TPatient> neu2(ext->LadePatient(QStringLiteral("GP02")));
            TfmMergePatWarnung w(nullptr, alt.get(), neu2.get());
            shootShown(&w, QStringLiteral("zusammenfuehrung-patient"));
            TfmMiniMergeUsWarnung m(ext.get());
            shootShown(&m, QStringLiteral("zusammenfuehrung-untersuchung"));
        }
        {
            // The seconds waited are told to the dialog instead of being waited for, so it shows
            // twelve of thirty at once and no lock is needed. The two dialogs below are set in the
            // same way.
            LockWaitDialog w(patientLockWaitStatus(), 30);
            w.Gewartet(12);
            shootShown(&w, QStringLiteral("warten-auf-arbeitsplatz"));
        }
        {
            LockWaitDialog w(serverAnswerWaitStatus(), 30);
            w.Gewartet(7);
            shootShown(&w, QStringLiteral("warten-auf-datenbank"));
        }
        {
            // A commit, rollback or detach waiting: nothing to give up.
            LockWaitDialog w(serverAnswerWaitStatus(), 30);
            w.AbbrechenAnbieten(false);
            w.Gewartet(7);
            shootShown(&w, QStringLiteral("warten-auf-datenbank-ohne-abbrechen"));
        }
        if (!ekgKey.isEmpty()) {
            std::unique_ptr<TPatient> p(ext->LadePatient(QStringLiteral("GP01")));
            std::unique_ptr<TRuheEKG> ekg(ext->LadeRuheEKG(ekgKey, nullptr));
            if (p && ekg)
                modal(QStringLiteral("befundbericht-vorschau"), [&] {
                    ext->DruckeBefund(p.get(), ekg.get(),
                                      QStringLiteral("Kardiologische Praxis Dr. Beispiel"),
                                      QStringLiteral("Hauptstraße 1"), QStringLiteral("80331 München"),
                                      QStringLiteral("089 123456"), QStringLiteral("Fußzeile"), true, 0);
                });
        }
        {
            // These three only need to be seen: no operation stands behind them, so they are shown
            // without modal() and stay unconnected to the component.
            TfmAskAltDB w;
            shootShown(&w, QStringLiteral("alternative-datenbank"));
            TfmDBAkt a;
            shootShown(&a, QStringLiteral("datenbank-aktualisierung"));
            TfmConnect c(nullptr, false, false);
            shootShown(&c, QStringLiteral("verbindungsaufbau"));
        }
    }

    void trainingWindows() {
        modal(
            QStringLiteral("belegung"), [this] { ext->REBelegung(8, -999999, -999999); },
            [this](QWidget* w) { groupMode(w); });
        modal(QStringLiteral("trainingsgruppe-auswahl"), [this] { delete ext->TrGruppeAuswaehlen(8); });
        {
            TTrGruppe gruppe(ext->GetdmPat(), ext.get(), awReha);
            // The key is set first because the read that follows looks up the group by it; without
            // it the window would not show GG1.
            gruppe.esPK->vWert = QStringLiteral("GG1");
            gruppe.ReadFromDB(&ext->GetdmPat()->ibdbZelkova, &ext->GetdmPat()->ibtaDefault);
            modal(QStringLiteral("trainingsgruppe"), [&] { gruppe.Edit(); });
        }
        modal(
            QStringLiteral("lastprofile"), [this] { ext->EditLastProfile(20, 0); },
            [this](QWidget* w) { shootTabs(w, QStringLiteral("lastprofile")); });
        std::unique_ptr<TPatient> pat(ext->LadePatient(QStringLiteral("GP02")));
        if (pat) {
            // The patient's own training key data, read with him, as the list's and the group window's
            // actions open them (a record never read offers no way to take its values over).
            auto* kdat = dynamic_cast<TPatTrKDat*>(pat->ptkdAkt.get());
            // The cast gives null both if the patient carries no such record and if it is of
            // another kind, and either is noted as missing. The record belongs to the patient, who
            // has to stay alive while its window is open.
            if (kdat != nullptr)
                modal(
                    QStringLiteral("trainingsparameter"), [&] { kdat->Edit(); },
                    [this](QWidget* w) { editorPages(w); });
            else
                g.missing_ << QStringLiteral("trainingsparameter");
        }
        modal(QStringLiteral("trainingsbereiche"), [this] { ext->EditTrainingsBereiche(QString()); });
        {
            // Takes name and key of GP02 as text, so no patient object is needed. Only the
            // parameters of the evaluation are opened here; its list of trainings is filled by
            // hand in evaluationResult().
            TRTAuswertung a(QStringLiteral("Bäcker, Erika"), QStringLiteral("GP02"), ext->GetdmPat());
            modal(QStringLiteral("auswertung-parameter"), [&] { a.RTAPar->Edit(); });
        }
        trainingSelection();
        evaluationResult();
        {
            TUTrEDat befund;
            modal(QStringLiteral("trainingsbefund"), [&] { befund.Edit(); });
        }
        {
            TfmHFCalc w;
            shootShown(&w, QStringLiteral("herzfrequenzrechner"));
            TfmPatTrKDatSimple s;
            // As the training-parameter action offers it: every test kind allowed.
            s.SetSimpleButtons({ptksPSSFR, ptksPSSLB, ptksLTFR, ptksLTLB, ptksIPN});
            shootShown(&s, QStringLiteral("testart"));
            TfmPasswordDlg p;
            shootShown(&p, QStringLiteral("kennwort"));
            TfmChipCard c(nullptr, 4711, QStringLiteral("Bäcker, Erika"));
            shootShown(&c, QStringLiteral("chipkarte"));
        }
        chipCardStates();
    }

    // The occupancy window switched to its groups (F11).
    void groupMode(QWidget* w) {
        // Runs as the inside action of the occupancy window. The action is found by its object
        // name and must be enabled, since triggering a disabled one does nothing and the picture
        // would show the places again under the name of the groups.
        auto* gruppen = w->findChild<QAction*>(QStringLiteral("acGrpAusw"));
        if (!gruppen || !gruppen->isEnabled()) {
            g.missing_ << QStringLiteral("belegung-gruppen");
            return;
        }
        gruppen->trigger();
        shoot(w, QStringLiteral("belegung-gruppen"));
    }

    // The training-parameter editor's pages beyond the first: bicycle ergometry with its load-profile
    // frame, the free load profile, the treadmill protocol.
    void editorPages(QWidget* w) {
        auto* bar = w->findChild<TCategoryButtons*>(QStringLiteral("CategoryButtons1"));
        if (!bar) {
            g.missing_ << QStringLiteral("trainingsparameter-seiten");
            return;
        }
        // Category and item are positions in the button bar, not captions, so a page moved or
        // inserted there shifts what these numbers open. The names only label the pictures.
        const struct {
            int category, item;
            const char* name;
        } pages[] = {{5, 0, "trainingsparameter-fahrrad-ergometrie"},
                     {1, 3, "trainingsparameter-freies-profil"},
                     {5, 1, "trainingsparameter-laufband-ergometrie"}};
        // The load-profile frame's other pages are those of the load-profile window, taken there.
        for (const auto& p : pages) {
            bar->ClickButton(p.category, p.item);
            shoot(w, QLatin1String(p.name));
        }
    }

    // The referrer window on a list of practices, on its list page.
    void referrerList() {
        TZuweiserAdressen liste;
        const char* const praxen[][6] = {
            {"GZ1", "HAUSARZT", "Gemeinschaftspraxis Dr. Lindner", "Marktplatz 4", "80331", "München"},
            {"GZ2", "KARDIO", "Kardiologie am Dom Dr. Özkan", "Domstraße 12", "50667", "Köln"},
            {"GZ3", "INTERN", "Internistische Praxis Weiß", "Elbchaussee 201", "22605", "Hamburg"}};
        for (const auto& p : praxen) {
            auto a = std::make_unique<TZuweiserAdresse>();
            a->Surrogat = QLatin1String(p[0]);
            a->MatchCode = QLatin1String(p[1]);
            a->Praxis1 = QString::fromUtf8(p[2]);
            a->StrasseNr = QString::fromUtf8(p[3]);
            a->PLZ = QLatin1String(p[4]);
            a->Ort = QString::fromUtf8(p[5]);
            a->Telefon = QStringLiteral("0221 987654");
            // The loop variable is a reference, so comparing addresses tells which row it is. The
            // third practice becomes the inactive one, which puts both states into the list.
            a->Aktiv = &p != &praxen[2];
            liste.AddZuweiserAdresse(std::move(a));
        }
        // Called after the last address was added, so that what it builds from the list includes
        // all three. The current address is then chosen by its key, and the window opens after
        // both.
        liste.List2MD();
        liste.asAktSurrogat = QStringLiteral("GZ2");
        modal(
            QStringLiteral("zuweiser-liste"), [&] { liste.Edit(); },
            [this](QWidget* w) {
                // The window opens on its form; the list is its other page.
                shootTabs(w, QStringLiteral("zuweiser-liste"));
            },
            false);
    }

    // The training selection of a rehabilitation host: the patient's trainings and a stored evaluation.
    void trainingSelection() {
        // The component is shared, so its application type is put back afterwards; the shell
        // windows that follow should find it as setUp() left it. modal() turns a standard
        // exception into a finding, so the last line is reached in that case too.
        const TAnwendung before = ext->awTyp;
        ext->awTyp = awReha;
        modal(QStringLiteral("trainingsauswahl"), [this] {
            delete ext->UntersuchungAuswaehlen(QStringLiteral("GP02"), QString(), QString(), false);
        });
        ext->awTyp = before;
    }

    // The list of trainings an evaluation holds, each with its tick.
    void evaluationResult() {
        std::unique_ptr<TfmRTAusw> fm = createTfmRTAusw();
        if (!fm) {
            g.missing_ << QStringLiteral("auswertung-trainings");
            return;
        }
        MemoryDataSet& ds = fm->GetjvmdRTA();
        // Records can only be appended to an open data set, and the form may or may not have
        // opened it when it was created.
        if (!ds.active())
            ds.open();
        const char* const rows[][4] = {{"02.11.2026", "10:05:12-10:41:30", "30,0 / 30", "PSS"},
                                       {"09.11.2026", "10:02:40-10:38:05", "30,0 / 30", "PSS"},
                                       {"16.11.2026", "10:07:03-10:45:51", "32,5 / 35", "Konstantlast"}};
        qint64 n = 0;
        for (const auto& r : rows) {
            ds.append();
            // The number is raised here and read again for the tick below: records 1 and 3 are
            // ticked and 2 is not, so the picture shows both states. Each record runs from
            // append() to post(), with its values set in between.
            ds.setFieldValue(QStringLiteral("Nummer"), ++n);
            ds.setFieldValue(QStringLiteral("Datum"), QLatin1String(r[0]));
            ds.setFieldValue(QStringLiteral("Uhrzeit"), QLatin1String(r[1]));
            ds.setFieldValue(QStringLiteral("Trainingsphasendauer"), QLatin1String(r[2]));
            ds.setFieldValue(QStringLiteral("Trainingsart"), QLatin1String(r[3]));
            ds.setFieldValue(QStringLiteral("Aktiv"), n != 2);
            ds.post();
        }
        // After appending, the cursor stands on the last record; this puts the selection on the
        // first one, so the picture does not depend on the order of filling.
        ds.first();
        modal(QStringLiteral("auswertung-trainings"), [&] { fm->ShowModal(); });
    }

    // The chip-card window in the states the terminal brings about: a card on the reader, the number
    // written, a write that failed.
    void chipCardStates() {
        // The terminal's events are called directly, so no reader is needed. One window passes
        // through the three states in turn, so each picture builds on the one before: the card has
        // to be reported before the write.
        TfmChipCard c(nullptr, 4711, QStringLiteral("Bäcker, Erika"));
        c.show();
        c.KarteGewechselt(true);
        shoot(&c, QStringLiteral("chipkarte-karte"));
        c.SchreibenOK(4711);
        shoot(&c, QStringLiteral("chipkarte-geschrieben"));
        c.SchreibFehler();
        shoot(&c, QStringLiteral("chipkarte-fehler"));
        c.hide();
    }

    // The connection wizard after a test on a database file that does not exist: the engine's error box,
    // then the wizard with its test failed.
    void failedWizard() {
        TfmDB w;
        w.SetDBInfo(Local, QString(), QString(),
                    QDir(scratch.path()).filePath(QStringLiteral("fehlt/ZELKOVA.FDB")), QString(), QString(),
                    true, false);
        w.show();
        QCoreApplication::processEvents();
        // The wizard is not modal itself, so the first modal window to appear is the error box.
        // The click returns after the box was cancelled, and the wizard's result can then be taken
        // without waiting.
        modal(QStringLiteral("datenbank-fehlermeldung"), [&] { click(&w, "bbtnTestconnect"); });
        shoot(&w, QStringLiteral("verbindungsassistent-fehlgeschlagen"));
        w.hide();
    }

    // The browse dialog of the wizard's path fields: a folder read, then a subfolder on a share that does
    // not answer (the status line counting the seconds waited), then the note once the bound ran out.
    void folderDialog() {
        const QString base = QDir(scratch.path()).filePath(QStringLiteral("durchsuchen"));
        const QString hung = base + QStringLiteral("/freigabe");
        // Gives the first listing three folders, in the order freigabe, praxis, sicherung, as the
        // reader below sorts by name. The one named freigabe is real but is never read while the
        // flag is unset.
        for (const char* folder : {"/praxis/RAW", "/freigabe", "/sicherung"})
            QDir().mkpath(base + QString::fromLatin1(folder));
        auto answers = std::make_shared<std::atomic<bool>>(false);
        TOrdnerAuswahl::setReaderForTesting([hung, answers](const QString& folder, const QStringList&) {
            while (folder == hung && !*answers)
                QThread::msleep(5);
            QList<TOrdnerAuswahl::Entry> entries;
            for (const QString& name :
                 QDir(folder).entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name))
                entries.append({name, true});
            return std::optional(entries);
        });
        // Keeps events running until the condition holds, for at most twenty seconds. It does not
        // say whether the condition was met, so after a timeout the picture that follows shows
        // whatever state the dialog has reached.
        const auto until = [](const std::function<bool()>& done) {
            QElapsedTimer clock;
            clock.start();
            while (!done() && clock.elapsed() < 20000) {
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
        };
        {
            // The last argument is the bound in seconds. With three, the status line passes
            // through "2 von höchstens" before the bound ends the waiting, so both states are
            // reached within a few seconds.
            TOrdnerAuswahl d(nullptr, QString(), TOrdnerAuswahl::Folder, {}, 3);
            d.show();
            d.showFolder(base);
            until([&] { return !d.waiting(); });
            shoot(&d, QStringLiteral("ordnerauswahl"));
            d.showFolder(hung);
            until([&] { return d.statusText().contains(QStringLiteral("2 von höchstens")); });
            shoot(&d, QStringLiteral("ordnerauswahl-wartet"));
            // The dialog stops waiting at its bound although the reader still sleeps, as the flag
            // is not set yet. Setting it earlier would let the reading succeed and the note would
            // not appear.
            until([&] { return !d.waiting(); });
            shoot(&d, QStringLiteral("ordnerauswahl-nicht-erreichbar"));
            d.hide();
        }
        *answers = true;
        TOrdnerAuswahl::setReaderForTesting(nullptr);
        // The readers released just now need a moment to finish. Waiting for them, for thirty
        // seconds at most, keeps them from reading the scratch folder while the run goes on.
        QElapsedTimer clock;
        clock.start();
        while (TOrdnerAuswahl::readingsStillWaiting() > 0 && clock.elapsed() < 30000)
            QThread::msleep(20);
    }

    // The connection wizard testing this computer's database with a raw-data folder that exists but that the
    // administrator has not marked for the database: the box naming the tool that marks it, and the wizard
    // with its lamp red.
    void wizardWithAnUnmarkedRawFolder() {
        // The component's container question, answered as for the scratch database (one file, one
        // container) without the component, which the gallery keeps connected.
        struct OneFile : WizardDatabase {
            // Getters give empty values and setters drop what they receive, so nothing the wizard
            // writes reaches the connected component or its settings.
            TProtocol GetibpProtocol() const override { return Local; }
            void SetibpProtocol(TProtocol) override {}
            QString GetasServerName() const override { return {}; }
            void SetasServerName(const QString&) override {}
            QString GetasDBFile() const override { return {}; }
            void SetasDBFile(const QString&) override {}
            QString GetasUNCFileName() const override { return {}; }
            void SetasUNCFileName(const QString&) override {}
            QString GetasRawFilePath() const override { return {}; }
            void SetasRawFilePath(const QString&) override {}
            QString GetasLocalName() const override { return {}; }
            // Returns a function that answers one and one. It captures nothing, so it can be
            // called later, or in another thread, without depending on this object.
            ContainerQuestion containerQuestion(TProtocol, const QString&, const QString&) override {
                return [] { return ContainerAnswer{1, 1}; };
            }
            void SetbAktiv(bool) override {}
            qint32 GetDBFileCount() override { return 1; }
            qint32 GetSysParInt(const QString&, const QString&, const QString&, const QString&,
                                const QString&, qint32) override {
                return 1;
            }
        } oneFile;
        // A real, empty folder: it has to exist, so that the test gets past that point and stops
        // at the missing mark.
        const QString raw = QDir(scratch.path()).filePath(QStringLiteral("rohdaten-kopie"));
        QDir().mkpath(raw);
        const QString file = TExtDB::defaultDBFile();
        TfmDB w;
        w.edbExtDB = &oneFile;
        w.SetDBInfo(Local, QString(), QString(), file, file, raw, true, false);
        w.show();
        QCoreApplication::processEvents();
        modal(QStringLiteral("rohdatenordner-nicht-gekennzeichnet"), [&] { click(&w, "bbtnTestconnect"); });
        shoot(&w, QStringLiteral("verbindungsassistent-rohdatenordner-nicht-gekennzeichnet"));
        w.hide();
    }

    // The connection wizard waiting for a server that takes the connection and never answers: the
    // status line counts the seconds waited and only "Abbrechen" can be pressed. Taken once two seconds
    // are counted, then cancelled.
    void waitingWizard() {
        // A socket that listens but never accepts: the system completes the connection from the
        // waiting queue on its own, so the client is connected and then waits for an answer that
        // does not come.
        const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the zeroed address is 0, which lets the system choose a free one;
        // getsockname() then writes the chosen port into the same address. Nothing has to be
        // reserved, and several runs can go on side by side.
        socklen_t length = sizeof address;
        if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(silent, 8) != 0 ||
            ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (silent >= 0)
                ::close(silent);
            throw std::runtime_error("no silent server for the waiting wizard");
        }
        {
            TfmDB w;
            // The server text is host and port with a slash between them. The port is kept in
            // network byte order and is turned round before it is printed.
            w.SetDBInfo(TCP, QStringLiteral("127.0.0.1/%1").arg(ntohs(address.sin_port)), QString(),
                        QStringLiteral("/daten/zelkova.cdb"), QString(), QString(), true, false);
            w.show();
            QCoreApplication::processEvents();
            bool taken = false;
            QTimer t;
            t.setInterval(50);
            QObject::connect(&t, &QTimer::timeout, [&] {
                if (!taken && w.StatusText().contains(QStringLiteral("2 von höchstens"))) {
                    // Set before the picture is taken, because shoot() runs the event loop and a
                    // further tick must not take the state again. Cancelling is what ends the
                    // test, and with it the click below.
                    taken = true;
                    shoot(&w, QStringLiteral("verbindungsassistent-wartet"));
                    click(&w, "bbtnAbbrechen");
                }
            });
            t.start();
            // Blocks until the test ends, while the timer goes on ticking in the meantime. The
            // cancelling therefore has to be set up before this line.
            click(&w, "bbtnTestconnect");
            w.hide();
            if (!taken)
                std::fprintf(stderr, "verbindungsassistent-wartet: der Test endete, bevor zwei Sekunden "
                                     "gewartet waren; kein Bild\n");
        }
        // The connect left waiting fails once nobody listens; the gallery ends after it.
        ::close(silent);
        // Closing the socket makes the pending connect fail. The wait, thirty seconds at most,
        // lets the question still running end before the next step.
        QElapsedTimer clock;
        clock.start();
        while (TfmDB::questionsStillAsking() > 0 && clock.elapsed() < 30000)
            QThread::msleep(20);
    }

    // The connection wizard looking at the workstation's path on a share that does not answer: the status
    // line counts the seconds waited, only "Abbrechen" can be pressed; taken once two seconds are counted.
    // Then the window's bound ends the look with its box.
    void wizardOnAShareThatDoesNotAnswer() {
        const QString hung = QDir(scratch.path()).filePath(QStringLiteral("freigabe/zelkova.cdb"));
        auto answers = std::make_shared<std::atomic<bool>>(false);
        // The look is held up for the file on the share and for its folder, as the wizard may ask
        // for either; other paths are answered at once. The sleep ends when the flag is set or
        // after 3000 turns of 10 ms, half a minute. Path and flag are captured by value, since the
        // look may outlast the wizard.
        TfmDB::SetPathLookForTesting([hung, answers](const QString& path, const QString&) {
            const bool onTheShare = path == hung || path == QFileInfo(hung).path();
            for (int i = 0; onTheShare && !*answers && i < 3000; ++i)
                QThread::msleep(10);
            return TfmDB::PathLook{};
        });
        {
            TfmDB w;
            w.SetDBInfo(TCP, QStringLiteral("praxis/3050"), QString(), QStringLiteral("/daten/zelkova.cdb"),
                        hung, QString(), true, false);
            // Three seconds leave time for the status line to show the second one before the bound
            // brings up the box.
            w.setnAnswerWaitSeconds(3);
            w.show();
            QCoreApplication::processEvents();
            bool taken = false;
            QTimer t;
            t.setInterval(50);
            QObject::connect(&t, &QTimer::timeout, [&] {
                if (!taken && w.StatusText().contains(QStringLiteral("2 von höchstens"))) {
                    taken = true;
                    shoot(&w, QStringLiteral("verbindungsassistent-pfad-wartet"));
                }
            });
            t.start();
            // Two timers work side by side here: the one above takes the waiting wizard, the one
            // inside modal() waits for the box that ends the look. The flag is still unset, so the
            // browse step below meets the same unanswered share.
            modal(QStringLiteral("pfad-nicht-erreichbar"), [&] { w.CheckWSPath(); });
            t.stop();
            // The browse button on the same share: the note before the dialog opens on this computer.
            modal(QStringLiteral("durchsuchen-ordner-nicht-erreichbar"),
                  [&] { w.findChild<TShellFileEdit*>(QStringLiteral("fnedUNCDBName"))->browse(); });
            w.hide();
            if (!taken)
                std::fprintf(stderr,
                             "verbindungsassistent-pfad-wartet: der Blick endete, bevor zwei Sekunden "
                             "gewartet waren; kein Bild\n");
        }
        *answers = true;
        TfmDB::SetPathLookForTesting(nullptr);
        QElapsedTimer clock;
        // The reader is released and taken out before this. Looks still asleep end within one turn
        // of their loop, and they are waited for so that none runs on into the next step.
        clock.start();
        while (TfmDB::questionsStillAsking() > 0 && clock.elapsed() < 30000)
            QThread::msleep(20);
    }

    void shellWindows() {
        {
            TfmMain main({QStringLiteral("zelkova")},
                         QDir(scratch.path()).filePath(QStringLiteral("zelkova")));
            shootShown(&main, QStringLiteral("hauptfenster"));
            // The information box has the main window as its parent and is declared after it, so
            // it is destroyed first. It does not ask for the database state itself but is given it
            // before being shown.
            TfmFSInfo info(&main);
            info.SetDatabaseState(main.DatabaseState());
            shootShown(&info, QStringLiteral("information"));
            // The report as the shell collects it.
            modal(QStringLiteral("versionsbericht"), [&] { main.EVIInfo(eviScreen); });
        }
        {
            TfmDB w;
            shootShown(&w, QStringLiteral("verbindungsassistent"));
        }
        failedWizard();
        wizardWithAnUnmarkedRawFolder();
        folderDialog();
        waitingWizard();
        wizardOnAShareThatDoesNotAnswer();
        unknownDatabase();
    }

    // Settings whose database file line cannot be read: the box, the selection with what could still be
    // read (cancelled), and the main window and information box without a database.
    void unknownDatabase() {
        const QString config = QDir(scratch.path()).filePath(QStringLiteral("config-unbekannt"));
        QDir().mkpath(config);
        {
            // The block ends the file's life, which flushes and closes it; only then is the
            // settings folder switched, so the reader meets the complete content.
            QFile f(config + QStringLiteral("/HKEY_LOCAL_MACHINE.ini"));
            if (!f.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write the settings of the unknown database");
            // Names and text values stand in quotes except in the DBFile line, which is the one
            // that is to be unreadable. Server, protocol and workstation path stay readable and
            // are what the selection can still offer.
            f.write(
                "[SOFTWARE\\Orvelle\\ExtDB]\r\n\"ServerName\"=\"praxisserver/3050\"\r\n\"Protocol\"=int:0\r\n"
                "DBFile=/daten/zelkova.cdb\r\n\"UNCDBFile\"=\"/daten/zelkova.cdb\"\r\n");
        }
        // Holds for the whole process, so it is switched only for the windows below and put back
        // at the end. The main window is made after the switch, so that it reads these settings.
        const QString previous = Registry::setConfigFolder(config);
        {
            TfmMain main({QStringLiteral("zelkova")},
                         QDir(scratch.path()).filePath(QStringLiteral("zelkova")));
            main.show();
            modal(QStringLiteral("datenbank-unbekannt"), [&] { main.OpenDatabase(); });
            shootShown(&main, QStringLiteral("hauptfenster-ohne-datenbank"));
            TfmFSInfo info(&main);
            info.SetDatabaseState(main.DatabaseState());
            shootShown(&info, QStringLiteral("information-ohne-datenbank"));
            main.hide();
        }
        Registry::setConfigFolder(previous);
    }
};

// Only stores the folder and prepares the scratch area; nothing is opened or changed before run().
// An empty folder name means pictures are kept in memory and neither files nor an index are
// written.
Gallery::Gallery(QString outDir) : d_(std::make_unique<Impl>(*this, std::move(outDir))) {}

// Defined here because destroying the pointer needs the complete type of Impl, which the header
// does not have.
Gallery::~Gallery() = default;

// Throws if the folder cannot be made, the scratch database cannot be opened or a file cannot be
// written. Windows that did not appear and findings do not stop it; they are left in the object
// for the caller.
void Gallery::run() {
    if (!d_->outDir.isEmpty() && !QDir().mkpath(d_->outDir))
        throw std::runtime_error("cannot make the folder " + d_->outDir.toStdString());
    // A box that no step expects (a failure of a step) is taken and closed after a while, so the run ends.
    // The while is long: on a loaded machine a step's own window can stay open for several seconds.
    QTimer watchdog;
    // A guarded pointer, so a window destroyed between two ticks reads as null and a new one at
    // the same address is not taken for it.
    QPointer<QWidget> seen;
    QElapsedTimer since;
    watchdog.setInterval(500);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        // Another topmost modal window, or none, starts the clock anew. A step that opens many
        // windows is therefore not cut off by its total time, only by one window staying on top
        // for more than a minute.
        if (w != seen) {
            seen = w;
            since.start();
        } else if (w && since.elapsed() > 60000) {
            // The texts of the window's labels go into the finding, since the box is closed right
            // after and its message would otherwise be lost.
            QStringList texts;
            for (const QLabel* label : w->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
            findings_.push_back({QStringLiteral("(unerwartet)"),
                                 QStringLiteral("nicht erwartetes Fenster \"%1\" %2: %3")
                                     .arg(w->windowTitle(), w->objectName(), texts.join(QLatin1Char(' ')))});
            Impl::cancel(w);
        }
    });
    watchdog.start();
    d_->setUp();
    d_->emptyStates();
    d_->seed();
    d_->patientWindows();
    d_->trainingWindows();
    d_->shellWindows();
    d_->tearDown();
    // Checked after tearDown(), so the settings of the process are restored before the exception
    // leaves. It names the first path and the number of pictures, and no index is written that
    // would point to files that do not exist.
    if (!unwritten_.isEmpty())
        throw std::runtime_error(QStringLiteral("cannot write %1 (%2 pictures not written)")
                                     .arg(unwritten_.first())
                                     .arg(unwritten_.size())
                                     .toStdString());
    if (!d_->outDir.isEmpty()) {
        // Writes to a temporary file and puts it in place on commit(), so an index from an earlier
        // run stays whole until the new one is complete. Opening, a short write and the commit are
        // tested in this order, and the first failure ends the test.
        QSaveFile f(QDir(d_->outDir).filePath(QStringLiteral("index.html")));
        const QByteArray page = indexHtml(shots_).toUtf8();
        if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size() || !f.commit())
            throw std::runtime_error("cannot write " + f.fileName().toStdString() + ": " +
                                     f.errorString().toStdString());
    }
}

// Builds the page from the shots in the order they were taken. Links are bare file names, so the
// page has to lie in the same folder as the pictures.
QString indexHtml(const std::vector<Shot>& shots) {
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>Fenster</title>\n"
        "<style>body{font-family:sans-serif;background:#eee}"
        ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(420px,1fr));gap:16px}"
        "figure{margin:0;background:#fff;padding:8px;border:1px solid #ccc}"
        "img{max-width:100%;height:auto;border:1px solid #999}figcaption{font-size:13px}</style>\n"
        "</head><body><h1>Fenster</h1><div class=\"grid\">\n");
    for (const Shot& s : shots) {
        if (s.file.isEmpty())
            continue;
        // The caption comes from a window and is escaped; file and name are made of the steps' own
        // names and slug(), which hold no HTML signs. The sizes go in by further arg() calls that
        // search the caption as well, so a caption may not contain a percent sign followed by a
        // digit. A shot of 700 by 560 shows as (700×560), with a note if it is the enlarged one.
        html +=
            QStringLiteral("<figure><a href=\"%1\"><img src=\"%1\" alt=\"%2\"></a><figcaption><b>%2</b> — "
                           "%3 (%4×%5)%6</figcaption></figure>\n")
                .arg(s.file, s.caption.toHtmlEscaped(), s.name)
                .arg(s.size.width())
                .arg(s.size.height())
                .arg(s.larger ? QStringLiteral(", vergrößert") : QString());
    }
    html += QStringLiteral("</div></body></html>\n");
    return html;
}

} // namespace orv::gallery
