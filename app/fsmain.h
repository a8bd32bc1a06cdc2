#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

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
    // Connects the database component once; the program does so after its window is shown, so a first
    // start creates the embedded default database at once.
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

    std::unique_ptr<NamedMutex> instanceMutex_;
    QString asModuleVersion_;
    QString asModuleVersionDate_;
    bool bDBFirstShow_ = false;
    bool bEndAfterCreate_ = false;
    bool showMainForm_ = true;

    TExtDB* ExtDB_ = nullptr;
    std::unique_ptr<ExtDBWizardLink> extDBLink_;
    TEVI* EVI_ = nullptr;
    TSignalFilter* sfDummyExtDB_ = nullptr;
    std::unique_ptr<TDBMultiFile> DBMultiFile_;
    TDatenbankAuswahl* DatenbankAuswahl_ = nullptr;
    TSuperButton* bbtnDB_ = nullptr;
    TSuperButton* btnInfo_ = nullptr;
};

} // namespace orv
