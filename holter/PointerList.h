#pragma once

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace orv {

// The pointer list the Holter containers are built on: entries are pointers the list does not own
// (the containers decide in their destructors whether to free them). Besides the plain list operations
// it remembers the comparator it was last sorted by, as long as nothing has been added out of order since,
// so that a sorted insertion costs a binary search and one move instead of a sort of the whole list.
template <class T> class PointerList {
public:
    // Sort callback: negative, 0 or positive, like the comparators of the containers.
    using Compare = int (*)(const T*, const T*);

    PointerList() = default;
    virtual ~PointerList() = default;
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    int Count() const { return int(items_.size()); }
    // Entry i, or null outside 0 .. Count() - 1.
    T* Items(int i) const { return i >= 0 && i < Count() ? items_[size_t(i)] : nullptr; }
    T* First() const { return Items(0); }
    T* Last() const { return Items(Count() - 1); }

    int Capacity() const { return int(items_.capacity()); }
    void SetCapacity(int n) {
        if (n > Capacity())
            items_.reserve(size_t(n));
    }

    // Appends without regard to order; returns the new index.
    int Add(T* item) {
        items_.push_back(item);
        orderedBy_ = nullptr;
        return Count() - 1;
    }
    void Insert(int index, T* item) {
        checkIndex(index, Count());
        items_.insert(items_.begin() + index, item);
        orderedBy_ = nullptr;
    }
    // Replaces entry index (nothing is freed).
    void Put(int index, T* item) {
        checkIndex(index, Count() - 1);
        items_[size_t(index)] = item;
        orderedBy_ = nullptr;
    }
    // Removes entry index (nothing is freed); the order of the rest is kept.
    void Delete(int index) {
        checkIndex(index, Count() - 1);
        items_.erase(items_.begin() + index);
    }
    // Removes the first entry holding item; its former index, or -1.
    int Remove(const T* item) {
        const int i = IndexOf(item);
        if (i >= 0)
            Delete(i);
        return i;
    }
    // Removes every entry pred holds for (nothing is freed) in one pass; the order of the rest is kept.
    // Returns the number removed.
    template <class Pred> int RemoveIf(Pred pred) {
        const auto it = std::remove_if(items_.begin(), items_.end(), pred);
        const int n = int(items_.end() - it);
        items_.erase(it, items_.end());
        return n;
    }
    int IndexOf(const T* item) const {
        const auto it = std::find(items_.begin(), items_.end(), item);
        return it == items_.end() ? -1 : int(it - items_.begin());
    }
    // Empties the list (nothing is freed).
    void Clear() {
        items_.clear();
        orderedBy_ = nullptr;
    }
    void Exchange(int a, int b) {
        checkIndex(a, Count() - 1);
        checkIndex(b, Count() - 1);
        std::swap(items_[size_t(a)], items_[size_t(b)]);
        orderedBy_ = nullptr;
    }

    // Sorts the whole list by cmp. The sort is stable, so entries of equal key keep their order and a run
    // of the analysis is reproducible.
    void Sort(Compare cmp) {
        if (!cmp)
            return;
        std::stable_sort(items_.begin(), items_.end(),
                         [cmp](const T* a, const T* b) { return cmp(a, b) < 0; });
        orderedBy_ = cmp;
    }

    // For an owner that changed the sort keys of entries in place: the next sorted insertion sorts the whole
    // list first.
    void MarkUnordered() { orderedBy_ = nullptr; }
    // Whether the list is known to be in the order of cmp.
    bool IsOrderedBy(Compare cmp) const { return cmp && orderedBy_ == cmp; }

protected:
    // Inserts item where appending it and then sorting the whole list stably by cmp would put it: after
    // every entry that does not sort after it. A list not known to be in that order is sorted first.
    int InsertSorted(T* item, Compare cmp) {
        if (!IsOrderedBy(cmp))
            Sort(cmp);
        const auto it = std::upper_bound(items_.begin(), items_.end(), item,
                                         [cmp](const T* a, const T* b) { return cmp(a, b) < 0; });
        const int index = int(it - items_.begin());
        items_.insert(it, item);
        return index;
    }

    std::vector<T*>& entries() { return items_; }
    const std::vector<T*>& entries() const { return items_; }

private:
    static void checkIndex(int index, int last) {
        if (index < 0 || index > last)
            throw std::out_of_range("list index out of bounds");
    }

    std::vector<T*> items_;
    Compare orderedBy_ = nullptr;
};

} // namespace orv
