#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace orv {

// The findings report form TfmRepBefund (report qrBefund): the database component fills its labels
// and rich-text areas by control name and previews or prints it. The window layer implements it and
// installs a factory.
class RepBefundForm {
public:
    virtual ~RepBefundForm() = default;

    // Caption of a label: qrlbKlinikName, qrlbKlinikStrasse, qrlbKlinikOrt, qrlbKlinikTelefon,
    // qrlbPatientenname, qrlbPatientenGeburtsdatum, qrlbGroesse, qrlbUDatum, qrlbPatientenID, qrlbUArt,
    // qrlbVersion and the titles QRLabel1 to QRLabel4. False for a name the form does not have.
    virtual bool SetLabelCaption(const QString& name, const QString& caption) = 0;
    virtual QString LabelCaption(const QString& name) const = 0;
    // A rich-text area (qrrtKommentar, qrrtBefund, qrrtMedikation, qrrtDiagnose) from the bytes of a
    // stored text, RTF or plain; empty bytes empty it. False for an unknown name.
    virtual bool LoadRichText(const QString& name, const QByteArray& stored) = 0;
    virtual void ClearRichTexts() = 0;

    // The report's printer: an installed printer by index (a negative index keeps the current one), or
    // a PDF file standing for the printer (empty returns to the installed printers).
    virtual void SetPrinterIndex(int index) = 0;
    virtual void SetPdfFileName(const QString& path) = 0;

    // Pages the filled report takes (texts longer than their areas continue on further pages).
    virtual int PageCount() = 0;
    // Shows the pages in a modal preview window.
    virtual void Preview() = 0;
    // Prints on the report's printer; throws an Error (with its message) when printing fails.
    virtual void Print() = 0;
};

using RepBefundFormFactory = std::function<std::unique_ptr<RepBefundForm>(QObject* owner)>;

// Installs the factory for the process and returns the one installed before.
RepBefundFormFactory setRepBefundFormFactory(RepBefundFormFactory factory);
// A new form, or null when no window layer has installed its factory.
std::unique_ptr<RepBefundForm> createRepBefundForm(QObject* owner);

} // namespace orv
