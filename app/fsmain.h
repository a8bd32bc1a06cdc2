#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;

namespace orv {

class ExtDBWizardLink;
class NamedMutex;
class TDBMultiFile;
class TDatenbankAuswahl;
class TEVI;
class TExtDB;
class TSignalFilter;
class TSuperButton;

// The program's main window: it carries the database component, the version report, a signal filter
// (only for its version line), the database container component and the database selection, with a
// database button and an information button. Creating it guards the single instance and runs the
// command-line switches.
class TfmMain : public QWidget {
    Q_OBJECT
public:
    // arguments: the command line with the program first (QCoreApplication::arguments() when empty);
    // modulePath: the program file (the running program's when empty).
    explicit TfmMain(const QStringList& arguments = {}, const QString& modulePath = {},
                     QWidget* parent = nullptr);
    ~TfmMain() override;

    // Passes the output kind to the version report (0 screen, 1 file, 2 printer).
    virtual void EVIInfo(int kind);
    void EVIDatenSammeln(QObject* Sender, QStringList* slInfo);
    void bbtnDBClick();
    void btnInfoClick();
    // What the window and the information box say of the database: connected (and to which), or that
    // none is, and when it is unknown, what to do.
    QString DatabaseState() const;
    // Connects the database component once; the program does so after its window is shown, so a first
    // start creates the embedded default database at once. While the database is unknown (the machine's
    // settings do not name a usable database file: TExtDB::databaseUnknownBecause) it says so in a box
    // naming the file and the cause and what staff should do, and opens the database selection instead;
    // a confirmed choice is connected, a cancelled one leaves the program without a connection, which
    // the window says.
    void OpenDatabase();

    // False when the window is to stay hidden (second instance, "/DB").
    bool ShowMainForm() const { return showMainForm_; }
    bool OpenSelectionOnShow() const { return bDBFirstShow_; }
    bool EndAfterCreate() const { return bEndAfterCreate_; }
    const QString& ModuleVersion() const { return asModuleVersion_; }
    const QString& ModuleVersionDate() const { return asModuleVersionDate_; }

    TExtDB* ExtDB() const { return ExtDB_; }
    TEVI* EVI() const { return EVI_; }
    TSignalFilter* sfDummyExtDB() const { return sfDummyExtDB_; }
    TDBMultiFile* DBMultiFile() const { return DBMultiFile_.get(); }
    TDatenbankAuswahl* DatenbankAuswahl() const { return DatenbankAuswahl_; }

signals:
    // The program is to end: the main window was closed, or the posted close of a window that never
    // showed arrived.
    void programEnd();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(const QStringList& arguments);
    void postClose();
    // The database selection (GetDB) of the database button and the switches; true after OK.
    bool chooseDatabase();
    // Connects the database chosen in a running program at once, so the window says which one it works on.
    void connectChosenDatabase();
    // Tells, once a run, why the database is unknown; false when it is known.
    bool tellUnknownDatabase();
    void showDatabaseState();

    std::unique_ptr<NamedMutex> instanceMutex_;
    QString asModuleVersion_;
    QString asModuleVersionDate_;
    bool bDBFirstShow_ = false;
    bool bEndAfterCreate_ = false;
    bool showMainForm_ = true;
    bool unknownDatabaseTold_ = false;
    bool choosing_ = false;

    TExtDB* ExtDB_ = nullptr;
    std::unique_ptr<ExtDBWizardLink> extDBLink_;
    TEVI* EVI_ = nullptr;
    TSignalFilter* sfDummyExtDB_ = nullptr;
    std::unique_ptr<TDBMultiFile> DBMultiFile_;
    TDatenbankAuswahl* DatenbankAuswahl_ = nullptr;
    TSuperButton* bbtnDB_ = nullptr;
    TSuperButton* btnInfo_ = nullptr;
    QLabel* lbDatenbank_ = nullptr;
};

// Shows what the settings store reports (a damaged file set aside, settings that cannot be read or
// stored) in a box from the event loop, never from inside the store. Trouble with the machine's settings
// file that leaves the database unknown is the main window's to tell, once, with the database selection.
void installSettingsBoxes();

} // namespace orv
