/*
 * Runs one entry point of the outside analysis library in a child process and brings its result
 * back. A caller fills the blocks of a SharedRunMapping, passes it to Engine::run and reads the
 * blocks again after the return; the child works on the same memory through an inherited
 * descriptor. The call blocks until the child has ended, so progress() is of use only from another
 * thread. Failures to start, load or finish come back as text in RunOutcome, while trouble in
 * setting up the mapping throws EHESError.
 */
#include "ecg/HESEngine.h"

#include <QFile>
#include <QFileInfo>

#include "platform/Registry.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef ORV_HES_RUNNER_PATH
#define ORV_HES_RUNNER_PATH ""
#endif

namespace orv::hes {

// A constructor that throws gets no destructor call, so each failing step after the first closes
// the descriptor itself.
SharedRunMapping::SharedRunMapping() {
    m_fd = memfd_create("hes-run", MFD_CLOEXEC);
    if (m_fd < 0)
        throw EHESError(QStringLiteral("HES: kein gemeinsamer Speicher für den Lauf: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)))
                            .toStdString());
    // A new memfd has length zero, and touching mapped pages beyond its end would raise SIGBUS; it
    // must get its full size before it is used.
    if (ftruncate(m_fd, sizeof(SharedRun)) != 0) {
        // close may overwrite errno, so the cause is kept first.
        const int err = errno;
        close(m_fd);
        throw EHESError(QStringLiteral("HES: gemeinsamer Speicher: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(err)))
                            .toStdString());
    }
    void* p = mmap(nullptr, sizeof(SharedRun), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED) {
        const int err = errno;
        close(m_fd);
        throw EHESError(QStringLiteral("HES: gemeinsamer Speicher: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(err)))
                            .toStdString());
    }
    // Value-initialization starts the blocks and both results at zero. The object lives inside the
    // mapping, so it is given back with munmap and must not be deleted.
    m_run = new (p) SharedRun{};
}

SharedRunMapping::~SharedRunMapping() {
    if (m_run)
        munmap(m_run, sizeof(SharedRun));
    if (m_fd >= 0)
        close(m_fd);
}

std::int32_t SharedRunMapping::progress() const {
    // The engine writes this word while it runs; read it whole.
    auto* word = reinterpret_cast<std::int32_t*>(m_run->blocks.LTEPar.data() + 8);
    // LTEPar opens the shared struct, so offset 8 is aligned for a 4-byte atomic. Relaxed order
    // gives a whole value but no ordering against the other blocks: a progress of 100 does not
    // mean that the outputs can be read.
    return std::atomic_ref<std::int32_t>(*word).load(std::memory_order_relaxed);
}

QString Engine::configuredLibrary() {
    orv::Registry reg(orv::RegRoot::LocalMachine, orv::RegWrite::Default);
    if (!reg.openKey(QString::fromLatin1(kRegKey), true))
        return {};
    if (!reg.valueExists(QString::fromLatin1(kRegEnginePath))) {
        // Writing the missing value leaves an entry in the registry that can then be filled in.
        reg.writeString(QString::fromLatin1(kRegEnginePath), QString());
        return {};
    }
    try {
        return reg.readString(QString::fromLatin1(kRegEnginePath)).trimmed();
    } catch (const orv::RegistryError&) {
        return {};
    }
}

QString Engine::checkLibrary(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("Keine HES-Analysebibliothek eingerichtet.");
    if (!QFileInfo(path).isAbsolute())
        return QStringLiteral("Die HES-Analysebibliothek muss mit vollem Pfad angegeben sein: %1").arg(path);
    // stat follows symbolic links, so type, owner and mode are those of the target and not of the
    // link.
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("Die HES-Analysebibliothek fehlt: %1").arg(path);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Die HES-Analysebibliothek ist keine Datei: %1").arg(path);
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return QStringLiteral("Die HES-Analysebibliothek gehört einem fremden Benutzer: %1").arg(path);
    // Mode 0755 passes; 0775 is refused for its group write bit.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("Die HES-Analysebibliothek ist für andere beschreibbar: %1").arg(path);
    return {};
}

QString Engine::runnerPath() {
    return QString::fromLocal8Bit(ORV_HES_RUNNER_PATH);
}

RunOutcome Engine::run(const QString& library, Entry entry, SharedRunMapping& mapping,
                       const QString& workingDir) {
    RunOutcome outcome;
    const QByteArray runner = QFile::encodeName(runnerPath());
    const QByteArray lib = QFile::encodeName(library);
    const QByteArray dir = QFile::encodeName(workingDir.isEmpty() ? QStringLiteral(".") : workingDir);
    const char* entryName = entry == Entry::LTE ? "LTE" : "STA";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The mapping becomes descriptor 3 of the child (dup2 clears its close-on-exec flag).
    posix_spawn_file_actions_adddup2(&actions, mapping.fd(), 3);
    // The folder change takes place before the helper is executed, so a relative runner path would
    // be looked up from the working folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    char* argv[] = {const_cast<char*>(runner.constData()), const_cast<char*>(lib.constData()),
                    const_cast<char*>(entryName), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, runner.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        outcome.error = QStringLiteral("HES-Analyse konnte nicht gestartet werden: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(rc)));
        return outcome;
    }
    int status = 0;
    // A signal handled in this process can interrupt the wait; the child is still running then, so
    // the wait is repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.error = QStringLiteral("HES-Analyse: Prozess verloren");
            return outcome;
        }
    }
    // A crash of the engine ends here, for example as signal 11 for a segmentation fault;
    // completed stays false and result stays -1.
    if (WIFSIGNALED(status)) {
        outcome.error = QStringLiteral("HES-Analyse abgebrochen (Signal %1)").arg(WTERMSIG(status));
        return outcome;
    }
    switch (WEXITSTATUS(status)) {
    case 0:
        outcome.completed = true;
        // The child has ended, so its result can no longer change. A nonzero result still counts
        // as completed; judging it is left to the caller.
        outcome.result = entry == Entry::LTE ? mapping.run().lteResult : mapping.run().staResult;
        return outcome;
    case 3:
        // The child reports only that it refused the library. Repeating the check here yields the
        // reason as text; if the check passes now, the general message below is used.
        outcome.error = checkLibrary(library);
        if (outcome.error.isEmpty())
            outcome.error = QStringLiteral("Die HES-Analysebibliothek wurde abgelehnt: %1").arg(library);
        return outcome;
    case 4:
        outcome.error =
            QStringLiteral("Die HES-Analysebibliothek kann nicht geladen werden: %1").arg(library);
        return outcome;
    case 5:
        outcome.error = QStringLiteral("Die HES-Analysebibliothek bietet HES_%1 nicht an: %2")
                            .arg(QString::fromLatin1(entryName), library);
        return outcome;
    case 6:
        outcome.error =
            QStringLiteral("HES-Analyse: Arbeitsverzeichnis nicht erreichbar: %1").arg(workingDir);
        return outcome;
    // This also covers 127, the status with which a child may report that the helper could not be
    // executed.
    default:
        outcome.error = QStringLiteral("HES-Analyse beendet mit Fehler %1").arg(WEXITSTATUS(status));
        return outcome;
    }
}

} // namespace orv::hes
