#pragma once

#include "db/DBEnums.h"
#include "fb/Attachment.h"
#include "fb/Transaction.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QStatusBar;

namespace orv {

class TFindComputerAnimation;
class TFlatLED;
class TShellFileEdit;
class TSuperButton;
class WizardDatabase;

// The connection wizard: where the clinical database lies (this computer's database file, opened by the
// embedded engine, or a server reached over TCP with its port), the database file as the server sees
// it, the same file as this workstation sees it, and the folder of the long-term ECG raw data. The
// connection test walks 17 states that choose the page of questions and light the lamp when every
// check passed. The window stores nothing; the database selection loads it and reads the answers.
class TfmDB : public QDialog {
    Q_OBJECT
public:
    explicit TfmDB(QWidget* parent = nullptr);
    ~TfmDB() override;

    // Loading and reading back.
    virtual void SetDBInfo(TProtocol ibpProtocol, const QString& asServer, const QString& asLocalName,
                           const QString& asDBFile, const QString& asUNCFileName,
                           const QString& asRawFilePath, bool bRemember, bool bCheckUNC);
    virtual void GetDBInfo(TProtocol& ibpProtocol, QString& asServer, QString& asLocalName, QString& asDBFile,
                           QString& asUNCFileName, QString& asRawFilePath);
    virtual void SetbAnselv(bool value);
    // The wizard's connection name: the file alone for this computer's database, otherwise
    // server "/" port ":" file (the port always written).
    virtual QString GetDBConnectName(int port);
    virtual void UpdateControls(bool noFocus);
    // Raw-data folder consistency: 1 consistent, 0 inconsistent or not checked, -1 just set to the
    // database folder's "RAW", -2 no folder given.
    virtual int CheckRawFilePath(bool warn);

    // The component the container check borrows.
    WizardDatabase* edbExtDB = nullptr;

    // The connection test and its checks.
    void bbtnTestconnectClick();
    // 1 connected; -2 an I/O error with the alias (the server does not know it); -3 an I/O error with a
    // path; -4 any other error; -5 the wait ended by "Abbrechen" (nothing told, nothing taken).
    int CheckDBConnection();
    QString GetAliasDBPath();
    void SetAliasDBPath(const QString& path);
    bool CheckSingleFile();
    int GetDBSingleContainer();
    // Whether the workstation's path names the server's database; the look at the file runs off the
    // window's thread (a share that does not answer), as the server's questions do.
    bool CheckWSPath();
    bool CheckUNCDBName(bool warn);
    // The file names the database the server opened: its header page (when this login may read it) against
    // the server's monitoring table, and its last change against a write of the server into its database
    // (a copy or another database does not change). Otherwise a box says which file the server holds.
    bool CheckSameDatabase(const QString& file);
    // Whether the raw-data folder is there, of the right kind and marked for the database the test
    // reached (its identity asked of the engine); looked at off the window's thread.
    bool CheckRAW();
    bool TestAliasConnect();

    // What the wizard learns of a path on this computer: it may lie on a share that does not answer, so it
    // is looked at off the window's thread. `mountTable` is the system's mount table, read beforehand.
    struct PathLook {
        bool isFile = false;
        bool isDir = false;
        bool networkPath = false;
        // The database identities the folder's marker names (a folder only; none without a marker).
        QStringList marked;
    };
    using PathLooker = std::function<PathLook(const QString& path, const QString& mountTable)>;
    // What the test's first connection read for the test's later questions, for the database `name`; a
    // read that failed stays empty and is asked by its own question.
    struct TestAnswers {
        QString name;
        std::optional<QString> serverPath;
        std::optional<QString> identity;
    };
    // Replaces the look at a path (tests: a share that does not answer); empty: the real look again.
    static void SetPathLookForTesting(PathLooker looker);

    // Every question of the test to the server (and the look at the server's file through a share) runs
    // off the window's thread: see askOffTheWindow. How long the window waits for one question before it
    // gives up with a box, in seconds (30; the connect waits at least its own timeout and 5 s more).
    void setnAnswerWaitSeconds(int seconds);
    // Questions the window gave up on ("Abbrechen", or no answer in time) that still wait for their
    // server; each ends on its own by its attachment's bounds.
    static int questionsStillAsking();
    // The last test was ended by "Abbrechen" (or Esc, or closing the window) while it waited: nothing of it
    // was taken.
    bool bTestCancelled() const { return bTestCancelled_; }
    int GetDBFileCount();

    // Ports: 3050, 30500 or the custom field's number.
    int GetFbPortFromCtrl();
    void SetFbPortFromCtrl(int port);
    // The port of the service "ds_fb" in a services file; -1 when none (or the file is unreadable, which
    // is reported).
    static int GetServicePort(const QString& servicesFile);
    // The system's services file; tests name another.
    static QString ServicesFileName();
    static void SetServicesFileName(const QString& path);
    // Parses a server text: the bare name and the port its "/" part gives (3050 without one).
    static int ParsePort(const QString& asServer, QString* bareName);

    // State of the wizard and its display.
    int nDBWizState() const { return nDBWizState_; }
    void SetState(int state);
    void ResetState(int kind);
    int nFbPort() const { return nFbPort_; }
    bool bSkipExit() const { return bSkipExit_; }
    bool bAnselv() const { return bAnselv_; }
    QString StatusText() const;
    bool IsAlias(const QString& file) const;

    // Handlers the controls raise.
    void sbtnDBAltClick();
    void bbtnResetClick();
    void bbtnOKClick();
    void bbtnAbbrechenClick();
    void rgServerClick();

    // The wizard's own login and connection.
    fb::Attachment& ibdbZelkova() { return ibdbZelkova_; }
    // The password of the wizard's test login "TALVOR": the setting "WizardPassword" of
    // "\SOFTWARE\Orvelle\ExtDB", or the built-in default; never written back.
    static QString WizardPassword();

    // Ends the dialog; rejecting it while a test runs ends the test as well.
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Waited { Answered, Cancelled, NoAnswer };
    // A question to the server owning all it touches (made in the window's thread, run in its own); it may
    // look at `givenUp` to stop early once the window no longer waits, and throws on failure.
    using ServerQuestion = std::function<void(const std::atomic<bool>& givenUp)>;
    // Runs `question` off the window's thread with the window alive: busy cursor, `status` with the seconds
    // waited, only "Abbrechen" taking input, the wait bounded by `seconds` on the clock. The question's
    // failure, when it answered, goes to `failure`.
    Waited askOffTheWindow(const QString& status, int seconds, ServerQuestion question,
                           std::exception_ptr* failure);
    // The box of a question given up after `seconds` without an answer.
    void noAnswerBox(int seconds);
    // Asks `question` off the window within the window's bound; true when it answered without failure.
    // Given up by "Abbrechen" it says nothing; without an answer in time the box says so; a failure is
    // passed to `tellFailure` (its text, empty when nothing is known of it).
    bool askServer(const QString& status, int seconds, ServerQuestion question,
                   const std::function<void(const QString&)>& tellFailure);
    // Looks at `paths` off the window (see askOffTheWindow); false when given up: by "Abbrechen" without a
    // word, without an answer in time with a box. Either way the test ends there, nothing of it taken.
    bool lookOffTheWindow(const QStringList& paths, QList<PathLook>* looks);
    // The folder a browse dialog starts in: `folder` once looked at off the window (see askOffTheWindow)
    // and found, else this computer's data folder, with a note where the look had no answer in time;
    // none where the look was given up.
    std::optional<QString> browseStartFolder(const QString& folder);
    // CheckRAW within the test: the folder is looked at first, and only a look that answered moves the
    // state to `checking`, then to `passed` or `failed`. False when the look was given up.
    bool checkRawInState(int checking, int passed, int failed);
    // The identity of the database the test reached and the looks at the raw-data folders, both off the
    // window; false when given up (the test ends there).
    bool lookAtRawFolders(QList<PathLook>* looks, QString* identity);
    bool checkRawWith(const QList<PathLook>& looks, const QString& identity);
    // Whether use will take `folder` as the database's raw-data folder: its marker names `identity`, or it
    // is the folder beside this computer's database file, which the program marks itself at first use.
    bool rawFolderMarkedForTheDatabase(const QString& folder, const PathLook& look,
                                       const QString& identity) const;
    bool uncKindFits(bool networkPath, bool warn);
    int rawFilePathFits(bool warn, const std::function<bool(const QString&)>& networkPath);
    void buildControls();
    QWidget* buildPage(const QString& name, const QString& caption);
    void ShowState();
    void setStatus(const QString& text);
    void setLamp(bool ok);
    bool serverIsLocalhost() const;
    bool databaseIsRemote() const;
    void setFileText(TShellFileEdit* edit, const QString& text);
    void fileTextChanged(TShellFileEdit* edit, const QString& text);
    void fieldExit(QObject* field);
    void localRemoteClick();
    // The user changed a field (kind as for ResetState): a green lamp falls back at once.
    void fieldEdited(int kind);
    // Empties the workstation's path where it is this computer's file, and the raw-data folder beside it.
    void forgetLocalWorkstationPath(const QString& localFile);
    // This computer's database: the one loaded when it was this computer's embedded database, else the
    // default database.
    QString localDatabaseFile() const;
    // Another server than the one the workstation's path and the raw-data folder were given for: they are
    // that server's, and are emptied.
    void forgetOtherServersPaths();
    // The workstation's path follows the database file of this computer's database or server, and the
    // raw-data folder follows where it was the one beside the path before.
    void followDatabaseFile(const QString& file);
    void portClick(QRadioButton* button);
    void setUNCFieldFree();
    void browseShortcut();
    void processMessages();

    int nFbPort_ = 3050;
    int nDBWizState_ = 0;
    TProtocol ibpProtocolInit_ = Local;
    QString asServerInit_;
    QString asLocalNameInit_;
    QString asDBFileInit_;
    QString asUNCFileNameInit_;
    QString asRawFilePathInit_;
    bool bRawPathAdjusting_ = false;
    bool bSkipExit_ = false;
    // The last connection test did not pass and nothing was changed since.
    bool bTestFehlgeschlagen_ = false;
    // A connection test is running: its checks let the window process pending events, and a press of
    // "Verbindung testen" then must not start a second test inside it.
    bool bTestLaeuft_ = false;
    // A test waits for a question off the window's thread; "Abbrechen" meanwhile ends the test, and what
    // the question brings afterwards is not taken.
    bool bWaiting_ = false;
    bool bTestCancelled_ = false;
    // A look at a path of the test was given up: the test ends there, as after "Abbrechen".
    bool bTestEnded_ = false;
    // The answers of the running test's connect (see CheckDBConnection); none outside a test.
    std::optional<TestAnswers> testAnswers_;
    int nAnswerWaitSeconds_ = 30;
    QString asServerOnEnter_;
    bool bAnselv_ = false;
    bool updating_ = false;
    // The page of a state is shown without its warnings (while the user types).
    bool bQuietShow_ = false;
    // The local/remote button checked last, to tell a change of the choice.
    QRadioButton* lastLocalRemote_ = nullptr;
    // The workstation's path was filled from the database file (this computer's server or database).
    bool bUNCFollowsFile_ = false;
    // The field the user is in (entered and not left), null when none.
    QObject* fieldInUse_ = nullptr;
    // The server (lower case) the workstation's path and the raw-data folder shown belong to.
    QString pathsServer_;

    fb::Attachment ibdbZelkova_;
    fb::Transaction ibtaZelkova_;

    QGroupBox* GroupBox1_ = nullptr;
    QLineEdit* edLokal_ = nullptr;
    QGroupBox* GroupBox2_ = nullptr;
    QRadioButton* rbtnLocal_ = nullptr;
    QRadioButton* rbtnOther_ = nullptr;
    QLineEdit* edServer_ = nullptr;
    QGroupBox* gbPort_ = nullptr;
    QRadioButton* rbtnPortStandard_ = nullptr;
    QRadioButton* rbtnPortOrvelle_ = nullptr;
    QRadioButton* rbtnPortCustom_ = nullptr;
    QLineEdit* edPortCustom_ = nullptr;
    QStackedWidget* pcDBName_ = nullptr;
    QWidget* tsUnknown_ = nullptr;
    QWidget* tsAliasSingleFile_ = nullptr;
    QWidget* tsAliasContainers_ = nullptr;
    QWidget* tsNoAliasSingleFile_ = nullptr;
    QWidget* tsNoAliasContainers_ = nullptr;
    QLabel* lbAliasVT_ = nullptr;
    QLabel* lbAliasSingleFile_ = nullptr;
    QLabel* lbDBName_ = nullptr;
    QLabel* lbDBName2_ = nullptr;
    QLabel* lbDBName3_ = nullptr;
    QLabel* lbACVT_ = nullptr;
    QLabel* lbInfoSingleFile_ = nullptr;
    QLabel* lbInfoVT_ = nullptr;
    QLabel* lbNACVT_ = nullptr;
    TShellFileEdit* fnedDBFile_ = nullptr;
    TShellFileEdit* fnedDBFile2_ = nullptr;
    TShellFileEdit* fnedUNCDBName_ = nullptr;
    TShellFileEdit* fnedUNCDBName2_ = nullptr;
    QGroupBox* gbRAW_ = nullptr;
    TShellFileEdit* dredRawFilePath_ = nullptr;
    QLabel* lbRAWVT_ = nullptr;
    TFlatLED* LED_ = nullptr;
    TFindComputerAnimation* Animate_ = nullptr;
    TSuperButton* bbtnTestconnect_ = nullptr;
    TSuperButton* bbtnReset_ = nullptr;
    TSuperButton* bbtnOK_ = nullptr;
    TSuperButton* bbtnAbbrechen_ = nullptr;
    QStatusBar* StatusBar_ = nullptr;
    QLabel* statusPanel_ = nullptr;
};

} // namespace orv
