/*
 * Lets the user choose a profile file and reads or writes it as lines of comma-separated integers.
 * ChooseProfileFile returns a path for the other two functions, empty after a cancel, and keeps
 * the last folder in the registry under the key of the file kind. Reading and writing show their
 * own error box before they answer false, so a caller need not report again. A read either
 * replaces all rows or leaves the caller's list as it was.
 */
#include "ui/training/ProfileFiles.h"

#include "db/extdb.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace orv {

namespace {

// Built on first use; while it is empty, ChooseProfileFile shows the Qt dialog.
ProfileFileDialogService& dialogService() {
    static ProfileFileDialogService service;
    return service;
}

QString qtDialog(const ProfileFileDialogRequest& r) {
    QFileDialog dialog(nullptr, r.title, r.folder, r.filter);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // An existing file is replaced without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDefaultSuffix(r.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// A field's text as a decimal integer within 32 bits: blanks around it, an optional sign, digits.
bool ganzeZahl(const QByteArray& field, qint32* value) {
    const QByteArray f = field.trimmed();
    // A sign counts as one leading character, so a lone + is refused by the length test below,
    // just like an empty field.
    const qsizetype first = !f.isEmpty() && (f[0] == '-' || f[0] == '+') ? 1 : 0;
    if (f.size() == first)
        return false;
    for (qsizetype i = first; i < f.size(); ++i)
        if (f[i] < '0' || f[i] > '9')
            return false;
    // The digits are checked already, so this fails only on range: 3000000000 does not fit 32
    // bits.
    bool ok = false;
    *value = f.toInt(&ok, 10);
    return ok;
}

} // namespace

void setProfileFileDialogService(ProfileFileDialogService service) {
    dialogService() = std::move(service);
}

QString ChooseProfileFile(const ProfileFileKind& kind, bool save) {
    QString folder;
    {
        // The registry object lives only in this block, so it is gone before the dialog waits for
        // the user.
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        try {
            if (reg.openKey(kind.key, true)) {
                if (reg.valueExists(QStringLiteral("asDir"))) {
                    folder = reg.readString(QStringLiteral("asDir"));
                } else {
                    // No folder stored yet: the default one is created and stored at once, so the
                    // next call finds it.
                    folder = TExtDB::defaultDataFolder() + QStringLiteral("LP");
                    QDir().mkpath(folder);
                    reg.writeString(QStringLiteral("asDir"), folder);
                }
                reg.closeKey();
            }
        } catch (const std::exception&) {
            // Without the setting the dialog opens in its own default folder.
        }
    }
    ProfileFileDialogRequest request;
    request.save = save;
    request.folder = folder;
    request.title = LoadStr(kind.title);
    // For the extension csv the pattern is *.CSV *.csv, which covers both spellings where file
    // names are case-sensitive.
    request.filter = QStringLiteral("%1 (*.%2 *.%3);;Alle Dateien (*)")
                         .arg(kind.description, kind.extension.toUpper(), kind.extension.toLower());
    request.defaultSuffix = kind.extension;
    QString file = dialogService() ? dialogService()(request) : qtDialog(request);
    if (!file.isEmpty()) {
        // With the extension csv, plan becomes plan.csv, while plan.txt keeps its own suffix. This
        // holds for opening too.
        if (QFileInfo(file).suffix().isEmpty())
            file += QLatin1Char('.') + kind.extension;
        folder = QFileInfo(file).absolutePath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
    }
    try {
        Registry reg(RegRoot::LocalMachine);
        if (reg.openKey(kind.key, true)) {
            reg.writeString(QStringLiteral("asDir"), folder);
            reg.closeKey();
        }
    } catch (const std::exception&) {
        // The folder is only a convenience; the chosen file still counts.
    }
    return file;
}

bool ReadProfileFile(const QString& path, const ProfileLine& layout, ProfileRows* rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray data = file.readAll();
    // readAll returns what it got so far when it fails, so a partial read shows up only in the
    // error state.
    if (file.error() != QFileDevice::NoError) {
        showError(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, file.errorString()));
        return false;
    }
    file.close();
    const qsizetype needed = layout.needed.size();
    ProfileRows read;
    // Line ends CR LF, LF or CR.
    QByteArray text = data;
    // CR LF goes first; otherwise each pair would become two line ends and the line numbers in the
    // messages would be off.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        // A run of commas is one separator and leading or trailing commas separate nothing, so the
        // empty columns a spreadsheet writes vanish; a line of nothing else is skipped.
        QList<QByteArray> fields = lines[n].split(',');
        fields.removeIf([](const QByteArray& f) { return f.isEmpty(); });
        // An empty field list counts as blank too, as all_of is true for it. Skipped lines still
        // count in n, so a message gives the line number an editor shows.
        if (std::all_of(fields.begin(), fields.end(),
                        [](const QByteArray& f) { return f.trimmed().isEmpty(); }))
            continue;
        std::vector<qint32> row(size_t(needed), 0);
        for (qsizetype f = 0; f < needed; ++f) {
            // No value is made up for a needed field: the list would hand it to the ergometer.
            if (f >= fields.size() || !ganzeZahl(fields[f], &row[size_t(f)])) {
                const QString grund =
                    f < fields.size() ? QStringLiteral("In Zeile %1 ist das Feld \"%2\" keine ganze Zahl.")
                                      : QStringLiteral("In Zeile %1 fehlt das Feld \"%2\".");
                // The three texts go in with one arg call, so a percent sign in the path is not
                // taken for a placeholder.
                showError(
                    QStringLiteral("Die Datei \"%1\" kann nicht importiert werden: %2 Erwartet werden in "
                                   "jeder Zeile die ganzen Zahlen %3, durch Kommas getrennt. Es wurde "
                                   "nichts übernommen.")
                        .arg(path, grund.arg(n + 1).arg(layout.needed[f]),
                             layout.needed.join(QStringLiteral(", "))));
                return false;
            }
        }
        // Optional fields take their default when missing or not a number; further fields are ignored.
        for (size_t o = 0; o < layout.optional.size(); ++o) {
            const qsizetype f = needed + qsizetype(o);
            qint32 v = 0;
            if (f >= fields.size() || !ganzeZahl(fields[f], &v))
                v = layout.optional[o];
            row.push_back(v);
        }
        read.push_back(std::move(row));
    }
    *rows = std::move(read);
    return true;
}

bool WriteProfileFile(const QString& path, const ProfileRows& rows) {
    QFile file(path);
    // Truncate discards the old content as soon as the file opens; an empty list leaves an empty
    // file and counts as success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showError(
            QStringLiteral("Die Datei \"%1\" kann nicht angelegt werden: %2").arg(path, file.errorString()));
        return false;
    }
    for (const auto& row : rows) {
        QByteArray line;
        for (size_t f = 0; f < row.size(); ++f) {
            if (f > 0)
                line += ',';
            line += QByteArray::number(row[f]);
        }
        line += "\r\n";
        // Flushed per row, so that a full disk shows up here and not at some later write.
        if (file.write(line) != line.size() || !file.flush()) {
            // Taken before close, which clears the error text.
            const QString reason = file.errorString();
            file.close();
            showError(QStringLiteral("Fehler beim Schreiben der Datei \"%1\": %2").arg(path, reason));
            return false;
        }
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        showError(QStringLiteral("Fehler beim Schreiben der Datei \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace orv
