#include "ui/training/ProfileFiles.h"

#include "db/extdb.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace orv {

namespace {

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

QString fieldsExpected(int minFields, int maxFields) {
    if (minFields == maxFields)
        return QStringLiteral("%1 ganze Zahlen").arg(maxFields);
    return QStringLiteral("%1 bis %2 ganze Zahlen").arg(minFields).arg(maxFields);
}

} // namespace

void setProfileFileDialogService(ProfileFileDialogService service) {
    dialogService() = std::move(service);
}

QString ChooseProfileFile(const ProfileFileKind& kind, bool save) {
    QString folder;
    {
        Registry reg(RegRoot::LocalMachine);
        try {
            if (reg.openKey(kind.key, true)) {
                if (reg.valueExists(QStringLiteral("asDir"))) {
                    folder = reg.readString(QStringLiteral("asDir"));
                } else {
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
    request.filter = QStringLiteral("%1 (*.%2 *.%3);;Alle Dateien (*)")
                         .arg(kind.description, kind.extension.toUpper(), kind.extension.toLower());
    request.defaultSuffix = kind.extension;
    QString file = dialogService() ? dialogService()(request) : qtDialog(request);
    if (!file.isEmpty()) {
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

bool ReadProfileFile(const QString& path, int minFields, int maxFields, qint32 fill, ProfileRows* rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showError(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        showError(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, file.errorString()));
        return false;
    }
    file.close();
    ProfileRows read;
    // Line ends CR LF, LF or CR.
    QByteArray text = data;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArray line = lines[n];
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(',');
        std::vector<qint32> row;
        bool ok = fields.size() >= minFields && fields.size() <= maxFields;
        for (const QByteArray& field : fields) {
            if (!ok)
                break;
            const QByteArray f = field.trimmed();
            // Digits with an optional sign only (toInt would also take other forms).
            bool digits = !f.isEmpty();
            for (qsizetype i = 0; i < f.size() && digits; ++i)
                digits =
                    (f[i] >= '0' && f[i] <= '9') || (i == 0 && (f[i] == '-' || f[i] == '+') && f.size() > 1);
            const qint32 v = digits ? f.toInt(&ok, 10) : 0;
            ok = ok && digits;
            row.push_back(v);
        }
        if (!ok) {
            showError(
                QStringLiteral("Die Datei \"%1\" kann nicht importiert werden: Zeile %2 enthält nicht %3, "
                               "durch Kommas getrennt. Es wurde nichts übernommen.")
                    .arg(path)
                    .arg(n + 1)
                    .arg(fieldsExpected(minFields, maxFields)));
            return false;
        }
        row.resize(size_t(maxFields), fill);
        read.push_back(std::move(row));
    }
    *rows = std::move(read);
    return true;
}

bool WriteProfileFile(const QString& path, const ProfileRows& rows) {
    QFile file(path);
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
        if (file.write(line) != line.size() || !file.flush()) {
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
