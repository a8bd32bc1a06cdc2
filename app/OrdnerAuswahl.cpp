/*
 * Lets the user walk through folders and pick one, or a file, without touching the disk on the
 * window's thread. showFolder starts a detached thread and shares a Reading with it; the thread
 * stores its outcome there, and tick polls for it until it is done or the time is up.
 * readingAnswered then fills the list, and the click handlers either start the next reading or set
 * the chosen path and accept. A non-null reading_ is the busy state: it keeps a second reading
 * from starting and disables the list, OK and the way up.
 */
#include "app/OrdnerAuswahl.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>
#include <thread>

namespace orv {

namespace {

std::mutex readerMutex;
TOrdnerAuswahl::Reader readerForTesting;
// Counts reading threads from their start until their outcome is stored, the one currently waited
// for included. It is static because a thread can outlive the dialog that started it.
std::atomic<int> readingsWaiting{0};

// Every look here may wait for a share: it runs only in a reading's own thread.
std::optional<QList<TOrdnerAuswahl::Entry>> readFolder(const QString& folder, const QStringList& patterns) {
    const QDir dir(folder);
    // No value means the folder is not there; an existing folder without entries gives an empty
    // list instead, which the dialog shows as an empty folder.
    if (!dir.exists())
        return std::nullopt;
    QList<TOrdnerAuswahl::Entry> entries;
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        entries.append({info.fileName(), true});
    // QDir takes an empty pattern list as "no filter" and would return every file, so folder mode,
    // which has no patterns, must skip this step.
    if (!patterns.isEmpty()) {
        for (const QFileInfo& info : dir.entryInfoList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase))
            entries.append({info.fileName(), false});
    }
    return entries;
}

QString shown(const QString& path) {
    return QStringLiteral("\u201E%1\u201C").arg(path);
}

// The path below `folder` by its name alone (nothing is looked at).
QString below(const QString& folder, const QString& name) {
    // Cleaning removes the doubled slash at the root: "/" and "etc" give "//etc" and then "/etc".
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

constexpr int kPathRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

} // namespace

// The mailbox between one reading's thread and the dialog. Both hold it by shared_ptr, so
// whichever lets go last frees it; done and entries are touched only under the mutex.
struct TOrdnerAuswahl::Reading {
    std::mutex mutex;
    bool done = false;
    std::optional<QList<Entry>> entries;
};

void TOrdnerAuswahl::setReaderForTesting(Reader reader) {
    const std::lock_guard lock(readerMutex);
    readerForTesting = std::move(reader);
}

int TOrdnerAuswahl::readingsStillWaiting() {
    return readingsWaiting.load();
}

QStringList patternsOfFilter(const QString& filter) {
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    // The last pair of brackets counts, so brackets in the description do no harm: "Daten (alt)
    // (*.cdb *.xml)" gives "*.cdb" and "*.xml". Without brackets, or with "()", the result is "*".
    const int open = first.lastIndexOf(QLatin1Char('('));
    const int close = first.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open + 1)
        return {QStringLiteral("*")};
    return first.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A bound below one second is raised to 1. Patterns are kept in file mode only, which is what
// keeps files out of the list in folder mode.
TOrdnerAuswahl::TOrdnerAuswahl(QWidget* parent, const QString& title, Mode mode, const QStringList& patterns,
                               int seconds)
    : QDialog(parent), mode_(mode), patterns_(mode == File ? patterns : QStringList()),
      seconds_(std::max(1, seconds)) {
    setObjectName(QStringLiteral("OrdnerAuswahl"));
    setWindowTitle(!title.isEmpty() ? title
                   : mode == Folder ? QStringLiteral("Ordner wählen")
                                    : QStringLiteral("Datei wählen"));
    auto* layout = new QVBoxLayout(this);
    lbOrdner_ = new QLabel(this);
    lbOrdner_->setObjectName(QStringLiteral("lbOrdner"));
    lbOrdner_->setWordWrap(true);
    layout->addWidget(lbOrdner_);
    lstEintraege_ = new QListWidget(this);
    lstEintraege_->setObjectName(QStringLiteral("lstEintraege"));
    layout->addWidget(lstEintraege_, 1);
    lbStatus_ = new QLabel(this);
    lbStatus_->setObjectName(QStringLiteral("lbStatus"));
    lbStatus_->setWordWrap(true);
    layout->addWidget(lbStatus_);
    auto* buttons = new QHBoxLayout;
    btnHoeher_ = new QPushButton(QStringLiteral("Übergeordneter Ordner"), this);
    btnHoeher_->setObjectName(QStringLiteral("btnHoeher"));
    btnOK_ = new QPushButton(QStringLiteral("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnAbbrechen_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnAbbrechen_->setObjectName(QStringLiteral("btnAbbrechen"));
    buttons->addWidget(btnHoeher_);
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnAbbrechen_);
    layout->addLayout(buttons);
    btnOK_->setDefault(true);
    resize(520, 380);

    connect(lstEintraege_, &QListWidget::itemActivated, this, &TOrdnerAuswahl::enterSelected);
    connect(lstEintraege_, &QListWidget::currentItemChanged, this, [this] { updateButtons(); });
    connect(btnHoeher_, &QPushButton::clicked, this, &TOrdnerAuswahl::upClicked);
    connect(btnOK_, &QPushButton::clicked, this, &TOrdnerAuswahl::okClicked);
    // "Abbrechen" ends the dialog at once, also while a reading waits: the reading ends on its own.
    connect(btnAbbrechen_, &QPushButton::clicked, this, &QDialog::reject);
    // The thread never calls into the dialog; the ticker looks for its outcome every 30 ms while a
    // reading runs.
    ticker_.setInterval(30);
    connect(&ticker_, &QTimer::timeout, this, &TOrdnerAuswahl::tick);
    updateButtons();
}

TOrdnerAuswahl::~TOrdnerAuswahl() = default;

QString TOrdnerAuswahl::statusText() const {
    return lbStatus_->text();
}

void TOrdnerAuswahl::showFolder(const QString& folder) {
    if (reading_)
        return;
    const QString path = QDir::cleanPath(folder.trimmed().isEmpty() ? QDir::homePath() : folder.trimmed());
    // Only the first call sets folder_ before an answer, so that the notes have a folder to name.
    // Later calls leave it alone until the reading succeeds, so a failed step keeps the old folder
    // and its list.
    if (folder_.isEmpty()) {
        folder_ = path;
        lbOrdner_->setText(path);
    }
    Reader reader;
    {
        // The reader is copied under the lock, so replacing it later does not affect a reading
        // already started.
        const std::lock_guard lock(readerMutex);
        reader = readerForTesting ? readerForTesting : Reader(readFolder);
    }
    auto reading = std::make_shared<Reading>();
    reading_ = reading;
    readingFolder_ = path;
    readingClock_.start();
    // Counted before the thread starts, as the thread may finish and count down at once.
    ++readingsWaiting;
    // The thread captures copies and the shared Reading, not the dialog: it is detached and may
    // still wait for a share after the dialog is gone.
    std::thread([reading, reader = std::move(reader), path, patterns = patterns_] {
        std::optional<QList<Entry>> entries;
        // An exception leaving a thread would end the program. Here it leaves entries without a
        // value, which is reported as a folder that cannot be read.
        try {
            entries = reader(path, patterns);
        } catch (...) {
        }
        {
            const std::lock_guard lock(reading->mutex);
            reading->entries = std::move(entries);
            reading->done = true;
        }
        --readingsWaiting;
    }).detach();
    lbStatus_->setText(QStringLiteral("Der Ordner %1 wird gelesen \u2026").arg(shown(path)));
    updateButtons();
    ticker_.start();
}

void TOrdnerAuswahl::tick() {
    if (!reading_) {
        ticker_.stop();
        return;
    }
    bool done = false;
    std::optional<QList<Entry>> entries;
    {
        // The lock is held just long enough to take the result; the widgets are filled after it is
        // released.
        const std::lock_guard lock(reading_->mutex);
        done = reading_->done;
        if (done)
            entries = std::move(reading_->entries);
    }
    if (done) {
        // Must come before readingAnswered, whose updateButtons would otherwise still see a
        // reading and leave the controls disabled.
        reading_.reset();
        ticker_.stop();
        readingAnswered(readingFolder_, entries);
        return;
    }
    // Whole seconds, rounded down: 1999 ms count as 1, so a bound of 30 is reached at 30000 ms.
    const int waited = int(readingClock_.elapsed() / 1000);
    if (waited >= seconds_) {
        // Giving up only drops the dialog's share of the Reading. The thread goes on until its
        // reader returns, and a late answer is freed unseen, so it cannot replace a folder opened
        // since.
        reading_.reset();
        ticker_.stop();
        lbStatus_->setText(
            QStringLiteral("Der Ordner %1 war in %2 Sekunden nicht zu erreichen (etwa ein Laufwerk oder eine "
                           "Freigabe, deren Computer nicht antwortet); die Auswahl bleibt im Ordner %3.")
                .arg(shown(readingFolder_))
                .arg(seconds_)
                .arg(shown(folder_)));
        updateButtons();
        return;
    }
    if (waited > 0)
        lbStatus_->setText(
            QStringLiteral("Der Ordner %1 wird gelesen (%2 von höchstens %3 Sekunden gewartet)")
                .arg(shown(readingFolder_))
                .arg(waited)
                .arg(seconds_));
}

void TOrdnerAuswahl::readingAnswered(const QString& folder, const std::optional<QList<Entry>>& entries) {
    if (!entries) {
        lbStatus_->setText(QStringLiteral("Der Ordner %1 kann nicht gelesen werden (er ist nicht vorhanden "
                                          "oder nicht zugänglich); die Auswahl bleibt im Ordner %2.")
                               .arg(shown(folder), shown(folder_)));
        updateButtons();
        return;
    }
    // From here the reading has succeeded, so the folder, its label and the list change together.
    folder_ = folder;
    lbOrdner_->setText(folder);
    lbStatus_->clear();
    lstEintraege_->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const Entry& entry : *entries) {
        auto* item = new QListWidgetItem(entry.folder ? folderIcon : fileIcon, entry.name, lstEintraege_);
        // Each item carries its full path and its kind, so later clicks need not ask the file
        // system, which could wait.
        item->setData(kPathRole, below(folder, entry.name));
        item->setData(kFolderRole, entry.folder);
    }
    updateButtons();
}

// Activating a folder opens it; activating a file counts as OK.
void TOrdnerAuswahl::enterSelected(QListWidgetItem* item) {
    if (!item || reading_)
        return;
    if (item->data(kFolderRole).toBool())
        showFolder(item->data(kPathRole).toString());
    else
        okClicked();
}

void TOrdnerAuswahl::upClicked() {
    // The parent is worked out from the text alone: "/home/a/.." becomes "/home".
    if (folder_ != QLatin1String("/"))
        showFolder(QDir::cleanPath(folder_ + QStringLiteral("/..")));
}

void TOrdnerAuswahl::okClicked() {
    if (reading_)
        return;
    const QListWidgetItem* item = lstEintraege_->currentItem();
    const bool itemIsFolder = item && item->data(kFolderRole).toBool();
    if (mode_ == Folder) {
        // The current item need not be selected, so a subfolder is taken only when it is also
        // highlighted; otherwise the folder shown is the choice.
        chosen_ = itemIsFolder && item->isSelected() ? item->data(kPathRole).toString() : folder_;
    } else {
        // File mode accepts nothing but a file, and the dialog stays open otherwise.
        if (!item || itemIsFolder)
            return;
        chosen_ = item->data(kPathRole).toString();
    }
    accept();
}

// Has to run after each change of reading_, folder_ or the current item, since the enabled states
// are derived from these. In folder mode OK needs no item, as the folder shown can be chosen
// itself.
void TOrdnerAuswahl::updateButtons() {
    const bool free = !reading_;
    lstEintraege_->setEnabled(free);
    btnHoeher_->setEnabled(free && folder_ != QLatin1String("/"));
    const QListWidgetItem* item = lstEintraege_->currentItem();
    btnOK_->setEnabled(free && (mode_ == Folder || (item && !item->data(kFolderRole).toBool())));
}

} // namespace orv
