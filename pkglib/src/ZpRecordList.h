// ZpRecordList: the records of a central directory in file order, as compact records of a
// ZpRecordStore until they are used and as ZpCentralDirEntry objects from then on.
#pragma once

#include "RecordNameIndex.h"
#include "ZpCentralDirEntry.h"
#include "ZpRecordStore.h"

#include <pkglib/PackageException.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string_view>
#include <vector>

namespace pkg {
namespace zip {

// ZpRecordList is an ordered list of central records. Records read from the archive stay in
// the shared ZpRecordStore; the ZpCentralDirEntry of one is made the first time it is asked
// for, and from then on that one object is the record (entries point to it, changes to it
// stay). Records built for writing are added as objects; a record carried unchanged into a
// new file is added as the store's record with the offset its entry got there, which its
// object (made only if asked for) takes over. A record whose entry an update has written for
// good is kept as the bytes it will be written as, in a store of the list's own (see
// keepWritten). Lookups by name need no object.
template <class Ctx>
class ZpRecordList {
public:
    typedef ZpCentralDirEntry<Ctx> Entry;
    typedef boost::shared_ptr<Entry> EntryPtr;
    typedef boost::shared_ptr<ZpRecordStore> StorePtr;

    // const_iterator walks the positions; dereferencing makes the record's object.
    class const_iterator {
    public:
        typedef std::random_access_iterator_tag iterator_category;
        typedef EntryPtr value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const EntryPtr* pointer;
        typedef const EntryPtr& reference;

        const_iterator() = default;
        const_iterator(const ZpRecordList* list, std::size_t pos) : fList(list), fPos(pos) {}
        reference operator*() const { return (*fList)[fPos]; }
        pointer operator->() const { return &(*fList)[fPos]; }
        const_iterator& operator++() {
            ++fPos;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++fPos;
            return old;
        }
        const_iterator operator+(difference_type n) const {
            return const_iterator(fList, fPos + static_cast<std::size_t>(n));
        }
        difference_type operator-(const const_iterator& o) const {
            return static_cast<difference_type>(fPos) - static_cast<difference_type>(o.fPos);
        }
        bool operator==(const const_iterator& o) const { return fPos == o.fPos; }
        bool operator!=(const const_iterator& o) const { return fPos != o.fPos; }
        // position returns the index the iterator stands at.
        std::size_t position() const { return fPos; }

    private:
        const ZpRecordList* fList = nullptr;
        std::size_t fPos = 0;
    };
    typedef const_iterator iterator;

    // size, empty, capacity, reserve and clear act on the positions as a vector's would.
    std::size_t size() const { return fSource.size(); }
    bool empty() const { return fSource.empty(); }
    std::size_t capacity() const { return fSource.capacity(); }
    void reserve(std::size_t n) { fSource.reserve(n); }
    void clear() {
        fSource.clear();
        fIdentity = true;
        fObjectAt.clear();
        fObjects.clear();
        fFreeObjects.clear();
        fNamesValid = false;
        fOffsets.clear();
        changed();
    }

    // operator[] returns the record at position i (below size()), making its object first.
    const EntryPtr& operator[](std::size_t i) const {
        if (fObjectAt.empty())
            fObjectAt.resize(fSource.size());
        if (fObjectAt[i] == 0)
            fObjectAt[i] = newObject(materialise(i));
        return fObjects[fObjectAt[i] - 1];
    }
    const EntryPtr& front() const { return (*this)[0]; }
    const EntryPtr& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // name returns the name of the record at position i up to its first NUL, without making
    // its object.
    std::string_view name(std::size_t i) const {
        if (const Entry* object = objectAt(i)) {
            const char* text = object->fFilename.get();
            return text != nullptr ? std::string_view(text) : std::string_view();
        }
        const std::uint32_t source = fSource[i];
        if (isWrittenSource(source))
            return fWritten->name(source & ~kWritten);
        return fStore->name(source);
    }

    // nameIs is true when name(i) is `wanted` (which holds no NUL), without making the
    // record's object.
    bool nameIs(std::size_t i, std::string_view wanted) const {
        const std::uint32_t source = fSource[i];
        if (source == kObject)
            return name(i) == wanted;
        if (isWrittenSource(source))
            return fWritten->nameIs(source & ~kWritten, wanted);
        return fStore->nameIs(source, wanted);
    }

    // findWritten returns the position of the record named `wanted` (which holds no NUL)
    // among those kept as written bytes, or size(), through an index of their positions that
    // the list keeps up to date as records are kept: for a list that grows by many records
    // between lookups, as an update's does.
    std::size_t findWritten(std::string_view wanted) const {
        const auto nameAt = [this](std::size_t p) { return name(p); };
        if (!fNamesValid) {
            fNames.clear();
            for (std::size_t i = 0; i < fSource.size(); ++i)
                if (isWritten(i))
                    fNames.add(name(i), i, nameAt);
            fNamesValid = true;
        }
        const std::size_t found = fNames.find(wanted, nameAt);
        return found == RecordNameIndex::kNone ? size() : found;
    }

    // find returns the first position from `from` on whose name is `wanted` (which holds no
    // NUL), or size(), without making objects. While the positions are still the store's own
    // records in order, the store's record lengths are scanned directly.
    std::size_t find(std::string_view wanted, std::size_t from = 0) const {
        if (fIdentity && fStore && fSource.size() == fStore->size())
            return fStore->find(wanted, from);
        for (std::size_t i = from; i < size(); ++i)
            if (nameIs(i, wanted))
                return i;
        return size();
    }

    // push_back appends a record object.
    void push_back(const EntryPtr& entry) {
        if (fObjectAt.empty())
            fObjectAt.resize(fSource.size());
        fSource.push_back(kObject);
        fIdentity = false;
        fObjectAt.push_back(newObject(entry));
        if (!fOffsets.empty())
            fOffsets.push_back(kNoOffset);
        changed();
    }
    // erase removes the record at `it` and returns the position after it.
    const_iterator erase(const_iterator it) {
        const std::size_t pos = it.position();
        fSource.erase(fSource.begin() + static_cast<std::ptrdiff_t>(pos));
        fIdentity = false;
        if (!fObjectAt.empty()) {
            // The object goes with its position; its number is not given out again.
            if (fObjectAt[pos] != 0)
                fObjects[fObjectAt[pos] - 1].reset();
            fObjectAt.erase(fObjectAt.begin() + static_cast<std::ptrdiff_t>(pos));
        }
        fNamesValid = false;
        if (!fOffsets.empty())
            fOffsets.erase(fOffsets.begin() + static_cast<std::ptrdiff_t>(pos));
        changed();
        return const_iterator(this, pos);
    }

    // keepWritten turns the record object at position i, which an update has written for
    // good, into the bytes it goes into the directory as (`bytes`, `length`: what writeCDH
    // writes) in the list's store of written records, and lets the object go; its number is
    // given to the next object made, as no reference to it is held once its entry is done
    // with. The position keeps its name; its object is made again from the bytes only if
    // asked for.
    void keepWritten(std::size_t i, const std::uint8_t* bytes, std::size_t length) {
        if (!fWritten)
            fWritten = boost::make_shared<ZpRecordStore>();
        if (fWritten->size() >= kWritten - 1)
            throw PackageException<typename Ctx::String>(PkgErr_TooManyCDEntries);
        fSource[i] = static_cast<std::uint32_t>(fWritten->append(bytes, length)) | kWritten;
        fIdentity = false;
        if (!fObjectAt.empty() && fObjectAt[i] != 0) {
            fObjects[fObjectAt[i] - 1].reset();
            fFreeObjects.push_back(fObjectAt[i]);
            fObjectAt[i] = 0;
        }
        if (fNamesValid)
            fNames.add(name(i), i, [this](std::size_t p) { return name(p); });
    }
    // hasWritten is true once a record has been kept as written bytes.
    bool hasWritten() const { return fWritten && fWritten->size() != 0; }
    // isWritten is true when the record at position i is kept as written bytes (whether or
    // not its object has been made again since).
    bool isWritten(std::size_t i) const { return isWrittenSource(fSource[i]); }
    // writtenBytes returns the bytes of the written record at position i (see isWritten)
    // and, in `length`, how many there are.
    const std::uint8_t* writtenBytes(std::size_t i, std::size_t& length) const {
        return fWritten->recordBytes(fSource[i] & ~kWritten, length);
    }
    // writtenFields takes the written record at position i apart.
    ZpRecordFields writtenFields(std::size_t i) const {
        return fWritten->fields(fSource[i] & ~kWritten);
    }

    // forEachObject calls visit(const Entry*) for every record whose object has been made.
    template <class Visit>
    void forEachObject(const Visit& visit) const {
        for (const EntryPtr& object : fObjects)
            if (object)
                visit(static_cast<const Entry*>(object.get()));
    }

    // useStore makes `store` the source of the records appended with appendStored; records
    // listed from an earlier store become objects first.
    void useStore(const StorePtr& store) {
        for (std::size_t i = 0; i < fSource.size(); ++i) {
            if (fSource[i] != kObject && !isWrittenSource(fSource[i])) {
                (*this)[i];
                fSource[i] = kObject;
                if (!fOffsets.empty())
                    fOffsets[i] = kNoOffset;
                fIdentity = false;
            }
        }
        fStore = store;
    }
    // appendStored appends the `count` records of the store from index `first` on.
    void appendStored(std::size_t first, std::size_t count) {
        fSource.reserve(fSource.size() + count);
        fIdentity = fIdentity && first == fSource.size();
        for (std::size_t i = first; i < first + count; ++i)
            fSource.push_back(static_cast<std::uint32_t>(i));
        if (!fObjectAt.empty())
            fObjectAt.resize(fSource.size());
        if (!fOffsets.empty())
            fOffsets.resize(fSource.size(), kNoOffset);
        changed();
    }
    // appendCarried appends record `index` of the store, whose entry now starts at `offset`.
    void appendCarried(std::size_t index, std::uint64_t offset) {
        if (fOffsets.empty())
            fOffsets.resize(fSource.size(), kNoOffset);
        fSource.push_back(static_cast<std::uint32_t>(index));
        fOffsets.push_back(offset);
        fIdentity = false;
        if (!fObjectAt.empty())
            fObjectAt.push_back(0);
        changed();
    }
    // objectAt returns the object of the record at position i if it has been made, else null.
    Entry* objectAt(std::size_t i) const {
        return fObjectAt.empty() || fObjectAt[i] == 0 ? nullptr : fObjects[fObjectAt[i] - 1].get();
    }
    // storeIndex returns the store's index of the record at position i, or -1 when it was
    // added as an object or kept as written bytes.
    std::ptrdiff_t storeIndex(std::size_t i) const {
        return fSource[i] == kObject || isWrittenSource(fSource[i])
                   ? -1
                   : static_cast<std::ptrdiff_t>(fSource[i]);
    }
    // carriedOffset returns the offset the record at position i was carried to, or kNoOffset
    // when it was not carried.
    std::uint64_t carriedOffset(std::size_t i) const {
        return fOffsets.empty() ? kNoOffset : fOffsets[i];
    }
    static constexpr std::uint64_t kNoOffset = ~std::uint64_t(0);
    // store returns the store the records were read into (null when none was read).
    const StorePtr& store() const { return fStore; }
    // generation changes whenever a record is added or removed, so that an index of the
    // positions knows when it is stale; no two lists ever share a generation.
    std::uint64_t generation() const { return fGeneration; }

private:
    static constexpr std::uint32_t kObject = 0xFFFFFFFF;  // a record added as an object
    static constexpr std::uint32_t kWritten = 0x80000000; // marks an index into fWritten

    static bool isWrittenSource(std::uint32_t source) {
        return source != kObject && (source & kWritten) != 0;
    }
    // newObject keeps `entry` among the objects and returns its number.
    std::uint32_t newObject(const EntryPtr& entry) const {
        if (!fFreeObjects.empty()) {
            const std::uint32_t number = fFreeObjects.back();
            fFreeObjects.pop_back();
            fObjects[number - 1] = entry;
            return number;
        }
        fObjects.push_back(entry);
        return static_cast<std::uint32_t>(fObjects.size());
    }

    void changed() { fGeneration = sGenerations.fetch_add(1, std::memory_order_relaxed) + 1; }

    EntryPtr materialise(std::size_t pos) const {
        EntryPtr entry = boost::make_shared<Entry>();
        const std::uint32_t source = fSource[pos];
        if (isWrittenSource(source)) {
            entry->assign(fWritten->fields(source & ~kWritten));
            return entry;
        }
        entry->assign(fStore->fields(source));
        const std::uint64_t offset = carriedOffset(pos);
        if (offset != kNoOffset) {
            entry->fLocalHeaderOffset = offset;
            entry->fCDH.fLocalHeaderOffset = static_cast<std::uint32_t>(offset);
        }
        return entry;
    }

    StorePtr fStore;
    // fSource holds, per position, the record's index in fStore or kObject.
    std::vector<std::uint32_t> fSource;
    // fIdentity is true while every position is the store's record of that index.
    bool fIdentity = true;
    // fObjectAt holds, per position, the number of its object in fObjects (counted from 1; 0
    // while it has none): four bytes a position, and none until the first object. fObjects
    // holds the objects made so far, where references to them stay valid as more are made.
    mutable std::vector<std::uint32_t> fObjectAt;
    mutable std::deque<EntryPtr> fObjects;
    // fFreeObjects are numbers of fObjects whose records were kept as written (keepWritten).
    mutable std::vector<std::uint32_t> fFreeObjects;
    // fWritten holds the records kept as written bytes.
    StorePtr fWritten;
    // fNames finds the records kept as written by name (findWritten); it is built again after
    // a record is removed (fNamesValid false).
    mutable RecordNameIndex fNames;
    mutable bool fNamesValid = true;
    // fOffsets holds, per position, the offset a carried record's entry got (kNoOffset for the
    // others); it stays empty until the first record is carried.
    std::vector<std::uint64_t> fOffsets;
    std::uint64_t fGeneration = 0;
    static inline std::atomic<std::uint64_t> sGenerations{0};
};

} // namespace zip
} // namespace pkg
