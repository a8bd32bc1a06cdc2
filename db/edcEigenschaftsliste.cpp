/*
 * Keeps a record's properties as name and property pairs in one vector, which lookups and stream
 * methods walk from the front. The stream methods hand the device to each property in turn, so a
 * list that reads must have been filled in the same order as the one that wrote. A failed lookup
 * throws, while a stream method shows a caught exception and returns false.
 */
#include "db/edcEigenschaftsliste.h"

#include "db/edcEigenschaft.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace orv {

TEigenschaftsListe::TEigenschaftsListe() = default;

TEigenschaftsListe::~TEigenschaftsListe() {
    // Last entry first, as the properties were added.
    while (!entries_.empty())
        entries_.pop_back();
}

int TEigenschaftsListe::AddE(std::unique_ptr<TEigenschaft> e) {
    e->elListe = this;
    const int index = Count();
    // A preset number is kept: with 2 preset on the first entry, the third also gets 2, and
    // EigenschaftPerNummer(2) returns the first.
    if (e->nNummer == -1)
        e->nNummer = index;
    // Copied before e is moved from; later changes to asName leave this copy alone.
    QString name = e->asName;
    entries_.emplace_back(std::move(name), std::move(e));
    return index;
}

TEigenschaft* TEigenschaftsListe::EigenschaftPerName(const QString& name) const {
    for (const auto& [entryName, property] : entries_) {
        if (entryName.compare(name, Qt::CaseInsensitive) == 0) {
            if (property)
                return property.get();
            break;
        }
    }
    // A property renamed after it was added (the veterinary patient's "Tiername" for "Name") is found
    // by its current name too; the name it was added under comes first.
    for (const auto& entry : entries_) {
        const TEigenschaft* property = entry.second.get();
        if (property && property->asName.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second.get();
    }
    throw EEigenschaftNichtGefunden(LoadStr(15110) + name);
}

TEigenschaft* TEigenschaftsListe::EigenschaftPerNummer(int number) const {
    for (const auto& entry : entries_) {
        if (entry.second && entry.second->nNummer == number)
            return entry.second.get();
    }
    throw EEigenschaftNichtGefunden(LoadStr(15110) + QString::number(number));
}

bool TEigenschaftsListe::WriteToStream(QIODevice* target, bool bMitName) {
    try {
        for (const auto& entry : entries_) {
            // Frames already written stay in the target when a later property fails.
            if (!entry.second->WriteToStream(target, bMitName))
                return false;
        }
        return true;
    } catch (const Error& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool TEigenschaftsListe::LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen) {
    try {
        for (const auto& entry : entries_) {
            // Properties loaded before the failing one keep their new values; nothing is restored
            // here.
            if (!entry.second->LoadFromStream(source, bMitName, bPruefen))
                return false;
        }
        return true;
    } catch (const Error& e) {
        showError(e.message());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace orv
