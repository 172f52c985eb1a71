// SPDX-License-Identifier: MIT
#include "platform/tables/journal_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/tables/le_bytes.h"

namespace plat::db::journal {

namespace {

// The seventh byte is the format's version, in ASCII.
constexpr char kMagic[8] = {'P', 'L', 'V', 'J', 'N', 'L', '0', '\n'};
// Index of the digit within the magic; versionOf lets this one byte differ and frame overwrites
// it.
constexpr std::size_t kVersionAt = 6;
// The smallest frame has an empty body: 8 bytes of magic, 4 of length and 8 of checksum, 20 in
// all. unframe relies on this minimum before it reads the length at offset 8.
static_assert(kMinJournal == sizeof kMagic + 4 + 8);

// The version a magic names, or 0 for no journal format we read.
int versionOf(std::string_view all) {
    if (all.size() < sizeof kMagic) return 0;
    for (std::size_t i = 0; i < sizeof kMagic; ++i)
        if (i != kVersionAt && all[i] != kMagic[i]) return 0;
    const int v = all[kVersionAt] - '0';
    return v >= kOldestFormat && v <= kFormat ? v : 0;
}

// These values are stored in the journal, one before each entry, and decode picks the entry's
// layout by them. Changing one would make journals already on disk unreadable.
enum Tag : unsigned char {
    kOperation = 'O',
    kCapture = 'C',
    kTable = 'T',
    kImage = 'B',
    kNames = 'E',
    kCreated = 'N',
    kFinal = 'F',
};

// The unsigned arithmetic wraps by design, and the unsigned char keeps bytes above 0x7F from being
// sign-extended. The constants are part of the format: with others, an existing journal would fail
// its checksum.
std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Strings go out as a 4-byte length and then their bytes, with no terminator, so headers and
// record images may hold zero bytes. "AB" takes 6 bytes.
struct Writer {
    std::string out;
    void u8(unsigned char v) { out.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v) {
        unsigned char b[4];
        put32(b, v);
        out.append(reinterpret_cast<char*>(b), 4);
    }
    void str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out.append(s);
    }
};

// Every read is bounds-checked: a journal is outside input once the program
// that wrote it is gone.
struct Reader {
    std::string_view in;
    std::size_t pos = 0;
    // Once false it stays false: every later read returns 0 or an empty string and leaves pos
    // alone. Callers can thus read several fields in a row and test once.
    bool ok = true;
    bool more() const { return ok && pos < in.size(); }
    unsigned char u8() {
        if (!ok || pos + 1 > in.size()) return ok = false, 0;
        return static_cast<unsigned char>(in[pos++]);
    }
    std::uint32_t u32() {
        if (!ok || pos + 4 > in.size()) return ok = false, 0;
        std::uint32_t v = le32(reinterpret_cast<const unsigned char*>(in.data() + pos));
        pos += 4;
        return v;
    }
    std::string str() {
        std::uint32_t n = u32();
        // Compared with what is left instead of adding n to pos, so a huge length cannot wrap. pos
        // never passes the end, so the subtraction cannot either.
        if (!ok || n > in.size() - pos) return ok = false, std::string();
        std::string s(in.substr(pos, n));
        pos += n;
        return s;
    }
};

// A table's entry after its tag; its identity from version 2 on.
void writeTable(Writer& w, const TableEntry& t, int version) {
    w.str(t.path);
    w.str(t.header);
    w.u32(t.count);
    w.u32(t.headerLength);
    w.u32(t.recordLength);
    w.u32(static_cast<std::uint32_t>(t.indexes.size()));
    for (const auto& ix : t.indexes) w.str(ix);
    if (version >= 2) {
        // The block is written even when the identity is unknown, as zeros behind a 0 flag, so the
        // entry has the same shape either way.
        unsigned char id[TableIdentity::kBytes] = {};
        if (t.identity) t.identity->store(id);
        w.u8(t.identity ? 1 : 0);
        w.str(std::string_view(reinterpret_cast<const char*>(id), sizeof id));
    }
}

// The same, read back; false when it cannot be one that writeTable wrote.
bool readTable(Reader& r, TableEntry& t, int version) {
    t.path = r.str();
    t.header = r.str();
    t.count = r.u32();
    std::uint32_t hl = r.u32(), rl = r.u32(), n = r.u32();
    // The lengths are checked before the casts to 16 bits could cut them. An entry that ends
    // before its record length reads that as 0 and is refused here too.
    if (hl > 0xFFFF || rl > 0xFFFF || hl != t.header.size() || rl == 0 || n > 16) return false;
    t.headerLength = static_cast<std::uint16_t>(hl);
    t.recordLength = static_cast<std::uint16_t>(rl);
    for (std::uint32_t i = 0; i < n && r.ok; ++i) t.indexes.push_back(r.str());
    if (version >= 2) {
        const bool known = r.u8() == 1;
        const std::string id = r.str();
        if (id.size() != TableIdentity::kBytes) return false;
        if (known)
            t.identity = TableIdentity::load(reinterpret_cast<const unsigned char*>(id.data()));
    }
    // True does not prove that every string fitted: a short read may show only in r.ok, which
    // decode tests at its end.
    return true;
}

std::string encode(const Contents& c, int version) {
    Writer w;
    w.u8(kOperation);
    w.str(c.operation);
    if (!c.capture.empty()) {
        w.u8(kCapture);
        w.str(c.capture);
    }
    for (const auto& t : c.tables) {
        w.u8(kTable);
        writeTable(w, t, version);
    }
    for (const auto& im : c.images) {
        w.u8(kImage);
        w.str(im.table);
        w.u32(im.recno);
        w.str(im.bytes);
    }
    if (!c.namesDir.empty()) {
        w.u8(kNames);
        w.str(c.namesDir);
        w.u32(static_cast<std::uint32_t>(c.names.size()));
        for (const auto& n : c.names) w.str(n);
    }
    for (const auto& f : c.created) {
        w.u8(kCreated);
        w.str(f);
    }
    for (const auto& f : c.finals) {
        w.u8(kFinal);
        w.u8(static_cast<unsigned char>(f.kind));
        w.str(f.path);
    }
    return w.out;
}

// Entries are added to whatever c already holds, and a false return can leave it partly filled.
bool decode(std::string_view body, Contents& c, int version) {
    Reader r{body};
    while (r.more()) {
        switch (r.u8()) {
            case kOperation:
                c.operation = r.str();
                break;
            case kCapture:
                c.capture = r.str();
                break;
            case kTable: {
                TableEntry t;
                if (!readTable(r, t, version)) return false;
                c.tables.push_back(std::move(t));
                break;
            }
            case kImage: {
                Image im;
                im.table = r.str();
                im.recno = r.u32();
                im.bytes = r.str();
                c.images.push_back(std::move(im));
                break;
            }
            case kNames: {
                c.namesDir = r.str();
                std::uint32_t n = r.u32();
                // Each name takes at least its 4 length bytes, so a count above the body's size
                // cannot be genuine.
                if (n > body.size()) return false;
                for (std::uint32_t i = 0; i < n && r.ok; ++i) c.names.push_back(r.str());
                break;
            }
            case kCreated:
                c.created.push_back(r.str());
                break;
            case kFinal: {
                unsigned char k = r.u8();
                // Checked before the cast to Final; a missing byte reads as 0 and is refused as
                // well.
                if (k < 1 || k > 3) return false;
                c.finals.push_back({static_cast<Final>(k), r.str()});
                break;
            }
            default:
                // An entry carries no overall length, so an unknown tag cannot be skipped.
                return false;
        }
    }
    return r.ok && !c.operation.empty();
}

void putChecksum(std::string_view body, unsigned char* sum) {
    const std::uint64_t h = fnv1a(body);
    put32(sum, static_cast<std::uint32_t>(h));
    put32(sum + 4, static_cast<std::uint32_t>(h >> 32));
}

}  // namespace

// Magic at 0, body length at 8, body at 12, then the checksum of the body alone. A body of 100
// bytes gives a frame of 120, and Transaction::commit appends its mark right after that.
std::string frame(const Contents& c, int version) {
    const std::string body = encode(c, version);
    std::string bytes(kMagic, sizeof kMagic);
    bytes[kVersionAt] = static_cast<char>('0' + version);
    unsigned char b[8];
    put32(b, static_cast<std::uint32_t>(body.size()));
    bytes.append(reinterpret_cast<char*>(b), 4);
    bytes += body;
    putChecksum(body, b);
    bytes.append(reinterpret_cast<char*>(b), 8);
    return bytes;
}

Framed unframe(std::string_view all, Contents& c) {
    const int version = versionOf(all);
    if (all.size() < kMinJournal || version == 0) return Framed::Torn;
    const std::uint32_t len = le32(reinterpret_cast<const unsigned char*>(all.data() + 8));
    const std::size_t bodyEnd = 12 + static_cast<std::size_t>(len);
    if (bodyEnd + 8 > all.size()) return Framed::Torn;
    const std::string_view body(all.data() + 12, len);
    unsigned char sum[8];
    putChecksum(body, sum);
    if (std::memcmp(sum, all.data() + bodyEnd, 8) != 0) return Framed::Torn;
    if (!decode(body, c, version)) return Framed::Torn;
    // With a body of 100 bytes, bodyEnd is 112: a file of 120 bytes is pending, one of 128 ending
    // in the mark is committed. A mark cut short, say at 124, still counts as pending.
    const bool committed = all.size() == bodyEnd + 16 &&
                           std::memcmp(all.data() + bodyEnd + 8, kMark, sizeof kMark) == 0;
    return committed ? Framed::Committed : Framed::Pending;
}

// Padded to three digits, so 7 gives PLOVJ007.JNL, the 12-character form isJournalName accepts.
std::string journalName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "PLOVJ%03d.JNL", n);
    return name;
}

}  // namespace plat::db::journal

namespace plat::db {

// The length test comes first, since the digit range and the suffix comparison need all 12
// characters.
bool isJournalName(const std::string& name) {
    return name.size() == 12 && name.compare(0, 5, "PLOVJ") == 0 &&
           std::all_of(name.begin() + 5, name.begin() + 8,
                       [](char ch) { return ch >= '0' && ch <= '9'; }) &&
           name.compare(8, 4, ".JNL") == 0;
}

}  // namespace plat::db
