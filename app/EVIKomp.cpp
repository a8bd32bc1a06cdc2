#include "app/EVIKomp.h"

#include "app/fEVI.h"
#include "app/ShellStyle.h"
#include "controls/XPrinter.h"
#include "platform/Error.h"
#include "platform/MessageService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

namespace orv {

namespace {

// Header labels are padded to one width so the values line up.
QString headerLine(const QString& label, const QString& value) {
    return label.leftJustified(13, QLatin1Char(' ')) + value;
}

} // namespace

TEVI::TEVI(QObject* owner, const QString& modulePath) : QObject(owner), VersionBlockA("TEVI") {
    const QString path = modulePath.isEmpty() ? QCoreApplication::applicationFilePath() : modulePath;
    const QFileInfo info(path);
    programFolder_ = info.absolutePath();
    if (!programFolder_.endsWith(QLatin1Char('/')))
        programFolder_ += QLatin1Char('/');
    programFile_ = info.fileName();
    reportFile_ = info.completeBaseName() + QStringLiteral(".EVI");
    reportPath_ = programFolder_ + reportFile_;
    printer_ = new TXPrint(this);
}

TEVI::~TEVI() = default;

void TEVI::Info(int kind) {
    DatenSammeln();
    switch (kind) {
    case eviFile:
        VersionInfoFile();
        break;
    case eviPrinter:
        VersionInfoPrinter();
        break;
    default:
        VersionInfoScreen();
        break;
    }
}

void TEVI::DatenSammeln() {
    lines_.clear();
    Header();
    if (OnDatenSammeln)
        OnDatenSammeln(this, &lines_);
}

void TEVI::Header() {
    const QString dashes(70, QLatin1Char('-'));
    lines_ << headerLine(QStringLiteral("Datei:"), programFile_)
           << headerLine(QStringLiteral("Version:"), asModuleVersion)
           << headerLine(QStringLiteral("Datum:"), shownVersionDate(asModuleVersionDate))
           << headerLine(QStringLiteral("Verzeichnis:"), programFolder_) << dashes << QString()
           << QStringLiteral("Verwendete Komponenten:") << dashes;
    EVI(&lines_, 1);
}

void TEVI::EVI(QStringList* list, int level) const {
    if (!list)
        return;
    VersionBlockA::EVI(list, level);
    printer_->EVI(list, level + 1);
}

void TEVI::VersionInfoScreen() {
    try {
        auto viewer = std::make_unique<TfmEVI>(this);
        viewer->SetLines(lines_);
        viewer->SetPrinter(printer_);
        viewer->exec();
    } catch (const std::exception& e) {
        showMessage(exceptionText(e), QString(), MB_OK | MB_TASKMODAL);
    }
}

void TEVI::VersionInfoFile() {
    QSaveFile file(reportPath_);
    QByteArray text;
    for (const QString& line : std::as_const(lines_))
        text += line.toUtf8() + "\r\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw Error(
            QStringLiteral("Datei %1 kann nicht erstellt werden. %2").arg(reportPath_, file.errorString()));
}

void TEVI::VersionInfoPrinter() {
    if (printer_->GetPrinting())
        return;
    // Without a printer the wrapper's canvas refuses the first line with a text about drawing that staff
    // cannot act on, and the switches after /EVIP would not run: say what is missing and what to do.
    if (!printer_->GetPrinterAvailable()) {
        // The word joiner keeps the switch whole where the box wraps the line (a slash is a place to
        // break): staff type what they read.
        showHint(QStringLiteral("Es ist kein Drucker eingerichtet; der Versionsbericht wird nicht gedruckt.\n"
                                "Bitte lassen Sie einen Drucker einrichten, oder schreiben Sie den Bericht "
                                "mit /\u2060EVIF in die Datei %1.")
                     .arg(QDir::toNativeSeparators(reportPath_)));
        return;
    }
    printer_->SetTitle(programFile_ + QStringLiteral(" - EVI"));
    TXCanvas* canvas = printer_->Canvas();
    canvas->Font.Name = QStringLiteral("Courier New");
    canvas->Font.SetSize(12);
    printer_->BeginDoc();
    try {
        // A report longer than the page goes on over further pages rather than being cut.
        const int lineHeight = std::abs(canvas->Font.Height);
        int y = 0;
        for (const QString& line : std::as_const(lines_)) {
            if (y > 0 && printer_->PageHeight > 0 && y + lineHeight > printer_->PageHeight) {
                printer_->NewPage();
                y = 0;
            }
            canvas->TextOut(0, y, line);
            y += lineHeight;
        }
    } catch (...) {
        if (printer_->GetPrinting())
            printer_->Abort();
        throw;
    }
    printer_->EndDoc();
}

} // namespace orv
