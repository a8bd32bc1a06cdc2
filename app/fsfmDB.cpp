/*
 * Lets the user choose, check and store how this workstation reaches the database: computer, port,
 * database file, workstation path and raw-data folder. SetDBInfo loads the values and GetDBInfo
 * reads them back; in between, a numbered state (nDBWizState_) selects the page, the hints and the
 * lamp through ShowState, and edits withdraw a passed test through ResetState. The file and
 * workstation path each exist on two pages as twin fields, which fileTextChanged keeps equal.
 * Changing the computer also clears or replaces paths that belonged to the previous one, so that
 * two databases are not mixed.
 */
#include "app/fsfmDB.h"

#include "app/FindComputerAnimation.h"
#include "app/ShellFileEdit.h"
#include "app/ShellStyle.h"
#include "app/WizardDatabase.h"
#include "controls/FlatLEDKomp.h"
#include "controls/SuperButtonKomp.h"
#include "db/DatabaseLogin.h"
#include "db/extdb.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextStream>

namespace orv {

namespace {

// Numbers of texts fetched through shellText: the caption of the error box and the hint on the
// browse buttons.
constexpr int kError = 17505;
constexpr int kBrowseHint = 17509;

// The window's own key for the raw-data folder's browse dialog; Alt+V belongs to "Verbindung testen".
constexpr Qt::Key kRawBrowseKey = Qt::Key_E;
const QString kRawBrowseHint = QStringLiteral("Alt-E oder Click zum Durchsuchen");

constexpr TColor kLampTrue = 9093705;
constexpr TColor kLampFalse = 3293183;

// IsAlias compares this with the upper-cased field text, so the constant itself has to stay in
// capitals.
const QString kAlias = QStringLiteral("ZELKOVA");
const QString kDBFileFilter = QStringLiteral("Zelkova-Dateien (*.cdb);;Alle Dateien (*)");
// Shared by three red labels: one on each container page and one below the raw-data folder.
// ShowState shows or hides them with the state.
const QString kRawHint =
    QStringLiteral("Führen Sie einen Verbindungstest durch, um die Angaben zu verifizieren!");

// A static inside the function is built on first use, so it does not depend on the order in which
// global objects are initialised.
QString& servicesFileOverride() {
    static QString path;
    return path;
}

void setTextColor(QWidget* w, const QColor& color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

// Red marks a hint that a connection test is still needed, white is ordinary text. An empty name
// leaves the label without an object name.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry,
                  bool red = false) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setGeometry(geometry);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(l, red ? QColor(0xff, 0x50, 0x50) : QColor(Qt::white));
    return l;
}

} // namespace

TfmDB::TfmDB(QWidget* parent) : QDialog(parent), ibtaZelkova_(&ibdbZelkova_) {
    setObjectName(QStringLiteral("fmDB"));
    setWindowTitle(QStringLiteral("Datenbankverbindungsassistent"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    styleShellForm(this);
    setTextColor(this, Qt::white);
    setFixedSize(640, 580);
    centerOnScreen(this);

    // Dialect 1 is the older SQL dialect, in which double quotes delimit strings, so statements
    // sent over this connection must fit it. Dialect, login and default transaction are set here,
    // before anything connects.
    ibdbZelkova_.setSqlDialect(1);
    applyLogin(ibdbZelkova_, wizardLogin());
    ibdbZelkova_.setDefaultTransaction(&ibtaZelkova_);

    buildControls();
    nFbPort_ = 3050;
}

TfmDB::~TfmDB() = default;

QString TfmDB::WizardPassword() {
    return wizardLogin().password;
}

// Returns the group box inside the page, not the page, because callers place their controls in the
// group. The page itself is reached by its index in pcDBName_, which is the order of the calls to
// this method.
QWidget* TfmDB::buildPage(const QString& name, const QString& caption) {
    auto* page = new QWidget(pcDBName_);
    page->setObjectName(name);
    auto* group = new QGroupBox(caption, page);
    group->setObjectName(name + QStringLiteral("Group"));
    group->setGeometry(0, 0, 624, 176);
    pcDBName_->addWidget(page);
    return group;
}

void TfmDB::buildControls() {
    const int left = 8;
    const int width = 624;

    GroupBox1_ = new QGroupBox(QStringLiteral("Dieser Computer heißt"), this);
    GroupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1_->setGeometry(left, 6, width, 50);
    edLokal_ = new QLineEdit(GroupBox1_);
    edLokal_->setObjectName(QStringLiteral("edLokal"));
    edLokal_->setGeometry(10, 20, 150, 21);
    edLokal_->setReadOnly(true);
    edLokal_->setEnabled(false);
    makeLabel(GroupBox1_, {},
              QStringLiteral("und wird vom Datenbank-Management-System als \"localhost\" angesprochen."),
              QRect(168, 23, 450, 18));

    GroupBox2_ =
        new QGroupBox(QStringLiteral("Auf welchem Computer befindet sich die Datenbank Zelkova?"), this);
    GroupBox2_->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2_->setGeometry(left, 60, width, 112);
    rbtnLocal_ =
        new QRadioButton(QStringLiteral("Die Datenbank befindet sich auf diesem Computer."), GroupBox2_);
    rbtnLocal_->setObjectName(QStringLiteral("rbtnLocal"));
    rbtnLocal_->setGeometry(10, 20, 600, 18);
    rbtnOther_ = new QRadioButton(QStringLiteral("Die Datenbank befindet sich auf einem anderen Computer."),
                                  GroupBox2_);
    rbtnOther_->setObjectName(QStringLiteral("rbtnOther"));
    rbtnOther_->setGeometry(10, 40, 600, 18);
    makeLabel(GroupBox2_, {}, QStringLiteral("Der Computer, auf dem sich die Datenbank befindet, heißt:"),
              QRect(28, 64, 580, 18))
        ->setWordWrap(false);
    edServer_ = new QLineEdit(GroupBox2_);
    edServer_->setObjectName(QStringLiteral("edServer"));
    edServer_->setGeometry(28, 84, 200, 21);
    makeLabel(GroupBox2_, {}, QStringLiteral("(Name oder IP-Adresse)"), QRect(236, 87, 200, 18))
        ->setWordWrap(false);

    gbPort_ = new QGroupBox(
        QStringLiteral("Wie lautet der Netzwerk-Port des Firebird-Datenbank-Management-Systems?"), this);
    gbPort_->setObjectName(QStringLiteral("gbPort"));
    gbPort_->setGeometry(left, 176, width, 48);
    // Radio buttons exclude each other within one parent. The three port buttons sit in gbPort_
    // and the two computer buttons in GroupBox2_, so the two choices stay independent.
    rbtnPortStandard_ = new QRadioButton(QStringLiteral("Firebird- / Interbase-Standard (3050)"), gbPort_);
    rbtnPortStandard_->setObjectName(QStringLiteral("rbtnPortStandard"));
    rbtnPortStandard_->setGeometry(10, 22, 230, 18);
    rbtnPortOrvelle_ = new QRadioButton(QStringLiteral("Orvelle (30500)"), gbPort_);
    rbtnPortOrvelle_->setObjectName(QStringLiteral("rbtnPortOrvelle"));
    rbtnPortOrvelle_->setGeometry(250, 22, 130, 18);
    rbtnPortCustom_ = new QRadioButton(QStringLiteral("Benutzerdefiniert:"), gbPort_);
    rbtnPortCustom_->setObjectName(QStringLiteral("rbtnPortCustom"));
    rbtnPortCustom_->setGeometry(390, 22, 130, 18);
    edPortCustom_ = new QLineEdit(gbPort_);
    edPortCustom_->setObjectName(QStringLiteral("edPortCustom"));
    edPortCustom_->setGeometry(522, 20, 90, 21);
    edPortCustom_->setMaxLength(9);
    // Nine digits at most, so the largest entry, 999999999, still fits an int when
    // GetFbPortFromCtrl converts it.
    edPortCustom_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), edPortCustom_));
    // Checked before the toggled signals are connected further down; portClick would otherwise run
    // UpdateControls on fields that do not exist yet.
    rbtnPortStandard_->setChecked(true);

    pcDBName_ = new QStackedWidget(this);
    pcDBName_->setObjectName(QStringLiteral("pcDBName"));
    pcDBName_->setGeometry(left, 228, width, 176);

    // Builds a database file field with its title, filter and handlers. The change handler is told
    // which field it came from, so fileTextChanged can find the twin on the other page.
    auto makeFileEdit = [this](QWidget* parent, const QString& name, const QString& title,
                               const QRect& geometry) {
        auto* edit = new TShellFileEdit(TShellFileEdit::FileMode, name, parent);
        edit->setGeometry(geometry);
        edit->setDialogTitle(title);
        edit->setFilter(kDBFileFilter);
        edit->setDefaultExtension(QStringLiteral("cdb"));
        edit->setButtonHint(shellText(kBrowseHint));
        edit->setStartFolder([this](const QString& folder) { return browseStartFolder(folder); });
        // Focus goes to the line edit inside the control, so the filter must sit there. fieldExit
        // compares against the same inner object.
        edit->lineEdit()->installEventFilter(this);
        connect(edit, &TShellFileEdit::textChanged, this,
                [this, edit](const QString& text) { fileTextChanged(edit, text); });
        return edit;
    };
    const QString serverTitle =
        QStringLiteral("Datenbankfile aus Sicht des Computers, auf dem sich die Datenbank befindet");
    const QString workstationTitle = QStringLiteral("Datenbankfile aus Sicht dieses Computers");
    const QString knownPath =
        QStringLiteral("Der Datenbankpfad ist dem Computer, auf dem sich die Datenbank befindet, bekannt.");
    const QString containers = QStringLiteral(
        "Die Datenbank besteht aus mehreren Containern (Dateien). Um bei Bedarf weitere Container anlegen zu "
        "können, benötigen wir weitere Angaben:");
    const QString workstationQuestion =
        QStringLiteral("Wie lautet der vollständige Pfad zur Datenbankdatei \"Zelkova.CDB\" aus Sicht dieses "
                       "Computers?");
    const QString serverQuestion = QStringLiteral("Wie lautet der vollständige Pfad zur Datenbankdatei "
                                                  "\"Zelkova.CDB\" aus Sicht des Computers, auf dem "
                                                  "sich die Datenbank befindet?");
    const QString singleFile = QStringLiteral("Die Datenbank besteht nur aus einer Datei. \nDaher sind keine "
                                              "weiteren Angaben zur Datenbankdatei nötig.");

    // tsUnknown
    QWidget* g =
        buildPage(QStringLiteral("tsUnknown"), QStringLiteral("Wo befindet sich die Datenbankdatei?"));
    // The index must match the order of the buildPage calls: 0 here, up to 4 for
    // tsNoAliasContainers_. A page inserted in between shifts every later number.
    tsUnknown_ = pcDBName_->widget(0);
    makeLabel(
        g, {},
        QStringLiteral("Führen Sie einen Verbindungstest durch, um festzustellen,\nob der Datenbankpfad, dem "
                       "Computer, auf dem sich die Datenbank befindet, bekannt ist, \noder ob ggf. weitere "
                       "Informationen für die Datenbankverbindung nötig sind!"),
        QRect(10, 24, 600, 60), true);
    lbDBName3_ = makeLabel(g, QStringLiteral("lbDBName3"), {}, QRect(10, 150, 600, 18));
    lbDBName3_->hide();

    // tsAliasSingleFile
    g = buildPage(QStringLiteral("tsAliasSingleFile"),
                  QStringLiteral("Wo befindet sich die Datenbankdatei?"));
    tsAliasSingleFile_ = pcDBName_->widget(1);
    lbAliasVT_ =
        makeLabel(g, QStringLiteral("lbAliasVT"),
                  knownPath + QStringLiteral("\nFühren Sie einen Verbindungstest durch, um festzustellen, "
                                             "ob die Datenbank aus einer oder mehreren Dateien besteht!"),
                  QRect(10, 24, 600, 36), true);
    // Occupies the same place as lbAliasVT_ above; states 2 and 3 show this one and hide the
    // other.
    lbAliasSingleFile_ = makeLabel(g, QStringLiteral("lbAliasSingleFile"),
                                   knownPath + QLatin1Char('\n') + singleFile, QRect(10, 24, 600, 50));
    lbDBName_ = makeLabel(g, QStringLiteral("lbDBName"), {}, QRect(10, 84, 600, 18));
    auto* sbtnDBAlt2 =
        makeShellButton(g, QStringLiteral("sbtnDBAlt2"), QStringLiteral("A&ndere Datenbank ..."),
                        QRect(10, 140, 150, 25), [this] { sbtnDBAltClick(); });
    sbtnDBAlt2->setToolTip(QStringLiteral("Alle Eingabefelder werden eingeblendet"));

    // tsAliasContainers
    g = buildPage(QStringLiteral("tsAliasContainers"),
                  QStringLiteral("Wo befinden sich die Datenbankdateien?"));
    tsAliasContainers_ = pcDBName_->widget(2);
    makeLabel(g, {}, knownPath, QRect(10, 20, 600, 16));
    lbDBName2_ = makeLabel(g, QStringLiteral("lbDBName2"), {}, QRect(10, 38, 600, 16));
    makeLabel(g, {}, containers, QRect(10, 56, 600, 30));
    makeLabel(g, {}, workstationQuestion, QRect(10, 88, 600, 16));
    fnedUNCDBName2_ =
        makeFileEdit(g, QStringLiteral("fnedUNCDBName2"), workstationTitle, QRect(10, 106, 600, 22));
    lbACVT_ = makeLabel(g, QStringLiteral("lbACVT"), kRawHint, QRect(10, 130, 430, 16), true);
    auto* superButton1 =
        makeShellButton(g, QStringLiteral("SuperButton1"), QStringLiteral("A&ndere Datenbank ..."),
                        QRect(460, 144, 150, 25), [this] { sbtnDBAltClick(); });
    superButton1->setToolTip(QStringLiteral("Alle Eingabefelder werden eingeblendet"));

    // tsNoAliasSingleFile
    g = buildPage(QStringLiteral("tsNoAliasSingleFile"),
                  QStringLiteral("Wo befinden sich die Datenbankdateien?"));
    tsNoAliasSingleFile_ = pcDBName_->widget(3);
    makeLabel(g, {}, serverQuestion, QRect(10, 20, 600, 30));
    // The same value as fnedDBFile_ on the container page. GetDBInfo reads fnedDBFile_, so what is
    // typed here counts because the twin is kept equal.
    fnedDBFile2_ = makeFileEdit(g, QStringLiteral("fnedDBFile2"), serverTitle, QRect(10, 52, 600, 22));
    lbInfoSingleFile_ = makeLabel(g, QStringLiteral("lbInfoSingleFile"), singleFile, QRect(10, 82, 600, 32));
    lbInfoVT_ =
        makeLabel(g, QStringLiteral("lbInfoVT"),
                  QStringLiteral("Führen Sie einen Verbindungstest durch, um die Angaben zum Datenbankpfad "
                                 "zu verifizieren \nund um zu prüfen, ob die Datenbank aus einer oder "
                                 "mehreren Dateien besteht!"),
                  QRect(10, 118, 600, 32), true);

    // tsNoAliasContainers
    g = buildPage(QStringLiteral("tsNoAliasContainers"),
                  QStringLiteral("Wo befinden sich die Datenbankdateien?"));
    tsNoAliasContainers_ = pcDBName_->widget(4);
    makeLabel(g, {}, serverQuestion, QRect(10, 18, 600, 28));
    fnedDBFile_ = makeFileEdit(g, QStringLiteral("fnedDBFile"), serverTitle, QRect(10, 46, 600, 22));
    makeLabel(g, {}, containers, QRect(10, 72, 600, 28));
    makeLabel(g, {}, workstationQuestion, QRect(10, 102, 600, 16));
    fnedUNCDBName_ =
        makeFileEdit(g, QStringLiteral("fnedUNCDBName"), workstationTitle, QRect(10, 120, 600, 22));
    lbNACVT_ = makeLabel(g, QStringLiteral("lbNACVT"), kRawHint, QRect(10, 148, 600, 16), true);

    gbRAW_ = new QGroupBox(
        QStringLiteral("Wo befindet sich das Verzeichnis \"RAW\" zur Speicherung der Langzeit-EKG-Rohdaten?"),
        this);
    gbRAW_->setObjectName(QStringLiteral("gbRAW"));
    gbRAW_->setGeometry(left, 408, width, 70);
    // Not made with makeFileEdit, since it picks a folder and has no twin; its filter and its
    // change handler are therefore attached separately.
    dredRawFilePath_ =
        new TShellFileEdit(TShellFileEdit::DirectoryMode, QStringLiteral("dredRawFilePath"), gbRAW_);
    dredRawFilePath_->setGeometry(10, 20, 600, 22);
    dredRawFilePath_->setButtonHint(kRawBrowseHint);
    dredRawFilePath_->setStartFolder([this](const QString& folder) { return browseStartFolder(folder); });
    dredRawFilePath_->lineEdit()->installEventFilter(this);
    lbRAWVT_ = makeLabel(gbRAW_, QStringLiteral("lbRAWVT"), kRawHint, QRect(10, 46, 600, 16), true);

    LED_ = new TFlatLED(this);
    LED_->setObjectName(QStringLiteral("LED"));
    LED_->setGeometry(left + 4, 490, 20, 20);
    LED_->SetShape(TShape::stCircle);
    LED_->SetcolTrue(kLampTrue);
    LED_->SetcolFalse(kLampFalse);
    LED_->SetcolBorderTrue(clWhite);
    LED_->SetcolBorderFalse(clWhite);
    LED_->Loaded();
    Animate_ = new TFindComputerAnimation(this);
    Animate_->setGeometry(left + 32, 482, 96, 36);

    bbtnTestconnect_ =
        makeShellButton(this, QStringLiteral("bbtnTestconnect"), QStringLiteral("&Verbindung testen"),
                        QRect(152, 488, 140, 25), [this] { bbtnTestconnectClick(); });
    bbtnReset_ = makeShellButton(this, QStringLiteral("bbtnReset"), QStringLiteral("&Reset"),
                                 QRect(302, 488, 90, 25), [this] { bbtnResetClick(); });
    bbtnReset_->setToolTip(QStringLiteral("Eingaben werden auf die anfänglichen Werte zurückgesetzt"));
    bbtnOK_ = makeShellButton(this, QStringLiteral("bbtnOK"), QStringLiteral("&OK"), QRect(432, 488, 90, 25),
                              [this] { bbtnOKClick(); });
    bbtnAbbrechen_ = makeShellButton(this, QStringLiteral("bbtnAbbrechen"), QStringLiteral("&Abbrechen"),
                                     QRect(532, 488, 100, 25), [this] { bbtnAbbrechenClick(); });

    StatusBar_ = new QStatusBar(this);
    StatusBar_->setObjectName(QStringLiteral("StatusBar"));
    StatusBar_->setGeometry(0, 556, 640, 24);
    StatusBar_->setSizeGripEnabled(false);
    statusPanel_ = new QLabel(StatusBar_);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
    statusPanel_->setMinimumWidth(50);
    setTextColor(statusPanel_, Qt::white);
    StatusBar_->addWidget(statusPanel_, 1);

    // Editing moves the state; focus changes are watched on the fields themselves.
    for (QWidget* w : {static_cast<QWidget*>(edServer_), static_cast<QWidget*>(edPortCustom_)})
        w->installEventFilter(this);
    // Connected after all fields are built, because UpdateControls touches the port group, both
    // file fields and the workstation path.
    connect(edServer_, &QLineEdit::textChanged, this, [this] { UpdateControls(false); });
    // A change of choice raises toggled for the button switched off as well as for the one
    // switched on. The test of `on` lets localRemoteClick run once per change.
    connect(rbtnLocal_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            localRemoteClick();
    });
    connect(rbtnOther_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            localRemoteClick();
    });
    for (QRadioButton* b : {rbtnPortStandard_, rbtnPortOrvelle_, rbtnPortCustom_})
        connect(b, &QRadioButton::toggled, this, [this, b](bool on) {
            if (on)
                portClick(b);
        });
    connect(dredRawFilePath_, &TShellFileEdit::textChanged, this,
            [this](const QString& text) { fileTextChanged(dredRawFilePath_, text); });
    // A green lamp stands for the values tested: whatever the user changes afterwards is untested again.
    const std::pair<TShellFileEdit*, int> edits[] = {{fnedDBFile_, 0},
                                                     {fnedDBFile2_, 0},
                                                     {fnedUNCDBName_, 1},
                                                     {fnedUNCDBName2_, 1},
                                                     {dredRawFilePath_, 2}};
    // The kind tells ResetState what was changed: 0 for the database file, 1 for the workstation
    // path, 2 for the raw-data folder. It is copied by an explicit initialiser because a
    // structured binding cannot be captured plainly before C++20.
    for (const auto& [edit, kind] : edits)
        connect(edit, &TShellFileEdit::edited, this, [this, kind = kind] { fieldEdited(kind); });
    // textEdited is raised by typing and not by setText, so loading settings does not count as an
    // edit. Server and port change which database is meant, hence kind 0.
    for (QLineEdit* edit : {edServer_, edPortCustom_})
        connect(edit, &QLineEdit::textEdited, this, [this] { fieldEdited(0); });
    // Comes last because ShowState changes labels and fields of several pages and also handles
    // pending events.
    ShowState();
}

// --- loading and reading back ---------------------------------------------------------------------------

int TfmDB::ParsePort(const QString& asServer, QString* bareName) {
    // Splits "name/port". "srv" gives 3050, "srv/3051" gives 3051, and a port part that is neither
    // a number nor the service name gives 30500. bareName may be null when just the port is
    // wanted.
    const int slash = asServer.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        if (bareName)
            *bareName = asServer;
        return 3050;
    }
    const QString part = asServer.mid(slash + 1);
    if (bareName)
        *bareName = asServer.left(slash);
    // The service name is looked up in the services file; the result is -1 when that fails, which
    // SetDBInfo replaces by 3050.
    if (part.toLower() == QLatin1String("ds_fb"))
        return GetServicePort(ServicesFileName());
    bool ok = false;
    const int port = part.toInt(&ok, 10);
    return ok ? port : 30500;
}

// An empty override means the system's file, so setting an empty path brings /etc/services back.
QString TfmDB::ServicesFileName() {
    return servicesFileOverride().isEmpty() ? QStringLiteral("/etc/services") : servicesFileOverride();
}

void TfmDB::SetServicesFileName(const QString& path) {
    servicesFileOverride() = path;
}

int TfmDB::GetServicePort(const QString& servicesFile) {
    QFile file(servicesFile);
    // The user is told why the file could not be opened, so this call can put up a message box.
    // The caller gets the same -1 as for a missing entry.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        showMessage(QStringLiteral("%1: %2").arg(servicesFile, file.errorString()), shellText(kError),
                    MB_OK | MB_ICONERROR);
        return -1;
    }
    int port = -1;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(QLatin1String("ds_fb")))
            continue;
        // The 5 is the length of "ds_fb". From "ds_fb  30500/tcp" the rest is "30500/tcp", and the
        // text before the slash gives 30500; a line without a slash is skipped.
        const QString rest = line.mid(5).trimmed();
        const int slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        bool ok = false;
        const int value = rest.left(slash).trimmed().toInt(&ok, 10);
        // The loop runs on to the end of the file, so a later matching line replaces the result of
        // an earlier one, and one with an unreadable number sets it back to -1.
        port = ok ? value : -1;
    }
    return port;
}

// Loads a set of values into the controls. The order matters: switching the radio buttons runs
// localRemoteClick, which writes its own paths, so the file, workstation and raw-data fields are
// filled afterwards.
void TfmDB::SetDBInfo(TProtocol ibpProtocol, const QString& asServer, const QString& asLocalName,
                      const QString& asDBFile, const QString& asUNCFileName, const QString& asRawFilePath,
                      bool bRemember, bool bCheckUNC) {
    bTestFehlgeschlagen_ = false;
    QString server;
    int port = ParsePort(asServer, &server);
    edServer_->setText(server);
    edLokal_->setText(asLocalName);
    // This computer's database is the embedded one; a server, even this computer's, is reached over TCP.
    if (ibpProtocol == Local)
        rbtnLocal_->setChecked(true);
    else
        rbtnOther_->setChecked(true);
    // An alias starts on the page that says nothing is known yet, a path on the page that asks for
    // the file. Both are untested states, so the lamp is off.
    nDBWizState_ = IsAlias(asDBFile) ? 0 : 8;
    ShowState();
    setFileText(fnedDBFile_, asDBFile);
    setFileText(fnedUNCDBName_, asUNCFileName);
    // A workstation path that does not pass the check is dropped, but just for a database reached
    // over a server.
    if (bCheckUNC && rbtnOther_->isChecked() && !CheckUNCDBName(false))
        setFileText(fnedUNCDBName_, QString());
    dredRawFilePath_->setTextQuietly(asRawFilePath);
    // Notes which server the loaded paths belong to, so forgetOtherServersPaths can tell later
    // whether the user has moved to another one. It overwrites what localRemoteClick may have
    // noted above.
    pathsServer_ = server.trimmed().toLower();
    if (port < 0)
        port = 3050;
    SetFbPortFromCtrl(port);
    nFbPort_ = port;
    // These values serve the reset button, and localRemoteClick and localDatabaseFile also consult
    // them to recognise the local database that was loaded. A reset passes false and so leaves
    // them unchanged.
    if (bRemember) {
        ibpProtocolInit_ = ibpProtocol;
        asServerInit_ = asServer;
        asLocalNameInit_ = asLocalName;
        asDBFileInit_ = asDBFile;
        asUNCFileNameInit_ = asUNCFileName;
        asRawFilePathInit_ = asRawFilePath;
    }
}

void TfmDB::GetDBInfo(TProtocol& ibpProtocol, QString& asServer, QString& asLocalName, QString& asDBFile,
                      QString& asUNCFileName, QString& asRawFilePath) {
    // Local stands for the embedded engine. This computer's own server, entered as localhost under
    // the other button, still gives TCP.
    ibpProtocol = rbtnLocal_->isChecked() ? Local : TCP;
    asLocalName = edLokal_->text();
    asDBFile = fnedDBFile_->text();
    asUNCFileName = fnedUNCDBName_->text();
    asRawFilePath = dredRawFilePath_->text();
    const int port = GetFbPortFromCtrl();
    // Writes the port in the form ParsePort reads: "srv" with 30500 becomes "srv/30500". 3050 is
    // left out because ParsePort assumes it when there is no slash.
    if (ibpProtocol == Local || port == 3050)
        asServer = edServer_->text();
    else
        asServer = edServer_->text() + QLatin1Char('/') + QString::number(port);
}

void TfmDB::SetbAnselv(bool value) {
    bAnselv_ = value;
    // Hiding the group leaves the folder's text in place, and GetDBInfo still returns it.
    gbRAW_->setVisible(!value);
}

QString TfmDB::GetDBConnectName(int port) {
    // The embedded engine takes the bare file name. A server needs the form
    // "srv/3050:/data/file.cdb", with the port passed in rather than read from the controls.
    if (rbtnLocal_->isChecked())
        return fnedDBFile_->text();
    return edServer_->text() + QLatin1Char('/') + QString::number(port) + QLatin1Char(':') +
           fnedDBFile_->text();
}

int TfmDB::GetFbPortFromCtrl() {
    if (rbtnPortOrvelle_->isChecked())
        return 30500;
    if (rbtnPortCustom_->isChecked()) {
        bool ok = false;
        int port = edPortCustom_->text().trimmed().toInt(&ok, 10);
        // An empty field falls back to 3050. The number used is written back, so the user sees it:
        // "03051" becomes "3051". The blocker keeps that correction from raising change signals.
        if (!ok)
            port = 3050;
        const QSignalBlocker blocker(edPortCustom_);
        edPortCustom_->setText(QString::number(port));
        return port;
    }
    return 3050;
}

void TfmDB::SetFbPortFromCtrl(int port) {
    // Cleared first, so a custom number from earlier does not linger beside one of the two fixed
    // ports.
    edPortCustom_->clear();
    if (port == 3050) {
        rbtnPortStandard_->setChecked(true);
    } else if (port == 30500) {
        rbtnPortOrvelle_->setChecked(true);
    } else {
        // Checking the button runs portClick when it was not checked before; the number is filled
        // in after that.
        rbtnPortCustom_->setChecked(true);
        edPortCustom_->setText(QString::number(port));
    }
}

bool TfmDB::IsAlias(const QString& file) const {
    // The whole text must be the alias, in any letter case. A path that merely contains the name
    // is an ordinary file.
    return file.toUpper() == kAlias;
}

bool TfmDB::serverIsLocalhost() const {
    return edServer_->text().toLower() == QLatin1String("localhost");
}

bool TfmDB::databaseIsRemote() const {
    // Remote needs both the other-computer button and a name other than localhost, since localhost
    // is this machine reached through its server.
    return rbtnOther_->isChecked() && !serverIsLocalhost();
}

// --- controls ------------------------------------------------------------------------------------------

void TfmDB::setUNCFieldFree() {
    // Lifts both kinds of lock on the workstation path: the disabling done in UpdateControls and
    // the read-only mark set by state 13.
    fnedUNCDBName_->setReadOnly(false);
    fnedUNCDBName_->setEnabled(true);
    fnedUNCDBName_->setButtonVisible(true);
    fnedUNCDBName_->setButtonHint(shellText(kBrowseHint));
}

// Brings fields and buttons into line with the chosen computer. Three cases differ: the embedded
// engine, this computer's server (localhost) and another computer. Only in the first two can the
// database file be browsed for, since a remote server's path means nothing in this computer's file
// dialog.
void TfmDB::UpdateControls(bool noFocus) {
    // Setting edServer_ below raises textChanged, which calls this method again; the flag ends
    // that inner call at once.
    if (updating_)
        return;
    updating_ = true;
    const bool fileIsPath = !IsAlias(fnedDBFile_->text());
    // On this computer the server and the workstation see the same path, so the workstation field
    // copies the file and is locked. bUNCFollowsFile_ remembers that the value was derived and not
    // entered.
    auto uncFollowsFile = [this] {
        setFileText(fnedUNCDBName_, fnedDBFile_->text());
        bUNCFollowsFile_ = true;
        fnedUNCDBName_->setEnabled(false);
        fnedUNCDBName_->setButtonVisible(false);
        fnedUNCDBName_->setButtonHint(QString());
    };
    auto localFileEdits = [this] {
        for (TShellFileEdit* e : {fnedDBFile_, fnedDBFile2_}) {
            e->setButtonVisible(true);
            e->setButtonHint(shellText(kBrowseHint));
        }
    };
    // The embedded engine has no port.
    gbPort_->setEnabled(!rbtnLocal_->isChecked());
    if (rbtnLocal_->isChecked()) {
        // The name is fixed and locked for the embedded engine, which also makes serverIsLocalhost
        // true for the code that tests it.
        edServer_->setText(QStringLiteral("localhost"));
        edServer_->setEnabled(false);
        localFileEdits();
        if (fileIsPath && pcDBName_->currentWidget() == tsNoAliasContainers_)
            uncFollowsFile();
        else
            setUNCFieldFree();
    } else if (rbtnOther_->isChecked()) {
        edServer_->setEnabled(true);
        if (serverIsLocalhost()) {
            localFileEdits();
            if (fileIsPath)
                uncFollowsFile();
            else
                setUNCFieldFree();
        } else {
            // The server's path cannot be picked on this computer, so it has to be typed and the
            // browse button goes.
            for (TShellFileEdit* e : {fnedDBFile_, fnedDBFile2_}) {
                e->setButtonVisible(false);
                e->setButtonHint(QString());
            }
            setUNCFieldFree();
            // The file as this computer's server saw it is not how this workstation reaches another
            // computer's database.
            if (bUNCFollowsFile_) {
                // Done once per change: with the flag cleared, a later call leaves alone a
                // workstation path entered since.
                bUNCFollowsFile_ = false;
                forgetLocalWorkstationPath(fnedDBFile_->text().trimmed());
            }
        }
        // Taking the focus makes sense when the choice was just clicked, not when the user is
        // leaving this very field; fieldExit passes true for that.
        if (isVisible() && !noFocus)
            edServer_->setFocus();
    }
    updating_ = false;
}

void TfmDB::rgServerClick() {
    UpdateControls(false);
}

void TfmDB::setFileText(TShellFileEdit* edit, const QString& text) {
    edit->setText(text);
    // setText raises the change handler only for a new text; the twin must follow in any case.
    fileTextChanged(edit, edit->text());
}

void TfmDB::fileTextChanged(TShellFileEdit* edit, const QString& text) {
    // A path copied with the desktop's "copy path" comes in quotation marks.
    QString value = text;
    // One mark is removed at each end, so a path pasted as "/data/x.cdb" in quotation marks
    // becomes the bare path. A text that is a single quotation mark becomes empty here and does
    // not reach the second removal.
    if (value.endsWith(QLatin1Char('"')))
        value.chop(1);
    if (value.startsWith(QLatin1Char('"')))
        value.remove(0, 1);
    // Stays null for the raw-data folder, which has no twin but still gets the quotation marks
    // removed.
    TShellFileEdit* twin = nullptr;
    if (edit == fnedDBFile_)
        twin = fnedDBFile2_;
    else if (edit == fnedDBFile2_)
        twin = fnedDBFile_;
    else if (edit == fnedUNCDBName_)
        twin = fnedUNCDBName2_;
    else if (edit == fnedUNCDBName2_)
        twin = fnedUNCDBName_;
    // The differences are tested first, so a field that already holds the cleaned value is not
    // written again while the user types in it.
    if (edit->text() != value)
        edit->setTextQuietly(value);
    if (twin && twin->text() != value)
        twin->setTextQuietly(value);
    // A workstation path that follows the database file (this computer's database) shows the file as it is
    // typed, and the raw-data folder beside it follows where it was the one beside the path before.
    if ((edit == fnedDBFile_ || edit == fnedDBFile2_) && bUNCFollowsFile_ && !fnedUNCDBName_->isEnabled() &&
        !IsAlias(value) && (rbtnLocal_->isChecked() || serverIsLocalhost()))
        followDatabaseFile(value);
}

void TfmDB::followDatabaseFile(const QString& file) {
    // Must be read before the field is overwritten: the old path decides whether the raw-data
    // folder was the default one beside it.
    const QString before = fnedUNCDBName_->text().trimmed();
    if (before == file)
        return;
    const QString raw = dredRawFilePath_->text().trimmed();
    setFileText(fnedUNCDBName_, file);
    // The raw-data folder moves along only if it equals the default for the previous path. A
    // folder chosen elsewhere stays, and so does the old one while the new file name is empty.
    // cleanPath makes "/a//b" and "/a/b" compare equal.
    if (!before.isEmpty() && !raw.isEmpty() && !file.trimmed().isEmpty() &&
        QDir::cleanPath(raw) == QDir::cleanPath(TExtDB::defaultRawFolder(before)))
        dredRawFilePath_->setTextQuietly(TExtDB::defaultRawFolder(file.trimmed()));
}

void TfmDB::localRemoteClick() {
    const QString file = fnedDBFile_->text().trimmed();
    if (rbtnLocal_->isChecked()) {
        // This computer's database, with its workstation path and raw-data folder, whatever the fields
        // held: a server's file (as an unknown start loads the practice's) opened by the embedded engine,
        // or the practice's raw-data folder receiving a local database's recordings, would mix two
        // databases.
        const QString local = localDatabaseFile();
        // The raw-data folder loaded with the settings may differ from the default, so it is
        // restored when the local file is the very one that was loaded. For another local file it
        // would belong to the wrong database, and the default is used.
        const bool loadedLocal =
            ibpProtocolInit_ == Local && QDir::cleanPath(local) == QDir::cleanPath(asDBFileInit_.trimmed());
        setFileText(fnedDBFile_, local);
        setFileText(fnedUNCDBName_, local);
        dredRawFilePath_->setTextQuietly(loadedLocal && !asRawFilePathInit_.trimmed().isEmpty()
                                             ? asRawFilePathInit_
                                             : TExtDB::defaultRawFolder(local));
        pathsServer_ = QStringLiteral("localhost");
    } else if (rbtnOther_->isChecked() && lastLocalRemote_ == rbtnLocal_) {
        // From this computer's database to another computer's: this computer's file and its raw-data
        // folder are not how this workstation reaches the other database.
        forgetLocalWorkstationPath(file);
    }
    // Noted after the branches above, because the second one needs the previous choice: coming
    // from the local button clears local paths, while a first choice of the other button does not.
    lastLocalRemote_ = rbtnLocal_->isChecked() ? rbtnLocal_ : rbtnOther_;
    UpdateControls(false);
    // Another computer means another database, so a passed or refused test no longer applies.
    ResetState(0);
}

QString TfmDB::localDatabaseFile() const {
    // Returns the local file the settings were loaded with, if there was one. A server's file or
    // the alias cannot name a file for the embedded engine, so those lead to the default file.
    const QString loaded = asDBFileInit_.trimmed();
    if (ibpProtocolInit_ == Local && !loaded.isEmpty() && !IsAlias(loaded))
        return loaded;
    return TExtDB::defaultDBFile();
}

void TfmDB::forgetOtherServersPaths() {
    const QString now = edServer_->text().trimmed().toLower();
    // With paths noted for "srv1" and the field now showing "srv2", the workstation path and the
    // raw-data folder are emptied; "SRV1" counts as the same server because both are compared in
    // lower case. Moves away from localhost are left to forgetLocalWorkstationPath.
    if (rbtnOther_->isChecked() && !serverIsLocalhost() && !pathsServer_.isEmpty() &&
        pathsServer_ != QLatin1String("localhost") && now != pathsServer_) {
        setFileText(fnedUNCDBName_, QString());
        dredRawFilePath_->setTextQuietly(QString());
    }
    // Updated even when nothing was cleared, so a second call for the same server does nothing.
    pathsServer_ = now;
}

void TfmDB::forgetLocalWorkstationPath(const QString& localFile) {
    // Clears the workstation path only if it is the given local file or the default local one. Any
    // other path was entered for another purpose and is kept, together with the raw-data folder.
    const QString unc = fnedUNCDBName_->text().trimmed();
    if (unc.isEmpty() || (QDir::cleanPath(unc) != QDir::cleanPath(localFile) &&
                          QDir::cleanPath(unc) != QDir::cleanPath(TExtDB::defaultDBFile())))
        return;
    // Compared against the default folder for `unc`, which was read before the field is emptied
    // below. A raw-data folder that is not that default stays.
    const QString raw = dredRawFilePath_->text().trimmed();
    if (!raw.isEmpty() && QDir::cleanPath(raw) == QDir::cleanPath(TExtDB::defaultRawFolder(unc)))
        dredRawFilePath_->setTextQuietly(QString());
    setFileText(fnedUNCDBName_, QString());
}

void TfmDB::fieldEdited(int kind) {
    // A workstation path or raw-data folder typed now is the server's shown now.
    if (kind != 0)
        pathsServer_ = edServer_->text().trimmed().toLower();
    // Without a green lamp there is no passed test to withdraw, so typing does not redraw the page
    // with every letter.
    if (!LED_->bStatus())
        return;
    // ShowState sees this flag in state 4 and asks CheckUNCDBName for no warning. The rollback
    // restores the previous value on every way out, an exception included.
    const QScopedValueRollback<bool> quiet(bQuietShow_, true);
    ResetState(kind);
}

void TfmDB::portClick(QRadioButton* button) {
    // The user chose a custom port and now has to type it, so the cursor goes there.
    if (button == rbtnPortCustom_)
        edPortCustom_->setFocus();
    UpdateControls(false);
    ResetState(0);
}

void TfmDB::fieldExit(QObject* field) {
    // The flag suppresses a single leave and clears itself, so the next one is handled again.
    if (bSkipExit_) {
        bSkipExit_ = false;
        return;
    }
    if (field == fnedDBFile_->lineEdit() || field == fnedDBFile2_->lineEdit()) {
        // For this computer's server the workstation path is the same file, so it is brought up to
        // date before the state is reset.
        if (serverIsLocalhost() && !IsAlias(fnedDBFile_->text()))
            setFileText(fnedUNCDBName_, fnedDBFile_->text());
        // For a change of the database file the raw-data folder is checked on the two container
        // pages and not on the others.
        QWidget* page = pcDBName_->currentWidget();
        if (page == tsAliasContainers_ || page == tsNoAliasContainers_)
            CheckRawFilePath(true);
        ResetState(0);
    } else if (field == fnedUNCDBName_->lineEdit() || field == fnedUNCDBName2_->lineEdit()) {
        CheckRawFilePath(true);
        ResetState(1);
    } else if (field == dredRawFilePath_->lineEdit()) {
        CheckRawFilePath(true);
        ResetState(2);
    } else if (field == edServer_) {
        // The text is compared with the one noted on entering the field, so just passing through
        // it keeps a passed test.
        if (edServer_->text().trimmed() == asServerOnEnter_)
            return;
        forgetOtherServersPaths();
        // Passing true keeps UpdateControls from pulling the focus back into the field being left.
        UpdateControls(true);
        ResetState(0);
    } else if (field == edPortCustom_) {
        UpdateControls(false);
        ResetState(0);
    }
}

bool TfmDB::eventFilter(QObject* watched, QEvent* event) {
    // Remembers the field with the focus for bbtnOKClick, which has to finish the work of a field
    // that was not left.
    if (event->type() == QEvent::FocusIn)
        fieldInUse_ = watched;
    if (event->type() == QEvent::FocusIn && watched == edServer_)
        asServerOnEnter_ = edServer_->text().trimmed();
    else if (event->type() == QEvent::FocusOut) {
        // Cleared for every reason of losing focus, even a window switch; the next FocusIn sets it
        // again.
        if (fieldInUse_ == watched)
            fieldInUse_ = nullptr;
        // Only moving between fields counts as leaving one; switching windows or closing does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            runHandled([this, watched] { fieldExit(watched); });
    }
    return QDialog::eventFilter(watched, event);
}

void TfmDB::sbtnDBAltClick() {
    // State 8 leads to the page that asks for a path, and ShowState replaces the alias in the file
    // field there.
    SetState(8);
}

void TfmDB::bbtnResetClick() {
    // The first false keeps the remembered values for another reset; the second puts the
    // workstation path back without checking it.
    SetDBInfo(ibpProtocolInit_, asServerInit_, asLocalNameInit_, asDBFileInit_, asUNCFileNameInit_,
              asRawFilePathInit_, false, false);
}

void TfmDB::bbtnOKClick() {
    // OK takes no focus: a field being typed in is never left, and what follows from leaving it (another
    // server's paths forgotten) is done here, so the values stored are those the fields show.
    forgetOtherServersPaths();
    // This is what fileTextChanged or fieldExit would do for a file field that is still in use:
    // the workstation path, and a default raw-data folder beside it, take over the file last
    // typed.
    if ((fieldInUse_ == fnedDBFile_->lineEdit() || fieldInUse_ == fnedDBFile2_->lineEdit()) &&
        serverIsLocalhost() && !IsAlias(fnedDBFile_->text()))
        followDatabaseFile(fnedDBFile_->text());
    // Settings the test has refused, or has not passed since they were changed, are kept only when the
    // user says so.
    if (bTestFehlgeschlagen_) {
        // The second button is preselected, so pressing Return does not keep settings that were
        // refused. Any answer other than yes leaves the window open.
        if (showMessage(
                QString::fromUtf8("Der Verbindungstest mit diesen Einstellungen ist fehlgeschlagen.\n"
                                  "Wollen Sie die Einstellungen trotzdem übernehmen? Sie werden dann beim "
                                  "nächsten Start verwendet."),
                QString::fromUtf8("Bestätigen"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
    } else if (!LED_->bStatus()) {
        if (showMessage(QString::fromUtf8("Diese Einstellungen sind nicht mit \u201EVerbindung testen\u201C "
                                          "geprüft (die Lampe ist nicht grün).\n"
                                          "Wollen Sie die Einstellungen trotzdem übernehmen?"),
                        QString::fromUtf8("Bestätigen"), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    done(QDialog::Accepted);
}

void TfmDB::bbtnAbbrechenClick() {
    done(QDialog::Rejected);
}

void TfmDB::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SetAliasDBPath(QString());
    // UpdateControls moves the focus only in a visible window, so for settings loaded beforehand
    // it is done here.
    if (rbtnOther_->isChecked())
        edServer_->setFocus();
}

void TfmDB::browseShortcut() {
    QWidget* page = pcDBName_->currentWidget();
    if (page == tsNoAliasContainers_ && serverIsLocalhost())
        fnedDBFile_->browse();
    else if (page == tsNoAliasSingleFile_ && serverIsLocalhost())
        fnedDBFile2_->browse();
    else if (page == tsAliasContainers_)
        fnedUNCDBName_->browse();
    else if (page == tsAliasSingleFile_)
        fnedUNCDBName2_->browse();
}

void TfmDB::keyPressEvent(QKeyEvent* event) {
    // While the window waits only "Abbrechen" takes input: a browse key would start a look or a dialog
    // inside the wait.
    if (bWaiting_ && event->modifiers() == Qt::AltModifier &&
        (event->key() == Qt::Key_D || event->key() == kRawBrowseKey)) {
        event->accept();
        return;
    }
    // Alt must be the sole modifier; with Shift or Ctrl added, the key goes to the base class.
    if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_D) {
        event->accept();
        browseShortcut();
        return;
    }
    if (event->modifiers() == Qt::AltModifier && event->key() == kRawBrowseKey) {
        event->accept();
        dredRawFilePath_->browse();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- state ---------------------------------------------------------------------------------------------

void TfmDB::processMessages() {
    // Lets the window repaint between steps, but also runs waiting input and timers. Code calling
    // this, directly or through ShowState, must expect handlers to have run, and values to have
    // changed, by the time it returns.
    QCoreApplication::processEvents();
}

void TfmDB::setLamp(bool ok) {
    LED_->SetbStatus(ok);
}

void TfmDB::setStatus(const QString& text) {
    statusPanel_->setText(text);
}

QString TfmDB::StatusText() const {
    return statusPanel_->text();
}

void TfmDB::SetState(int state) {
    // The usual way to change state: number first, then display, since ShowState reads
    // nDBWizState_.
    nDBWizState_ = state;
    ShowState();
}

void TfmDB::ShowState() {
    // Removes the lock a previous state 13 left on the workstation path; state 13 sets it again
    // below.
    setUNCFieldFree();
    // States 2 to 7 shown here belong to an alias, 8 to 16 to a file path. The lamp is green in 2,
    // 6, 10 and 15, and exactly there the hint below the raw-data folder is hidden. States 3, 7,
    // 11 and 16 are their neighbours in which that hint is still open.
    switch (nDBWizState_) {
    case 0:
        pcDBName_->setCurrentWidget(tsUnknown_);
        lbRAWVT_->show();
        setLamp(false);
        break;
    case 2:
        pcDBName_->setCurrentWidget(tsAliasSingleFile_);
        lbAliasSingleFile_->show();
        lbAliasVT_->hide();
        lbRAWVT_->hide();
        setLamp(true);
        break;
    case 3:
        pcDBName_->setCurrentWidget(tsAliasSingleFile_);
        lbAliasSingleFile_->show();
        lbRAWVT_->show();
        lbAliasVT_->hide();
        setLamp(false);
        break;
    case 4:
        pcDBName_->setCurrentWidget(tsAliasContainers_);
        lbACVT_->show();
        lbRAWVT_->show();
        setLamp(false);
        // Not while the user types: the warning comes with the next test or when the field is left.
        CheckUNCDBName(!bQuietShow_);
        break;
    case 6:
        pcDBName_->setCurrentWidget(tsAliasContainers_);
        lbACVT_->hide();
        lbRAWVT_->hide();
        setLamp(true);
        break;
    case 7:
        pcDBName_->setCurrentWidget(tsAliasContainers_);
        lbRAWVT_->show();
        lbACVT_->hide();
        setLamp(false);
        break;
    case 8:
        pcDBName_->setCurrentWidget(tsNoAliasSingleFile_);
        lbInfoVT_->show();
        lbRAWVT_->show();
        lbInfoSingleFile_->hide();
        setLamp(false);
        // This page asks for a path, so the alias gives way to the text lbDBName2_ holds.
        // setFileText carries it to fnedDBFile_ too, the field GetDBInfo reads.
        if (IsAlias(fnedDBFile2_->text()))
            setFileText(fnedDBFile2_, lbDBName2_->text());
        break;
    case 10:
        pcDBName_->setCurrentWidget(tsNoAliasSingleFile_);
        lbInfoSingleFile_->show();
        lbInfoVT_->hide();
        lbRAWVT_->hide();
        setLamp(true);
        break;
    case 11:
        pcDBName_->setCurrentWidget(tsNoAliasSingleFile_);
        lbInfoSingleFile_->show();
        lbRAWVT_->show();
        lbInfoVT_->hide();
        setLamp(false);
        break;
    case 12:
        pcDBName_->setCurrentWidget(tsNoAliasContainers_);
        lbNACVT_->show();
        lbRAWVT_->show();
        setLamp(false);
        break;
    case 13:
        pcDBName_->setCurrentWidget(tsNoAliasContainers_);
        lbRAWVT_->show();
        lbNACVT_->hide();
        setLamp(false);
        // The database file serves as the workstation path in this state, so it is copied and
        // cannot be edited or browsed for.
        setFileText(fnedUNCDBName_, fnedDBFile_->text());
        fnedUNCDBName_->setReadOnly(true);
        fnedUNCDBName_->setButtonVisible(false);
        break;
    case 15:
        pcDBName_->setCurrentWidget(tsNoAliasContainers_);
        lbNACVT_->hide();
        lbRAWVT_->hide();
        setLamp(true);
        break;
    case 16:
        pcDBName_->setCurrentWidget(tsNoAliasContainers_);
        lbRAWVT_->show();
        lbNACVT_->hide();
        setLamp(false);
        break;
    default: // 1, 5, 9, 14: passing states inside a test keep page and lamp
        break;
    }
    processMessages();
}

// Falls back to the untested state that fits what was changed, and forgets a refused test as well.
void TfmDB::ResetState(int kind) {
    // Guards against a reset while the raw-data path is being adjusted by the program rather than
    // by the user.
    if (bRawPathAdjusting_)
        return;
    bTestFehlgeschlagen_ = false;
    // A changed workstation path or raw-data folder leaves the database itself the same, so it is
    // still known to have several files.
    const bool pathOnly = kind == 1 || kind == 2;
    switch (nDBWizState_) {
    case 0:
    case 2:
    case 3:
        SetState(0);
        break;
    case 4:
    case 6:
    case 7:
        // From state 6, a new raw-data folder (kind 2) leads to 4 and keeps the container page; a
        // new server (kind 0) leads to 0, where nothing is known.
        SetState(pathOnly ? 4 : 0);
        break;
    case 8:
    case 10:
    case 11:
        SetState(8);
        break;
    case 12:
    case 15:
    case 16:
        // The same choice for a file path: from 15, kind 1 gives 12, and kind 0 gives 8, where the
        // number of files is open again.
        SetState(pathOnly ? 12 : 8);
        break;
    // These states keep their number, but a refused test has been forgotten for them too.
    default: // 1, 5, 9, 13, 14
        break;
    }
}

} // namespace orv
