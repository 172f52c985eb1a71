// SPDX-License-Identifier: MIT
#include "platform/tables/table_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/os_errors.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/index_format.h"
#include "platform/tables/journal_format.h"
#include "platform/tables/journal_trust.h"
#include "platform/tables/key_expr.h"
#include "platform/tables/le_bytes.h"

namespace plat::db::check {

using namespace plat::literals;

// Reads a table, its index files and leftover journals, and turns the inconsistencies it meets
// into French findings collected in one shared Findings. For a table, the header is validated
// first, because the lengths it gives place and bound the later reads; then come the record count,
// the end mark and the records. An index is first matched to its table by key expression and tie,
// then TreeWalk gathers its entries in tree order, and entriesMatch compares them with keys
// computed afresh from the records. Journals are judged by their file status before their contents
// are read.
std::string Finding::line() const {
    return file + (where.empty() ? std::string() : ", " + where) + " : " + what;
}

void Findings::add(std::string file, std::string where, std::string what) {
    // The count goes up even when the finding is dropped: with keep_ at 100, the 101st call raises
    // total_ to 101 and stores nothing. Callers can therefore rely on total() to know whether
    // something was wrong, but not on the size of kept().
    if (total_++ < keep_) kept_.push_back({std::move(file), std::move(where), std::move(what)});
}

namespace {

std::string head() {
    return std::string("en-tête"_cp);
}

std::string num(std::uint64_t n) {
    return std::to_string(n);
}

std::string reason(int err) {
    const std::string_view r = frenchReason(err);
    // An error without a French text still gives something to print, its number: "erreur 5" for
    // instance.
    return r.empty() ? "erreur " + std::to_string(err) : std::string(r);
}

std::string hex(unsigned char c) {
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", c);
    return b;
}

// A field's bytes as they can be shown: control bytes as '?'.
std::string shown(const char* bytes, std::size_t n) {
    while (n > 0 && *bytes == ' ') ++bytes, --n;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    // Works on a copy already trimmed at both ends, so the record buffer stays as read; a field of
    // blanks only shows as nothing between the quotes.
    std::string s(bytes, n);
    // The cast matters for CP437 accents: where char is signed, bytes from 80h up are negative and
    // would pass for control bytes without it.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return std::string("« "_cp) + s + std::string(" »"_cp);
}

bool blank(const char* b, std::size_t n) {
    return std::all_of(b, b + n, [](char c) { return c == ' '; });
}

// Blanks, a sign, digits, a decimal part, blanks: what dBASE tools write
// and our reader reads as they meant.
bool numberSound(const char* b, std::size_t n) {
    // One pass with a single index, each part optional but the digits. "-12.50 " goes through the
    // sign, 12, the point, 50 and the last blank, ending with digits at 4 and i at 7, the full
    // width.
    std::size_t i = 0;
    while (i < n && b[i] == ' ') ++i;
    if (i < n && (b[i] == '-' || b[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < n && b[i] >= '0' && b[i] <= '9') ++i, ++digits;
    if (i < n && b[i] == '.') {
        ++i;
        while (i < n && b[i] >= '0' && b[i] <= '9') ++i, ++digits;
    }
    while (i < n && b[i] == ' ') ++i;
    // Both halves are needed: "-." uses up its bytes but has no digit, while "1 2" has a digit but
    // stops at the 2, before the end. "5." and ".5" both pass.
    return digits > 0 && i == n;
}

// Eight zeros are how some tools write an empty date; it reads as one.
bool dateSound(const char* b) {
    if (std::string_view(b, 8) == "00000000") return true;
    // Only digits reach readDate, which then decides whether they make a real date; its empty
    // result means they do not.
    for (int i = 0; i < 8; ++i)
        if (b[i] < '0' || b[i] > '9') return false;
    return !readDate(std::string_view(b, 8)).empty();
}

std::string recordAt(std::uint64_t r) {
    return std::string("enregistrement ") + num(r);
}

// Each record's deletion flag and its numeric and date fields.
void checkRecords(int fd, const std::string& name, int hdrLen, int recLen,
                  const std::vector<FieldDef>& fields, std::uint32_t n, Findings& out) {
    std::vector<int> offsets;
    // Byte 0 of a record is its deletion flag, so the first field starts at 1. Widths of 10, 8 and
    // 5 give offsets 1, 11 and 19, for a record of 24 bytes.
    int at = 1;
    for (const FieldDef& f : fields) {
        offsets.push_back(at);
        at += f.width;
    }
    // Whole records per read, as many as fit in 1 MiB and at least one: records of 100 bytes give
    // 10485 of them. The division needs recLen above zero, which readFields ensures since its sum
    // starts at 1.
    const std::size_t per = std::max<std::size_t>(1, (1u << 20) / static_cast<std::size_t>(recLen));
    std::vector<char> buf(per * static_cast<std::size_t>(recLen));
    // Records are numbered from 1 and the step is made at the bottom of the loop, by the size of
    // the chunk just read. With 25000 records of 100 bytes the chunks are 10485, 10485 and 4030.
    for (std::uint32_t first = 1; first <= n;) {
        const std::uint32_t k =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(per, n - first + 1));
        const std::size_t bytes = static_cast<std::size_t>(k) * static_cast<std::size_t>(recLen);
        // The offset is computed in off_t, since the product of a record number and a length can
        // exceed 32 bits.
        if (!files::readAt(fd, buf.data(), bytes,
                           hdrLen + static_cast<off_t>(first - 1) * static_cast<off_t>(recLen))) {
            // One failed read ends the record check: the finding names the first record of the
            // chunk, though the bad bytes may belong to a later one, and the records after it go
            // unexamined.
            out.add(name, recordAt(first), "illisible : " + reason(errno));
            return;
        }
        for (std::uint32_t i = 0; i < k; ++i) {
            const char* rec = &buf[static_cast<std::size_t>(i) * static_cast<std::size_t>(recLen)];
            const std::uint32_t r = first + i;
            if (rec[0] != ' ' && rec[0] != '*')
                out.add(name, recordAt(r),
                        "marque d'effacement " + hex(static_cast<unsigned char>(rec[0])) +
                            ", ni espace ni *");
            for (std::size_t f = 0; f < fields.size(); ++f) {
                const char* v = rec + offsets[f];
                const std::size_t w = static_cast<std::size_t>(fields[f].width);
                // A blank field is a sound empty value whatever its type, so it must be passed
                // over before the number test, which refuses a field without digits.
                if (blank(v, w)) continue;
                const char type = fields[f].type;
                if ((type == 'N' || type == 'F') && !numberSound(v, w))
                    out.add(name, recordAt(r) + ", champ " + fields[f].name,
                            "nombre illisible " + shown(v, w));
                else if (type == 'D' && !dateSound(v))
                    out.add(name, recordAt(r) + ", champ " + fields[f].name,
                            "date illisible " + shown(v, w));
            }
        }
        first += k;
    }
}

// What the header tells of the table file.
struct Layout {
    std::uint64_t size = 0;
    int hdrLen = 0, recLen = 0;
    // The count as the header claims it, which may be more or less than the file really holds;
    // checkCountAndEnd compares the two.
    std::uint32_t count = 0;
    std::vector<FieldDef> fields;
};

// The field descriptors, up to the 0Dh that ends them, adding up to the
// record length; false with a finding when they do not.
bool readFields(const std::vector<char>& header, const std::string& name, int recLen,
                std::vector<FieldDef>& fields, Findings& out) {
    // Starts at 1 for the deletion flag, which belongs to the record length but has no descriptor.
    int sum = 1;
    for (std::size_t pos = 32;; pos += 32) {
        // The bound is tested first so that header[pos] is never read past the end. The end mark
        // needs just its own byte, a descriptor its full 32: in a header of 65 bytes, one
        // descriptor fills 32 to 63 and the mark sits at 64.
        if (pos >= header.size() || (header[pos] != 0x0D && pos + 32 > header.size())) {
            out.add(name, head(), "descripteurs de champs sans marque de fin (0Dh)");
            return false;
        }
        if (header[pos] == 0x0D) break;
        FieldDef f;
        if (!readDescriptor(&header[pos], f)) {
            out.add(name, head() + ", champ " + num(fields.size() + 1), "descripteur illisible");
            return false;
        }
        sum += f.width;
        fields.push_back(f);
    }
    if (fields.empty()) {
        out.add(name, head(), "aucun champ");
        return false;
    }
    // checkRecords finds fields by adding up widths, so a sum that differs from the record length
    // would make it read the wrong bytes, or bytes beyond the record.
    if (sum != recLen) {
        out.add(name, head(),
                "longueur d'enregistrement " + num(static_cast<std::uint64_t>(recLen)) +
                    std::string(", ses champs en font "_cp) + num(static_cast<std::uint64_t>(sum)));
        return false;
    }
    return true;
}

// The header read and sound; false with a finding when the records cannot
// be read by it.
bool readLayout(int fd, const std::string& name, Layout& l, Findings& out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        out.add(name, "", "illisible : " + reason(errno));
        return false;
    }
    l.size = static_cast<std::uint64_t>(st.st_size);
    unsigned char h[32];
    if (l.size < 33 || !files::readAt(fd, h, 32, 0)) {
        out.add(name, head(),
                std::string("fichier trop court pour un en-tête ("_cp) + num(l.size) + " octets)");
        return false;
    }
    l.hdrLen = le16(&h[8]);
    l.recLen = le16(&h[10]);
    l.count = le32(&h[4]);
    // 65 is the least a header can take: 32 fixed bytes, one descriptor of 32 and the end mark.
    // The upper limit also keeps the subtraction of hdrLen from the file size, made later, from
    // going below zero.
    if (l.hdrLen < 65 || static_cast<std::uint64_t>(l.hdrLen) > l.size) {
        out.add(name, head(),
                std::string("longueur d'en-tête "_cp) + num(static_cast<std::uint64_t>(l.hdrLen)) +
                    " impossible dans un fichier de " + num(l.size) + " octets");
        return false;
    }
    std::vector<char> header(static_cast<std::size_t>(l.hdrLen));
    if (!files::readAt(fd, header.data(), header.size(), 0)) {
        out.add(name, head(), "illisible : " + reason(errno));
        return false;
    }
    return readFields(header, name, l.recLen, l.fields, out);
}

// The header's count beside the whole records the file holds, and the
// 1Ah that ends them.
void checkCountAndEnd(int fd, const std::string& name, const Layout& l, Findings& out) {
    const std::uint64_t size = l.size, count = l.count;
    // The bytes after the header. With a header of 97, records of 50 and a count of 3, a sound
    // file has 248 bytes: body is 151, full is 3, and the byte left over is the end mark.
    const std::uint64_t body = size - static_cast<std::uint64_t>(l.hdrLen);
    const std::uint64_t len = static_cast<std::uint64_t>(l.recLen);
    const std::uint64_t full = body / len;
    auto byteAt = [&](std::uint64_t at) {
        // A failed read leaves 0 here, which is not 1Ah and so counts as a missing mark.
        unsigned char c = 0;
        files::readAt(fd, &c, 1, static_cast<off_t>(at));
        return c;
    };
    if (count > full) {
        // What follows the last whole record. A single 1Ah is the end mark and not the start of a
        // cut record, so then just the count is reported. With records of 50 and a body of 120,
        // rest is 20 and record 3 is reported as cut.
        const std::uint64_t rest = body % len;
        if (rest > 1 || (rest == 1 && byteAt(size - 1) != 0x1A))
            out.add(name, recordAt(full + 1),
                    std::string("coupé : "_cp) + num(rest) + " octets sur " + num(len));
        out.add(name, head(),
                "compte " + num(count) + " enregistrements, le fichier n'en contient que " +
                    num(full) + " entiers");
    } else {
        // The bytes beyond the counted records, where the end mark should come first. With 3
        // records of 50 counted, a body of 201 leaves 51, more than one record, and the count is
        // at fault; a body of 200 leaves 50, and the end mark tests below decide.
        const std::uint64_t tail = body - count * len;
        if (full > count && tail > len) {
            out.add(name, head(),
                    "compte " + num(count) + " enregistrements, le fichier en contient " +
                        num(full) + " entiers");
        } else if (tail == 0) {
            out.add(name, "fin", "marque de fin (1Ah) absente");
        } else if (byteAt(size - tail) != 0x1A) {
            out.add(name, "fin",
                    std::string("marque de fin (1Ah) absente : "_cp) + hex(byteAt(size - tail)) +
                        std::string(" à sa place"_cp));
        } else if (tail > 1) {
            out.add(name, "fin", num(tail - 1) + std::string(" octets après la marque de fin"_cp));
        }
    }
}

}  // namespace

bool checkTableFile(int fd, const std::string& name, Findings& out) {
    Layout l;
    // Stops here on a bad layout, as the steps below divide by the record length and trust the
    // header length to lie within the file. Past this point the result is true even if findings
    // are added.
    if (!readLayout(fd, name, l, out)) return false;
    checkCountAndEnd(fd, name, l, out);
    // Just the records that are both counted by the header and whole in the file are examined. The
    // smaller of the two numbers fits in 32 bits because the count does.
    const std::uint64_t full =
        (l.size - static_cast<std::uint64_t>(l.hdrLen)) / static_cast<std::uint64_t>(l.recLen);
    checkRecords(fd, name, l.hdrLen, l.recLen, l.fields,
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(l.count, full)), out);
    return true;
}

void checkFields(const Table& table, const std::string& name, const std::vector<FieldDef>& fields,
                 Findings& out) {
    auto described = [](const FieldDef& f) {
        return f.name + " " + f.type + "(" + num(static_cast<std::uint64_t>(f.width)) + ")";
    };
    const std::vector<FieldDef>& have = table.fields();
    // Fields are compared by position, so one missing in the middle shifts the rest: with A, B, C
    // expected and A, C present, field 2 is C instead of B and field 3 is absent, C expected.
    for (std::size_t i = 0; i < std::max(have.size(), fields.size()); ++i) {
        const std::string where = "champ " + num(i + 1);
        if (i >= have.size())
            out.add(name, where, std::string("absent ; attendu "_cp) + described(fields[i]));
        else if (i >= fields.size())
            out.add(name, where, described(have[i]) + std::string(" en trop"_cp));
        else if (have[i].name != fields[i].name || have[i].type != fields[i].type ||
                 have[i].width != fields[i].width)
            out.add(name, where, described(have[i]) + " au lieu de " + described(fields[i]));
    }
}

namespace {

// The walk of one index file's tree, page by page from the root; the first
// fault it meets is the finding (the file is built again either way).
class TreeWalk {
  public:
    TreeWalk(int fd, std::uint32_t pages, std::size_t keyLength, const std::string& name,
             Findings& out)
        : fd_(fd),
          pages_(pages),
          e_(keyLength + 4),
          lcap_(dax::leafCapFor(static_cast<int>(e_))),
          icap_(dax::innerCapFor(static_cast<int>(e_))),
          name_(name),
          out_(out),
          visited_(pages, false) {}

    // The root has no bounds and is charged to the header, as page 0 stands for it in `from`.
    // chained() must come second: it relies on the leaf order that a complete visit has recorded.
    bool walk(std::uint32_t root) { return visit(root, 0, 0, nullptr, nullptr) && chained(); }
    // The entries of the leaves end to end, key then record number, in strictly rising order.
    // Complete only once walk() has returned true.
    const std::vector<unsigned char>& entries() const { return entries_; }

  private:
    std::string page(std::uint32_t no) const { return "page " + num(no); }
    // Returns false so that a caller can report and give up in one statement; the false then
    // climbs through the recursion and ends the walk.
    bool fault(const std::string& where, const std::string& what) {
        out_.add(name_, where, what);
        return false;
    }
    bool read(std::uint32_t no, unsigned char* pg) {
        return files::readAt(fd_, pg, dax::kPage, static_cast<off_t>(no) * dax::kPage);
    }

    // `lo` (inclusive) and `hi` (exclusive) bound the subtree's entries.
    bool visit(std::uint32_t no, std::uint32_t from, int depth, const unsigned char* lo,
               const unsigned char* hi) {
        // A bad pointer is blamed on the page that holds it, not on the page it names.
        const std::string origin = from == 0 ? head() : page(from);
        // Must come before visited_ is indexed, which has one slot per page. Page 0 is the header
        // and can't be a node.
        if (no == 0 || no >= pages_)
            return fault(origin, "pointeur vers la page " + num(no) + ", hors du fichier (" +
                                     num(pages_) + " pages)");
        // Refusing a page seen before stops loops as well as two parents sharing a child, which
        // would list its entries twice.
        if (visited_[no])
            return fault(origin, "pointeur vers la page " + num(no) +
                                     std::string(", déjà atteinte par un autre chemin"_cp));
        visited_[no] = true;
        // visited_ alone would let a chain of one-child pages recurse as deep as the file has
        // pages; this bounds the call stack.
        if (depth > 64) return fault(page(no), "arbre trop profond");
        // Each level needs its own buffer: the bounds handed to the children point into the
        // separators of this page, which must stay in place until they have all been visited.
        std::vector<unsigned char> pg(dax::kPage);
        if (!read(no, pg.data())) return fault(page(no), "illisible");
        if (std::all_of(pg.begin(), pg.end(), [](unsigned char c) { return c == 0; }))
            return fault(page(no), std::string("vide : que des zéros"_cp));
        const unsigned char type = pg[dax::kTypeAt];
        const int n = dax::count(pg.data());
        // Compares the whole entry, record number included, so records with equal keys still have
        // a definite order. A null bound means no limit on that side.
        auto outOfOrder = [&](const unsigned char* en) {
            return (lo && std::memcmp(en, lo, e_) < 0) || (hi && std::memcmp(en, hi, e_) >= 0);
        };
        if (type == dax::kLeaf) {
            // Checked before the entries are touched, since a count too large would carry the loop
            // past the end of the page.
            if (n > lcap_)
                return fault(page(no), num(static_cast<std::uint64_t>(n)) +
                                           std::string(" entrées, la page en tient "_cp) +
                                           num(static_cast<std::uint64_t>(lcap_)));
            // The first leaf reached sets the depth and the others must match it: after a leaf at
            // depth 2, one at depth 3 is a fault.
            if (leafDepth_ < 0) leafDepth_ = depth;
            if (depth != leafDepth_)
                return fault(page(no),
                             std::string("feuille à une autre profondeur que les autres"_cp));
            for (int i = 0; i < n; ++i) {
                const unsigned char* en =
                    dax::entries(pg.data()) + static_cast<std::size_t>(i) * e_;
                // The comparison is with the last entry gathered so far, which may come from the
                // previous leaf, so the order holds across pages too. An equal entry is refused as
                // well.
                const bool afterLast =
                    entries_.empty() || std::memcmp(&entries_[entries_.size() - e_], en, e_) < 0;
                if (!afterLast || outOfOrder(en))
                    return fault(page(no) + std::string(", entrée "_cp) +
                                     num(static_cast<std::uint64_t>(i) + 1),
                                 std::string("clé hors d'ordre"_cp));
                entries_.insert(entries_.end(), en, en + e_);
            }
            leaves_.push_back(no);
            return true;
        }
        if (type != dax::kInner)
            return fault(page(no), "type " + num(type) + ", ni feuille ni page interne");
        if (n > icap_)
            return fault(page(no), num(static_cast<std::uint64_t>(n)) +
                                       std::string(" séparateurs, la page en tient "_cp) +
                                       num(static_cast<std::uint64_t>(icap_)));
        const unsigned char* seps = dax::separators(pg.data(), icap_);
        for (int k = 0; k < n; ++k) {
            const unsigned char* sep = seps + static_cast<std::size_t>(k) * e_;
            // Separators must rise strictly and stay within the bounds of this page, or the ranges
            // handed down to the children would be empty or overlap.
            if ((k > 0 && std::memcmp(sep - e_, sep, e_) >= 0) || outOfOrder(sep))
                return fault(page(no) + std::string(", séparateur "_cp) +
                                 num(static_cast<std::uint64_t>(k) + 1),
                             std::string("clé hors d'ordre"_cp));
        }
        // n separators part n + 1 children. With two, s0 and s1, the children cover lo to s0, s0
        // to s1 and s1 to hi, each without its upper end; with none, the one child inherits both
        // bounds.
        for (int k = 0; k <= n; ++k) {
            const unsigned char* l = k == 0 ? lo : seps + static_cast<std::size_t>(k - 1) * e_;
            const unsigned char* h = k == n ? hi : seps + static_cast<std::size_t>(k) * e_;
            if (!visit(dax::child(pg.data(), k), no, depth + 1, l, h)) return false;
        }
        return true;
    }

    // The leaves linked both ways in the order of the tree.
    bool chained() {
        unsigned char pg[dax::kPage];
        for (std::size_t i = 0; i < leaves_.size(); ++i) {
            if (!read(leaves_[i], pg)) return fault(page(leaves_[i]), "illisible");
            // 0 marks both ends of the chain. For leaves 3, 1, 7 in tree order, page 1 must have 3
            // before it and 7 after it, and page 7 must have 0 after it.
            const std::uint32_t next = i + 1 < leaves_.size() ? leaves_[i + 1] : 0;
            const std::uint32_t prev = i > 0 ? leaves_[i - 1] : 0;
            if (dax::nextOf(pg) != next || dax::prevOf(pg) != prev)
                return fault(page(leaves_[i]), std::string("chaînage des feuilles rompu"_cp));
        }
        return true;
    }

    int fd_;
    std::uint32_t pages_;
    // Bytes per entry: the key and 4 for the record number. It must stay declared before the two
    // capacities, which are computed from it when the members are initialised.
    std::size_t e_;
    int lcap_, icap_;
    // This and the findings are references, so both must outlive the walk.
    const std::string& name_;
    Findings& out_;
    // One flag per page of the file, set when a visit accepts the pointer to it.
    std::vector<bool> visited_;
    std::vector<std::uint32_t> leaves_;
    std::vector<unsigned char> entries_;
    int leafDepth_ = -1;
};

// Every record once, with the key its record gives.
bool entriesMatch(const std::vector<unsigned char>& entries, const KeyExpr& key, Table& table,
                  const std::string& name, Findings& out) {
    const std::size_t k = static_cast<std::size_t>(key.length()), e = k + 4;
    const std::uint32_t n = table.count();
    // All the keys are computed in one scan of the table, record r at (r - 1) * k, because the
    // index lists records in key order and not in file order.
    std::vector<unsigned char> keys(static_cast<std::size_t>(n) * k);
    table.scan([&](std::uint32_t r, const char* rec) {
        key.eval(rec, &keys[static_cast<std::size_t>(r - 1) * k]);
    });
    // One slot more than the records, so that record numbers from 1 to n index it directly; slot 0
    // goes unused.
    std::vector<bool> met(static_cast<std::size_t>(n) + 1, false);
    // Compared with the total at the end, which still grows once the list of kept findings is
    // full.
    const std::size_t before = out.total();
    for (std::size_t i = 0; i * e < entries.size(); ++i) {
        const unsigned char* en = &entries[i * e];
        const std::uint32_t r = dax::getRecno(en + k);
        // Must come first: a number outside 1 to n would index past met and keys.
        if (r < 1 || r > n) {
            out.add(name, std::string("entrée "_cp) + num(i + 1),
                    std::string("pour l'enregistrement "_cp) + num(r) + ", hors de la table (" +
                        num(n) + " enregistrements)");
            continue;
        }
        if (met[r]) {
            out.add(name, recordAt(r), std::string("indexé deux fois"_cp));
            continue;
        }
        // Marked before the key is compared, so a record with a wrong key is reported for that
        // alone and not also as absent.
        met[r] = true;
        if (std::memcmp(en, &keys[static_cast<std::size_t>(r - 1) * k], k) != 0)
            out.add(name, recordAt(r),
                    std::string("clé de l'index différente de celle de l'enregistrement"_cp));
    }
    for (std::uint32_t r = 1; r <= n; ++r)
        if (!met[r]) out.add(name, recordAt(r), "absent de l'index");
    return out.total() == before;
}

}  // namespace

IndexVerdict checkIndexFile(Core& p, const std::string& path, const std::string& name,
                            const std::string& expr, Table& table, Findings& out) {
    (void)p;
    const int fd = files::openRegular(path, O_RDONLY);
    if (fd < 0) {
        out.add(name, "",
                errno == ENOENT ? std::string("fichier absent") : "illisible : " + reason(errno));
        return IndexVerdict::Missing;
    }
    // Closes the descriptor on every return below, whatever the verdict.
    struct Closer {
        int fd;
        ~Closer() { io::close(fd); }
    } closer{fd};
    auto wrong = [&](const std::string& where, const std::string& what) {
        out.add(name, where, what);
        return IndexVerdict::Wrong;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return wrong("", "illisible : " + reason(errno));
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    unsigned char pg[dax::kPage] = {};
    // A file shorter than a page is read for what it has, and the rest of pg stays zero.
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(dax::kPage, size));
    dax::Header h;
    dax::Format format = dax::Format::NotIndex;
    if (got > 0 && files::readAt(fd, pg, got, 0)) format = dax::readHeader(pg, h);
    if (format == dax::Format::NotIndex) return wrong(head(), "n'est pas un fichier d'index");
    // The expression would run beyond the bytes really read, so part of it would be the zeros that
    // fill pg.
    if (dax::kExprAt + h.expr.size() > got)
        return wrong(head(), std::string("coupé dans l'en-tête ("_cp) + num(size) + " octets)");
    // Comes before the tie to the table is looked at, so an index made for another key is Wrong
    // and never merely Stale.
    if (h.expr != expr)
        return wrong(head(), std::string("expression de clé "_cp) +
                                 shown(h.expr.data(), h.expr.size()) + " au lieu de " +
                                 shown(expr.data(), expr.size()));
    std::string error;
    std::unique_ptr<KeyExpr> key = KeyExpr::compile(h.expr, table, error);
    if (!key)
        return wrong(head(),
                     std::string("expression de clé illisible pour sa table ("_cp) + error + ")");
    // Not tied to its table as it now is (another format, not closed
    // cleanly, the table changed since by another program or by a stop):
    // no damage, since the next open builds it again without reading it.
    if (format == dax::Format::Other || !h.clean ||
        static_cast<int>(h.keyLength) != key->length() || !(h.tie == table.seen()))
        return IndexVerdict::Stale;
    // The product is taken in 64 bits, so that a large page count can't wrap and pass: 3 pages
    // need 12288 bytes. It also ties the page count, which sizes the visited flags in TreeWalk, to
    // the real size of the file.
    if (got < dax::kPage || size < std::uint64_t{h.pages} * dax::kPage)
        return wrong("", std::string("coupé : "_cp) + num(size) + " octets pour les " +
                             num(h.pages) +
                             std::string(" pages de 4096 octets que dit l'en-tête"_cp));
    if (h.root == 0 || h.root >= h.pages)
        return wrong(head(), "racine en page " + num(h.root) + ", hors du fichier (" +
                                 num(h.pages) + " pages)");
    TreeWalk walk(fd, h.pages, static_cast<std::size_t>(key->length()), name, out);
    // The walk has already added its finding. Entries are matched to records only after a complete
    // walk, or those on pages not reached would be reported as absent.
    if (!walk.walk(h.root)) return IndexVerdict::Wrong;
    return entriesMatch(walk.entries(), *key, table, name, out) ? IndexVerdict::Sound
                                                                : IndexVerdict::Wrong;
}

bool checkJournals(Findings& out) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(".")) {
        while (dirent* e = ::readdir(d))
            if (isJournalName(e->d_name)) names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir gives names in no set order; sorting makes the findings come out the same from one
    // run to the next.
    std::sort(names.begin(), names.end());
    const std::string refused = std::string(" : aucun démarrage tant qu'il est là"_cp);
    for (const std::string& name : names) {
        struct stat st;
        // lstat judges a symbolic link itself, not its target. A journal that has gone since the
        // listing is passed over, but still counts in the result.
        if (::lstat(name.c_str(), &st) != 0) continue;
        const std::string whose = "journal de " + files::userName(st.st_uid);
        switch (journal::distrust(st)) {
            case journal::Distrust::NotRegular:
                out.add(name, "",
                        std::string("pas un fichier ordinaire, ne peut pas être un journal"_cp) +
                            refused);
                // Goes on to the next journal, not just out of the switch, so the contents of a
                // distrusted one are not read.
                continue;
            case journal::Distrust::OtherOwner:
                out.add(name, "", whose + ", pas de " + files::userName(::geteuid()) + refused);
                continue;
            case journal::Distrust::WritableByOthers: {
                out.add(name, "",
                        whose + ", modifiable par d'autres (droits " +
                            files::octalMode(st.st_mode) + ")" + refused);
                continue;
            }
            case journal::Distrust::None:
                break;
        }
        std::string all;
        journal::Contents c;
        // Stays Torn when the file is larger than kMaxJournal or can't be read, as unframe is then
        // not called.
        journal::Framed framed = journal::Framed::Torn;
        if (static_cast<std::uint64_t>(st.st_size) <= journal::kMaxJournal &&
            files::readRegular(name, all, journal::kMaxJournal))
            framed = journal::unframe(all, c);
        const std::string capture = c.capture.empty() ? std::string() : " (" + c.capture + ")";
        switch (framed) {
            case journal::Framed::Torn:
                out.add(name, "",
                        whose + std::string(", coupé avant toute modification : effacé au "
                                            "prochain démarrage"_cp));
                break;
            case journal::Framed::Pending:
                out.add(name, "",
                        whose + std::string(", opération interrompue avant sa validation"_cp) +
                            capture + std::string(" : annulée au prochain démarrage"_cp));
                break;
            case journal::Framed::Committed:
                out.add(name, "",
                        whose + std::string(", opération interrompue après sa validation"_cp) +
                            capture + std::string(" : terminée au prochain démarrage"_cp));
                break;
        }
    }
    // True only if no journal name was found at all; one that the next start would settle by
    // itself still gives false.
    return names.empty();
}

}  // namespace plat::db::check
