// A growable array indexed 0 to size - 1. An array of pointers does not own what they point
// to; OwningArray does. The second template argument is the type in which elements are passed;
// it is kept so that declarations read as they do across the program.
#pragma once

#include <algorithm>
#include <cassert>
#include <vector>

namespace sorvex {

template <class T, class ARG = const T &> class CArray
{
public:
    /// Number of elements.
    int GetSize() const { return int(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    /// Index of the last element, -1 when empty.
    int GetUpperBound() const { return GetSize() - 1; }

    /// Element access; the index must lie within the array.
    const T &GetAt(int index) const
    {
        assert(index >= 0 && index < GetSize());
        return m_items[std::size_t(index)];
    }
    T &ElementAt(int index)
    {
        assert(index >= 0 && index < GetSize());
        return m_items[std::size_t(index)];
    }
    const T &operator[](int index) const { return GetAt(index); }
    T &operator[](int index) { return ElementAt(index); }
    void SetAt(int index, ARG value) { ElementAt(index) = value; }

    /// Appends one element; returns its index.
    int Add(ARG value)
    {
        m_items.push_back(value);
        return GetSize() - 1;
    }
    /// New elements take the type's default; removed ones are destroyed.
    void SetSize(int size)
    {
        assert(size >= 0);
        m_items.resize(std::size_t(size < 0 ? 0 : size));
    }
    /// Sets the element at the index, growing the array when the index lies beyond its end.
    void SetAtGrow(int index, ARG value)
    {
        assert(index >= 0);
        if (index >= GetSize())
            m_items.resize(std::size_t(index) + 1);
        m_items[std::size_t(index)] = value;
    }
    void InsertAt(int index, ARG value)
    {
        assert(index >= 0);
        if (index >= GetSize())
            SetAtGrow(index, value);
        else
            m_items.insert(m_items.begin() + index, value);
    }
    void RemoveAt(int index, int count = 1)
    {
        assert(index >= 0 && count >= 0 && index + count <= GetSize());
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    void RemoveAll() { m_items.clear(); }
    /// Makes room for count elements in all without changing the size, so appending up to
    /// there moves no element. Grows at least twofold, so repeated calls stay cheap.
    void Reserve(int count)
    {
        if (count > 0 && std::size_t(count) > m_items.capacity())
            m_items.reserve(std::max(std::size_t(count), 2 * m_items.capacity()));
    }

    T *GetData() { return m_items.data(); }
    const T *GetData() const { return m_items.data(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    friend bool operator==(const CArray &a, const CArray &b) { return a.m_items == b.m_items; }

private:
    std::vector<T> m_items;
};

/// An array of pointers to heap records that deletes them when it is emptied or goes: the TAG
/// records that the library makes and appends, which the caller frees, or the MODIFIEREX
/// records a caller makes for a tag search. It is the CArray the library's functions take, so
/// it is passed wherever they ask for one; they only append to it. Emptied through RemoveAll or
/// its destructor only (SetSize, SetAt and RemoveAt would drop records without deleting them).
template <class T> class OwningArray : public CArray<T *, T *>
{
public:
    OwningArray() = default;
    OwningArray(const OwningArray &) = delete;
    OwningArray &operator=(const OwningArray &) = delete;
    ~OwningArray() { RemoveAll(); }

    /// Deletes every record and empties the array.
    void RemoveAll()
    {
        for (T *record : *this)
            delete record;
        CArray<T *, T *>::RemoveAll();
    }
};

} // namespace sorvex
