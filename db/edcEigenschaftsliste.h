#pragma once

#include "platform/Error.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QIODevice;

namespace orv {

class TEigenschaft;
class PropertyListOwner;

// A lookup by a name or number that no property of the list carries.
class EEigenschaftNichtGefunden : public Error {
public:
    using Error::Error;
};

// The ordered properties of one role of a record (foreign keys, properties, administrative fields).
// Entries keep the order of adding, which is the order of the statements' columns and of the streams.
// Names compare without case; names may repeat, and a lookup finds the first. A property renamed after
// it was added is found by the name it was added under and by its current one. The list owns its
// properties.
class TEigenschaftsListe {
public:
    TEigenschaftsListe();
    virtual ~TEigenschaftsListe();
    TEigenschaftsListe(const TEigenschaftsListe&) = delete;
    TEigenschaftsListe& operator=(const TEigenschaftsListe&) = delete;

    // Takes the property, links it to this list and numbers it by its position unless it carries a
    // number already (-1 means none). Returns its position.
    int AddE(std::unique_ptr<TEigenschaft> e);

    TEigenschaft* EigenschaftPerName(const QString& name) const;
    TEigenschaft* EigenschaftPerNummer(int number) const;

    // All properties' frames in list order, no count or header; stops at the first property that
    // fails and returns false.
    virtual bool WriteToStream(QIODevice* target, bool bMitName);
    virtual bool LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen);

    int Count() const { return static_cast<int>(entries_.size()); }
    // The name the entry was added under and its property.
    const QString& Strings(int index) const { return entries_.at(static_cast<size_t>(index)).first; }
    TEigenschaft* Objects(int index) const { return entries_.at(static_cast<size_t>(index)).second.get(); }

    // The record that owns the list; set by the record, never by the list.
    PropertyListOwner* dboOwner = nullptr;

private:
    std::vector<std::pair<QString, std::unique_ptr<TEigenschaft>>> entries_;
};

} // namespace orv
