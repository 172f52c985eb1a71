// Index files: key expressions and the page-based B+tree that orders a
// table's records by them.
//
// File layout, 4 KiB pages. Page 0 is the header: magic "PLVDAX", format
// version, key length, root page, page count, the table's record count and
// change counter when the index was last closed, the clean flag, whether
// the key is numeric, and the key expression text. Every other page is a
// leaf (entries in order, linked both ways) or an inner page (n separators,
// n + 1 children). An entry is the key bytes followed by the record number
// big-endian, so memcmp gives a total order with ties broken by record
// number; a separator is the first entry of the subtree to its right.
//
// Deletion leaves pages underfull and never merges them: the height never
// grows from a deletion, so every operation stays O(log n), and a rebuild
// (pack, INDEX ON, a stale file) packs the pages again.
//
// The index holds nothing the table lacks: a file that was not closed
// cleanly, or whose count or change counter differs from its table's, is
// rebuilt from the table when opened.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/core.h"

namespace plat::db {

class Table;

// A compiled key expression over a table's record bytes: field names, "+",
// UPPER, VAL, DTOS, LEFT(x, n), RIGHT(x, n), case ignored. Character keys
// are their bytes; numeric keys (VAL, N fields) are 8 bytes big-endian of
// the value + 2^63, so byte order is numeric order.
class KeyExpr {
  public:
    struct Node;
    // nullptr with `error` set ("undefined identifier", "type mismatch",
    // "expression error") when the text is not a key of this table.
    static std::unique_ptr<KeyExpr> compile(std::string_view text, const Table& table,
                                            std::string& error);
    ~KeyExpr();
    const std::string& text() const { return text_; }
    int length() const { return length_; }
    bool numeric() const { return numeric_; }
    // Writes length() bytes.
    void eval(const char* record, unsigned char* out) const;
    // The key bytes of a number, for seeking a numeric key.
    static void encodeNumber(std::int64_t v, unsigned char* out);

  private:
    KeyExpr() = default;
    std::string text_;
    int length_ = 0;
    bool numeric_ = false;
    std::unique_ptr<Node> root_;
};

class Index {
  public:
    static constexpr std::size_t kPage = 4096;

    struct Cursor {
        std::uint32_t page = 0;  // 0: nowhere
        int slot = 0;
    };

    // Opens an index file of `table` (rebuilt first when stale). A missing or
    // unreadable file comes back as nullptr with `err` filled in; a damaged
    // one raises "index file corrupted".
    static std::unique_ptr<Index> open(Core& p, const std::string& path, Table& table,
                                       RuntimeError& err);
    // INDEX ON: a new file from the table's records, renamed over `path`.
    static std::unique_ptr<Index> build(Core& p, const std::string& path, std::string_view expr,
                                        Table& table);
    ~Index();  // flushes and marks the file clean
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    const std::string& path() const { return path_; }
    const KeyExpr& key() const { return *key_; }
    int keyLength() const { return key_->length(); }

    void insert(const unsigned char* key, std::uint32_t recno);
    void erase(const unsigned char* key, std::uint32_t recno);
    // Rewrites the file from the table (after a pack or a zap).
    void rebuild();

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

    // Raises "index file corrupted" and leaves the file to be rebuilt when
    // next opened.
    [[noreturn]] void corrupted();

    // Writes every changed page and syncs the file.
    void sync();

    // Bytes held in memory for pages, for measurement.
    std::size_t cachedBytes() const { return cache_.size() * kPage; }

  private:
    struct Page {
        std::uint32_t no = 0;
        bool dirty = false;
        std::list<std::uint32_t>::iterator lru;
        unsigned char data[kPage];
    };

    Index(Core& p, Table& t) : p_(p), table_(t) {}
    static void writeFile(Core& p, const std::string& path, const KeyExpr& key, Table& table);
    void load(const std::string& path);
    Page* page(std::uint32_t no);
    Page* newPage(unsigned char type);
    void trim();
    void flush();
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
    std::uint32_t pages_ = 0;
    bool clean_ = true;
    bool broken_ = false;  // an operation failed half way
    std::uint64_t version_ = 0;
    std::unordered_map<std::uint32_t, std::unique_ptr<Page>> cache_;
    std::list<std::uint32_t> lru_;
};

}  // namespace plat::db
