#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace orv {

// The browse dialog of the wizard's path fields: a folder's subfolders (and, when a file is chosen, its
// files of the given patterns), read in a thread of their own. A share whose server does not answer holds
// only that thread: the window stays alive, the status line counts the seconds waited, "Abbrechen" closes
// the dialog at once, and a folder that gives no answer within the bound is left with a note while the
// dialog stays in the folder shown before. Nothing on the window's thread looks at the file system.
class TOrdnerAuswahl : public QDialog {
    Q_OBJECT
public:
    enum Mode { Folder, File };
    struct Entry {
        QString name;
        bool folder = false;
    };
    // The entries of a folder, read off the window (empty: the folder could not be read). Tests replace
    // it (a share that does not answer); empty: the real reading again.
    using Reader =
        std::function<std::optional<QList<Entry>>(const QString& folder, const QStringList& patterns)>;
    static void setReaderForTesting(Reader reader);
    // Readings the dialog gave up on that still wait for their folder.
    static int readingsStillWaiting();

    // `patterns` are the file names shown in file mode ("*.cdb"); `seconds` bounds each reading.
    TOrdnerAuswahl(QWidget* parent, const QString& title, Mode mode, const QStringList& patterns,
                   int seconds);
    ~TOrdnerAuswahl() override;

    // Reads `folder` and shows it once read (see above). While a reading waits another is not started.
    void showFolder(const QString& folder);
    // The folder shown (or, before the first reading answered, the one the dialog starts in).
    QString folder() const { return folder_; }
    // The chosen path after "OK": the folder shown (or the subfolder selected) in folder mode, the file
    // selected in file mode.
    QString chosen() const { return chosen_; }
    bool waiting() const { return reading_ != nullptr; }
    QString statusText() const;

private:
    struct Reading;
    void tick();
    void readingAnswered(const QString& folder, const std::optional<QList<Entry>>& entries);
    void enterSelected(QListWidgetItem* item);
    void upClicked();
    void okClicked();
    void updateButtons();

    Mode mode_;
    QStringList patterns_;
    int seconds_;
    QString folder_;
    QString chosen_;
    std::shared_ptr<Reading> reading_;
    QString readingFolder_;
    QElapsedTimer readingClock_;
    QTimer ticker_;
    QLabel* lbOrdner_ = nullptr;
    QListWidget* lstEintraege_ = nullptr;
    QLabel* lbStatus_ = nullptr;
    QPushButton* btnHoeher_ = nullptr;
    QPushButton* btnOK_ = nullptr;
    QPushButton* btnAbbrechen_ = nullptr;
};

// The patterns of the first entry of a file dialog filter ("Zelkova-Dateien (*.cdb);;Alle Dateien (*)"
// gives "*.cdb"); "*" where it names none.
QStringList patternsOfFilter(const QString& filter);

} // namespace orv
