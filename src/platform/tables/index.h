// SPDX-License-Identifier: MIT
// Index files: the page-based B+tree that orders a table's records by a
// key expression. The bytes of the file are in index_format.h.
//
// Deletion leaves pages underfull and never merges them: the height never
// grows from a deletion, so every operation stays O(log n), and a rebuild
// (pack, INDEX ON, a stale file) packs the pages again.
//
// The index holds nothing the table lacks: a file that was not closed
// cleanly, of another format, or tied to the table as it was before a change
// (its record count, change counter, size, times or inode differ), is
// rebuilt from the table when opened. A tree found broken while in use
// raises IndexCorrupted, and the area that met it rebuilds it and goes on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/closing.h"
#include "platform/core/core.h"
#include "platform/tables/index_build.h"
#include "platform/tables/key_expr.h"
#include "platform/tables/page_cache.h"

namespace plat::db {

class Table;

class Index;

// Thrown where a walk or a change meets pages that do not hold a sound tree.
struct IndexCorrupted {
    Index* index;
};

class Index {
  public:
    static constexpr std::size_t kPage = dax::kPage;

    struct Cursor {
        std::uint32_t page = 0;  // 0: nowhere
        int slot = 0;
    };

    // Opens an index file of `table`. A stale one comes back unread, for the
    // caller to rebuild (rebuildAll(), with the other indexes of the table
    // it opens) before any use; so does a damaged one whose key expression
    // can be read and compiled (cut short, a root outside the file), and
    // its rebuild is told through ErrorHandlers::notice. A missing or
    // unreadable file comes back as nullptr with `err` filled in; one
    // without a readable key expression raises "index file corrupted".
    static std::unique_ptr<Index> open(Core& p, const std::string& path, Table& table,
                                       RuntimeError& err);
    // INDEX ON: a new file from the table's records, renamed over `path`.
    static std::unique_ptr<Index> build(Core& p, const std::string& path, std::string_view expr,
                                        Table& table);
    ~Index();  // flushes and marks the file clean

    // For tests only: the pages each index opened from now on keeps in
    // memory (0: the program's own number, far more than a test fills), so
    // that a small tree evicts changed pages as a large one does.
    static void setCachePages(std::size_t pages);
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    const std::string& path() const { return path_; }
    const KeyExpr& key() const { return *key_; }
    int keyLength() const { return key_->length(); }

    void insert(const unsigned char* key, std::uint32_t recno);
    void erase(const unsigned char* key, std::uint32_t recno);
    // Rewrites the file from the table (after a pack or a zap).
    void rebuild();
    // Rewrites the files of several indexes of `table` from one scan of it.
    // Those found damaged are told, each once, through the notice handler.
    static void rebuildAll(Core& p, Table& table, const std::vector<Index*>& indexes);
    // The file must be rebuilt before the index is used.
    bool stale() const { return stale_; }
    // After the table's pack (Table::pack's numbers, old to new, 0 for a
    // record removed): an index that was current keeps its entries in their
    // order, each with its record's new number, without reading the table.
    // False, and nothing changed, when it was not current: it is then to be
    // rebuilt.
    bool renumber(const PageVector<std::uint32_t>& newNumber);

    // renumber() for several indexes of one table, begun before its pack
    // of `records` records: their leaves are read on threads of their own
    // while the table is packed, and renumbered there once numbers() gives
    // the pack's numbers (while the pack syncs its copy). The indexes are
    // not to be used until finish(), which the destructor waits for in its
    // place.
    class Renumbering {
      public:
        Renumbering(const std::vector<Index*>& indexes, std::uint32_t records);
        ~Renumbering();
        Renumbering(const Renumbering&) = delete;
        Renumbering& operator=(const Renumbering&) = delete;
        // Table::pack's numbers and the count it kept, as soon as it has
        // them; `newNumber` outlives this renumbering.
        void numbers(const PageVector<std::uint32_t>& newNumber, std::uint32_t kept);
        // With those numbers (given here if numbers() was not called): the
        // files written; those it could not renumber come back, to be
        // rebuilt.
        std::vector<Index*> finish(const PageVector<std::uint32_t>& newNumber);

      private:
        void read(std::size_t i);
        // Waits for numbers(); then renumbers index i.
        void renumber(std::size_t i);
        static bool renumbered(const PageVector<std::uint32_t>& newNumber, std::uint32_t kept,
                               IndexEntries& s);

        std::vector<Index*> indexes_;
        std::uint32_t records_;
        std::vector<char> current_;   // read, and then renumbered
        std::vector<char> threaded_;  // on a thread of its own
        std::vector<IndexEntries> entries_;
        std::vector<std::exception_ptr> failed_;
        std::vector<std::thread> threads_;
        std::mutex m_;
        std::condition_variable given_;
        bool told_ = false;
        const PageVector<std::uint32_t>* newNumber_ = nullptr;  // nullptr: no numbers
        std::uint32_t kept_ = 0;
    };

    // Movement over entries; false when there is no such entry.
    bool first(Cursor& c);
    bool last(Cursor& c);
    bool next(Cursor& c);
    bool prev(Cursor& c);
    // The first entry whose first `len` bytes are >= probe's.
    bool lowerBound(const unsigned char* probe, std::size_t len, Cursor& c);
    // Exactly key || recno.
    bool find(const unsigned char* key, std::uint32_t recno, Cursor& c);
    std::uint32_t recno(const Cursor& c);
    const unsigned char* keyAt(const Cursor& c);

    // Moves whenever an entry is added or removed: cursors taken before are
    // to be found again by their entry.
    std::uint64_t version() const { return version_; }

    // A change of the table the index did not follow, stopped half way:
    // the file is rebuilt when next opened.
    void leftUnfinished() { broken_ = true; }

    // Throws IndexCorrupted and leaves the file to be rebuilt when next
    // opened, should the rebuild not come first.
    [[noreturn]] void corrupted();
    // The database error "index file corrupted", for a file that cannot be
    // rebuilt or is no better for it.
    [[noreturn]] void damagedFile();

    // Writes every changed page and syncs the file.
    void sync();
    // Writes every changed page, without a sync.
    void writeOut() { flush(); }

    // Bytes held in memory for pages, for measurement.
    std::size_t cachedBytes() const { return cache_.bytes(); }

  private:
    using Page = PageCache::Page;

    Index(Core& p, Table& t);
    void load(const std::string& path);
    // Before the file is written anew: its pages dropped, its descriptor
    // handed over (to be closed once the new file is renamed over it).
    files::CloseLater release();
    void reload();
    bool leafEntries(std::uint32_t records, IndexEntries& out);
    Page* page(std::uint32_t no);
    bool pageSound(const unsigned char* pg) const;
    Page* newPage(unsigned char type);
    void trim();
    void flush();
    dax::Header header(bool clean) const;
    void writeHeader(bool clean);
    void markChanged();
    [[noreturn]] void fail(const char* info, const char* model, int err);
    int entryLen() const { return keyLength() + 4; }
    int leafCap() const;
    int innerCap() const;
    void insertInner(std::vector<std::uint32_t>& path, std::vector<int>& slots,
                     const unsigned char* sep, std::uint32_t right);
    void descend(const unsigned char* probe, std::size_t len, std::vector<std::uint32_t>* path,
                 std::vector<int>* slots, Cursor& c);
    bool settleForward(Cursor& c);
    // The leaf at the left or right edge of the tree: the first or the last
    // child at every level.
    std::uint32_t edgeLeaf(bool rightmost);

    Core& p_;
    Table& table_;
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<KeyExpr> key_;
    std::uint32_t root_ = 0;
    bool clean_ = true;
    bool broken_ = false;   // an operation failed half way
    bool stale_ = false;    // opened unread, to be rebuilt
    bool damaged_ = false;  // found damaged: its rebuild is told (ErrorHandlers::notice)
    std::uint64_t version_ = 0;
    PageCache cache_;
};

}  // namespace plat::db
