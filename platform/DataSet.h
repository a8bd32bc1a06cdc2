#pragma once

#include <QStringList>

#include <functional>
#include <map>

class QAbstractItemModel;

namespace orv {

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// The record list a grid shows and a navigator moves through: a table model (one row per record, one
// column per field, field names in fieldNames()), a current record, the editing state and the ten
// navigator actions. BOF and EOF follow the usual dataset rules: BOF after opening, First or a Prior
// on the first record; EOF after Last or a Next on the last record; both on an empty list.
//
// The interface uses Qt Core only and needs no library of its own, so the data module's list models
// can implement it without linking widgets. Implementations call notify(StateChanged) when active,
// state or modifiability change and notify(RecordChanged) when the current record moves or the
// records change; watchers are told when the dataset goes away.
class DataSet {
public:
    enum Event { StateChanged, RecordChanged, Destroyed };
    using Watcher = std::function<void(Event)>;

    DataSet() = default;
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
    virtual ~DataSet() {
        const auto watchers = watchers_;
        for (const auto& [id, watcher] : watchers)
            watcher(Destroyed);
    }

    virtual QAbstractItemModel* model() const = 0;
    virtual QStringList fieldNames() const = 0;

    virtual bool active() const = 0;
    // Opens or closes the list; closing and opening again re-reads it (records refresh the lists
    // that show their table this way after a write).
    virtual void setActive(bool value) = 0;
    virtual TDataSetState state() const = 0;
    virtual bool canModify() const = 0;
    // Current record as a model row; -1 when there is none.
    virtual int recNo() const = 0;
    // Makes a row the current record (a click into the grid).
    virtual void setRecNo(int row) = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    bool isEmpty() const { return bof() && eof(); }
    bool editing() const { return state() == dsEdit || state() == dsInsert; }

    virtual void first() = 0;
    virtual void prior() = 0;
    virtual void next() = 0;
    virtual void last() = 0;
    virtual void insert() = 0;
    // A new record behind the last one (a grid's cursor moved past the last row).
    virtual void append() {
        last();
        insert();
    }
    virtual void remove() = 0;
    virtual void edit() = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
    virtual void refresh() = 0;

    // Model column of a field, -1 when there is no such field (exact, case-sensitive).
    int fieldIndex(const QString& fieldName) const { return int(fieldNames().indexOf(fieldName)); }

    // Registers a watcher; the number unregisters it.
    int watch(Watcher watcher) {
        watchers_.emplace(++lastId_, std::move(watcher));
        return lastId_;
    }
    void unwatch(int id) { watchers_.erase(id); }

protected:
    void notify(Event event) {
        const auto watchers = watchers_; // a watcher may unregister while being told
        for (const auto& [id, watcher] : watchers)
            watcher(event);
    }

private:
    std::map<int, Watcher> watchers_;
    int lastId_ = 0;
};

} // namespace orv
