/*
 * Provides insertion-ordered containers, each backed by a single vector: OrderedSet holds elements
 * and OrderedMap holds key/value pairs. Every lookup is a linear scan using operator==, so
 * contains, insert, find and remove take time proportional to the size. Iteration, values() and
 * keys() follow first-insertion order, and removing an entry keeps the rest in order. The
 * defaulted operator== compares the vectors, so the same contents in a different order compare
 * unequal.
 */
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace velmora::records {

// A set that keeps the order in which its elements were first added.
template <typename T>
class OrderedSet {
public:
    OrderedSet() = default;
    // Duplicates in the list are dropped: {a, b, a} holds a, b.
    OrderedSet(std::initializer_list<T> items)
    {
        for (const T& item : items)
            insert(item);
    }

    bool contains(const T& item) const { return std::find(items_.begin(), items_.end(), item) != items_.end(); }
    // False when the element was already there (its position is kept).
    bool insert(const T& item)
    {
        if (contains(item))
            return false;
        items_.push_back(item);
        return true;
    }
    bool remove(const T& item)
    {
        auto it = std::find(items_.begin(), items_.end(), item);
        if (it == items_.end())
            return false;
        items_.erase(it);
        return true;
    }
    void clear() { items_.clear(); }
    bool isEmpty() const { return items_.empty(); }
    qsizetype size() const { return qsizetype(items_.size()); }
    const std::vector<T>& values() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    bool operator==(const OrderedSet&) const = default;

private:
    std::vector<T> items_;
};

// A map that keeps the order in which its keys were first inserted.
template <typename K, typename V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    OrderedMap() = default;
    // A repeated key keeps its first position but takes the later value: {{a,1},{b,2},{a,3}} gives
    // a=3, b=2.
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const auto& [k, v] : entries)
            insert(k, v);
    }

    bool contains(const K& key) const { return find(key) != nullptr; }
    // The pointer points into the vector. Inserting a new key may reallocate the vector, so the
    // pointer must not be kept across such an insert.
    const V* find(const K& key) const
    {
        for (const auto& e : entries_)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    V* find(const K& key)
    {
        for (auto& e : entries_)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    // Returns a copy of the stored value, or the fallback when the key is absent.
    V value(const K& key, V fallback = V()) const
    {
        const V* v = find(key);
        return v ? *v : fallback;
    }
    // A new key goes last; an existing key keeps its position.
    void insert(const K& key, V value)
    {
        if (V* v = find(key))
            *v = std::move(value);
        else
            entries_.emplace_back(key, std::move(value));
    }
    bool remove(const K& key)
    {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
        if (it == entries_.end())
            return false;
        entries_.erase(it);
        return true;
    }
    void clear() { entries_.clear(); }
    bool isEmpty() const { return entries_.empty(); }
    qsizetype size() const { return qsizetype(entries_.size()); }
    std::vector<K> keys() const
    {
        std::vector<K> out;
        for (const auto& e : entries_)
            out.push_back(e.first);
        return out;
    }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Entry> entries_;
};

} // namespace velmora::records
