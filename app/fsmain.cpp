#include "app/fsmain.h"

#include "app/DatenbankAuswahl.h"
#include "app/EVIKomp.h"
#include "app/ExtDBWizardLink.h"
#include "app/fsabout.h"
#include "app/JpegImage.h"
#include "app/ShellStyle.h"
#include "controls/SuperButtonKomp.h"
#include "db/DBMultifile.h"
#include "ecg/SignalFilter.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "platform/VersionBlock.h"
#include "storage/extdbKomplett.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>

namespace orv {

namespace {

constexpr int kHintCaption = 17602;
constexpr int kOtherInstance = 17630;
// "Hinweis" of the framework, the caption of the settings boxes.
constexpr int kSettingsCaption = 15102;

// The platform's button-face colour, as the window definition stores it.
constexpr TDBColor kBtnFace = 0x8000000F;

} // namespace

TfmMain::TfmMain(const QStringList& arguments, const QString& modulePath, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Zelkova"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    styleShellForm(this);
    setFixedSize(593, 450);
    centerOnScreen(this);
    const QImage icon = loadJpegResource(QStringLiteral(":/images/program-icon.jpg"));
    if (!icon.isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(icon)));

    // The components, created and given their stored settings before the creation event runs.
    DBMultiFile_ = std::make_unique<TDBMultiFile>();
    DBMultiFile_->nDBContainer = 1;
    DBMultiFile_->Loaded();

    ExtDB_ = new TExtDBKomplett(this);
    ExtDB_->setObjectName(QStringLiteral("ExtDB"));
    ExtDB_->BeginLoading();
    ExtDB_->asTxtSprache = QStringLiteral("D");
    ExtDB_->SetnMaxMemoryStreamSize(524288);
    ExtDB_->SetnCompLevel(3);
    ExtDB_->SetnDBDriveFreeDiscSpaceMB(-1);
    ExtDB_->SetbNetzwerkFaehig(true);
    ExtDB_->bMiniMerge = true;
    ExtDB_->colPatVerw = kBtnFace;
    ExtDB_->colUAusw = kBtnFace;
    ExtDB_->colTrAusw = kBtnFace;
    ExtDB_->asSoftwareName = QStringLiteral("Zelkova");
    ExtDB_->nMajorVersion = 2;
    ExtDB_->nMinorVersion = 0;
    ExtDB_->nBuild = 4;
    ExtDB_->bShowConnectProgress = true;
    ExtDB_->bCheckAndCreateFiles = true;
    ExtDB_->dbmfExtDB = DBMultiFile_.get();
    // The container owner's login is the one the window stores for its database component.
    DBMultiFile_->asUser = ExtDB_->asUserName;
    DBMultiFile_->asPassword = ExtDB_->asPassWord;
    ExtDB_->Loaded();
    extDBLink_ = std::make_unique<ExtDBWizardLink>(*ExtDB_);

    EVI_ = new TEVI(this, modulePath);
    EVI_->setObjectName(QStringLiteral("EVI"));
    EVI_->OnDatenSammeln = [this](QObject* Sender, QStringList* slInfo) { EVIDatenSammeln(Sender, slInfo); };

    sfDummyExtDB_ = new TSignalFilter(this);
    sfDummyExtDB_->setObjectName(QStringLiteral("sfDummyExtDB"));
    sfDummyExtDB_->SetftypFiltertyp(FT_NOTCH);
    sfDummyExtDB_->SetfGrenzfrequenz(50.0F);
    sfDummyExtDB_->SetfAbtastrate(600.0F);
    sfDummyExtDB_->SetnNumKanaele(12);
    sfDummyExtDB_->SetfEpsilon(0.45F);
    sfDummyExtDB_->bAktiv = true;

    DatenbankAuswahl_ = new TDatenbankAuswahl(this);
    DatenbankAuswahl_->setObjectName(QStringLiteral("DatenbankAuswahl"));
    DatenbankAuswahl_->SetedbDatenbank(extDBLink_.get());
    // Once more when the window has finished loading.
    DatenbankAuswahl_->SaveRegDB();

    bbtnDB_ = makeShellButton(this, QStringLiteral("bbtnDB"), QStringLiteral("&Datenbank ..."),
                              QRect(400, 8, 185, 25), [this] { bbtnDBClick(); });
    btnInfo_ = makeShellButton(this, QStringLiteral("btnInfo"), QStringLiteral("&Info..."),
                               QRect(400, 216, 185, 25), [this] { btnInfoClick(); });
    // Whether the program works on a database: staff must never take a window without one for a working
    // one.
    lbDatenbank_ = new QLabel(this);
    lbDatenbank_->setObjectName(QStringLiteral("lbDatenbank"));
    lbDatenbank_->setGeometry(8, 8, 384, 96);
    lbDatenbank_->setWordWrap(true);
    lbDatenbank_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette white = lbDatenbank_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lbDatenbank_->setPalette(white);
    showDatabaseState();

    // An exception of a switch ends the creation event; the window is created and shown all the same.
    runHandled(
        [this, &arguments] { FormCreate(arguments.isEmpty() ? QCoreApplication::arguments() : arguments); });
}

TfmMain::~TfmMain() {
    // The database component goes before the container component it refers to.
    delete ExtDB_;
    ExtDB_ = nullptr;
}

void TfmMain::FormCreate(const QStringList& arguments) {
    // 1. One instance per program file name.
    const QString programName = QFileInfo(EVI_->ProgramFolder() + EVI_->ProgramFile()).fileName();
    try {
        instanceMutex_ = std::make_unique<NamedMutex>(programName, true);
    } catch (const std::exception&) {
        // Without a mutex the program runs unguarded.
        instanceMutex_.reset();
    }
    if (instanceMutex_ && instanceMutex_->alreadyExisted()) {
        showMessage(LoadStr(kOtherInstance), LoadStr(kHintCaption), MB_OK | MB_ICONINFORMATION);
        instanceMutex_.reset();
        setVisible(false);
        showMainForm_ = false;
        postClose();
    }

    // 2. The module version.
    asModuleVersion_ = hostModuleVersion();
    asModuleVersionDate_ = hostModuleVersionDate();
    EVI_->asModuleVersion = asModuleVersion_;
    EVI_->asModuleVersionDate = asModuleVersionDate_;

    // 3. The switches, exactly as written, in order.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& parameter = arguments[i];
        if (parameter == QLatin1String("/EVIS")) {
            EVIInfo(eviScreen);
        } else if (parameter == QLatin1String("/EVIF")) {
            EVIInfo(eviFile);
        } else if (parameter == QLatin1String("/EVIP")) {
            EVIInfo(eviPrinter);
        } else if (parameter == QLatin1String("/DB")) {
            tellUnknownDatabase();
            chooseDatabase();
            bEndAfterCreate_ = true;
        } else if (parameter == QLatin1String("/DBFS")) {
            bDBFirstShow_ = true;
            bEndAfterCreate_ = false;
        }
    }

    // 4.
    if (bEndAfterCreate_) {
        setVisible(false);
        showMainForm_ = false;
        postClose();
    }
}

void TfmMain::postClose() {
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TfmMain::EVIInfo(int kind) {
    EVI_->Info(kind);
}

void TfmMain::EVIDatenSammeln(QObject*, QStringList* slInfo) {
    ExtDB_->EVI(slInfo, 1);
    sfDummyExtDB_->EVI(slInfo, 1);
}

void TfmMain::bbtnDBClick() {
    if (chooseDatabase())
        connectChosenDatabase();
}

bool TfmMain::chooseDatabase() {
    choosing_ = true;
    const auto done = qScopeGuard([this] {
        choosing_ = false;
        showDatabaseState();
    });
    return DatenbankAuswahl_->GetDB();
}

void TfmMain::connectChosenDatabase() {
    if (!ExtDB_->unknownDatabase().isEmpty())
        return;
    const auto shown = qScopeGuard([this] { showDatabaseState(); });
    ExtDB_->SetbAktiv(true);
    debugOutput((ExtDB_->bAktiv ? QStringLiteral("Datenbank geöffnet: ")
                                : QStringLiteral("Datenbank nicht geöffnet: ")) +
                ExtDB_->GetasDBName());
}

QString TfmMain::DatabaseState() const {
    if (ExtDB_->bAktiv)
        return QStringLiteral("Verbunden mit der Datenbank\n%1").arg(ExtDB_->GetasDBName());
    if (!ExtDB_->unknownDatabase().isEmpty())
        return QStringLiteral("Keine Datenbank verbunden: Die Datenbankverbindung ist unbekannt.");
    return QStringLiteral("Keine Datenbank verbunden.");
}

void TfmMain::showDatabaseState() {
    QString text = DatabaseState();
    if (!ExtDB_->bAktiv && !ExtDB_->unknownDatabase().isEmpty())
        text += QStringLiteral("\nBitte informieren Sie die Person, die die Computer Ihrer Praxis betreut, "
                               "oder wählen Sie die Datenbank unter \u201EDatenbank ...\u201C.");
    setWrappedText(lbDatenbank_, text);
}

bool TfmMain::tellUnknownDatabase() {
    const QString cause = ExtDB_->unknownDatabase();
    if (cause.isEmpty())
        return false;
    if (!unknownDatabaseTold_) {
        unknownDatabaseTold_ = true;
        QString text = TExtDB::unknownDatabaseMessage(cause);
        if (Registry::isKeptInMemory(RegRoot::LocalMachine))
            text += QStringLiteral(" Änderungen an den Einstellungen werden nicht gespeichert und gehen beim "
                                   "Beenden verloren.");
        // The debug output says what the box says, not what the settings store alone would.
        debugOutput(text);
        showMessage(text, LoadStr(kSettingsCaption), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    }
    return true;
}

void TfmMain::btnInfoClick() {
    auto box = std::make_unique<TfmFSInfo>(this);
    box->SetDatabaseState(DatabaseState());
    box->exec();
}

void TfmMain::OpenDatabase() {
    // Settings that could not be taken as stored never lead to a database of their own: staff choose.
    const auto shown = qScopeGuard([this] { showDatabaseState(); });
    if (tellUnknownDatabase()) {
        if (choosing_)
            return; // the selection open now ("/DBFS") is the choice
        chooseDatabase();
        if (!ExtDB_->unknownDatabase().isEmpty())
            return;
    }
    ExtDB_->SetbAktiv(true);
    // Which database this start works on, for whoever looks after the computer.
    debugOutput((ExtDB_->bAktiv ? QStringLiteral("Datenbank geöffnet: ")
                                : QStringLiteral("Datenbank nicht geöffnet: ")) +
                ExtDB_->GetasDBName());
}

void TfmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (bDBFirstShow_ && !event->spontaneous())
        QTimer::singleShot(0, this, [this] {
            runHandled([this] {
                tellUnknownDatabase();
                if (chooseDatabase())
                    connectChosenDatabase();
            });
        });
}

void TfmMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit programEnd();
}

void installSettingsBoxes() {
    Registry::setDamageHandler([](const QString& text) {
        // Trouble with the machine's settings may leave the database unknown; the program then does not
        // work "with the defaults" the store's text says, so only the cause goes to the debug output here,
        // and the main window tells the rest.
        const Registry::ReadTrouble machine = Registry::readTrouble(RegRoot::LocalMachine);
        const bool machineTrouble = text == machine.told;
        debugOutput(machineTrouble ? machine.cause : text);
        QTimer::singleShot(0, qApp, [text, machineTrouble] {
            if (machineTrouble) {
                if (!TExtDB::databaseUnknownBecause().isEmpty())
                    return;
                debugOutput(text);
            }
            showMessage(text, LoadStr(kSettingsCaption), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
        });
    });
}

} // namespace orv
