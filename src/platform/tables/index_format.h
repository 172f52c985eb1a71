// SPDX-License-Identifier: MIT
// The bytes of an index file: where each value of the header and of a page
// lives, and the one reader of the header.
//
// 4 KiB pages. Page 0 is the header: magic "PLVDAX", format version, key
// length, root page, page count, the clean flag, whether the key is
// numeric, the key expression text, and what ties the file to its table as
// it was after the last write the index saw: the table's record count,
// change counter, size, modification and change times to the nanosecond
// and inode. The magic, the version and the expression keep their places
// in every format, so that a file of another format can be rebuilt. Every other page is a leaf
// (entries in order, linked both ways) or an inner page (n separators,
// n + 1 children). An entry is the key bytes followed by the record number
// big-endian, so memcmp gives a total order with ties broken by record
// number; a separator is the first entry of the subtree to its right.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/tables/le_bytes.h"
#include "platform/tables/table_identity.h"

namespace plat::db::dax {

constexpr std::size_t kPage = 4096;

// --- page 0 ---------------------------------------------------------------

constexpr char kMagic[8] = {'P', 'L', 'V', 'D', 'A', 'X', 0x1A, 0};
// 1: tied by the record count and the change counter only.
constexpr std::uint32_t kVersion = 2;

constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kKeyLengthAt = 12;
constexpr std::size_t kRootAt = 16;
constexpr std::size_t kPagesAt = 20;
constexpr std::size_t kRecordsAt = 24;  // the table's record count
constexpr std::size_t kCounterAt = 28;  // the table's change counter
constexpr std::size_t kCleanAt = 32;
constexpr std::size_t kNumericAt = 33;
constexpr std::size_t kExprLengthAt = 34;  // 16 bits
constexpr std::size_t kExprAt = 64;
constexpr std::size_t kExprMax = 1024;
constexpr std::size_t kSizeAt = 1088;   // 64 bits each from here
constexpr std::size_t kMtimeAt = 1096;  // seconds, then 32 bits of nanoseconds
constexpr std::size_t kCtimeAt = 1108;
constexpr std::size_t kInodeAt = 1120;

// The table as the index last saw it: after the last write the index
// followed, never as the table happens to stand when the index is closed.
using Tie = TableIdentity;

struct Header {
    std::uint32_t keyLength = 0;
    std::uint32_t root = 0;
    std::uint32_t pages = 0;
    Tie tie;
    bool clean = false;
    bool numeric = false;
    std::string expr;
};

enum class Format {
    Current,
    Other,     // an index file of another version: only its expression is read
    NotIndex,  // not an index file at all
};

inline Format readHeader(const unsigned char* pg, Header& h) {
    if (std::memcmp(pg + kMagicAt, kMagic, sizeof kMagic) != 0) return Format::NotIndex;
    std::size_t len = std::min<std::size_t>(le16(pg + kExprLengthAt), kExprMax);
    h.expr.assign(reinterpret_cast<const char*>(pg + kExprAt), len);
    if (le32(pg + kVersionAt) != kVersion) return Format::Other;
    h.keyLength = le32(pg + kKeyLengthAt);
    h.root = le32(pg + kRootAt);
    h.pages = le32(pg + kPagesAt);
    h.tie.records = le32(pg + kRecordsAt);
    h.tie.counter = le32(pg + kCounterAt);
    h.tie.size = le64(pg + kSizeAt);
    h.tie.mtimeSec = static_cast<std::int64_t>(le64(pg + kMtimeAt));
    h.tie.mtimeNsec = le32(pg + kMtimeAt + 8);
    h.tie.ctimeSec = static_cast<std::int64_t>(le64(pg + kCtimeAt));
    h.tie.ctimeNsec = le32(pg + kCtimeAt + 8);
    h.tie.inode = le64(pg + kInodeAt);
    h.clean = pg[kCleanAt] == 1;
    h.numeric = pg[kNumericAt] == 1;
    return Format::Current;
}

// Fills the whole page.
inline void writeHeader(unsigned char* pg, const Header& h) {
    std::memset(pg, 0, kPage);
    std::memcpy(pg + kMagicAt, kMagic, sizeof kMagic);
    put32(pg + kVersionAt, kVersion);
    put32(pg + kKeyLengthAt, h.keyLength);
    put32(pg + kRootAt, h.root);
    put32(pg + kPagesAt, h.pages);
    put32(pg + kRecordsAt, h.tie.records);
    put32(pg + kCounterAt, h.tie.counter);
    put64(pg + kSizeAt, h.tie.size);
    put64(pg + kMtimeAt, static_cast<std::uint64_t>(h.tie.mtimeSec));
    put32(pg + kMtimeAt + 8, h.tie.mtimeNsec);
    put64(pg + kCtimeAt, static_cast<std::uint64_t>(h.tie.ctimeSec));
    put32(pg + kCtimeAt + 8, h.tie.ctimeNsec);
    put64(pg + kInodeAt, h.tie.inode);
    pg[kCleanAt] = h.clean ? 1 : 0;
    pg[kNumericAt] = h.numeric ? 1 : 0;
    std::size_t len = std::min<std::size_t>(h.expr.size(), kExprMax);
    put16(pg + kExprLengthAt, static_cast<std::uint16_t>(len));
    std::memcpy(pg + kExprAt, h.expr.data(), len);
}

// --- tree pages -------------------------------------------------------------

constexpr unsigned char kLeaf = 1, kInner = 2;

constexpr std::size_t kTypeAt = 0;
constexpr std::size_t kCountAt = 2;  // 16 bits: entries of a leaf, separators of an inner page
constexpr std::size_t kNextAt = 4;   // leaf chain
constexpr std::size_t kPrevAt = 8;
constexpr std::size_t kBodyAt = 16;  // leaf entries; inner: children, then separators

inline int count(const unsigned char* pg) {
    return le16(pg + kCountAt);
}
inline void setCount(unsigned char* pg, int n) {
    put16(pg + kCountAt, static_cast<std::uint16_t>(n));
}
inline std::uint32_t nextOf(const unsigned char* pg) {
    return le32(pg + kNextAt);
}
inline std::uint32_t prevOf(const unsigned char* pg) {
    return le32(pg + kPrevAt);
}
inline void setNext(unsigned char* pg, std::uint32_t no) {
    put32(pg + kNextAt, no);
}
inline void setPrev(unsigned char* pg, std::uint32_t no) {
    put32(pg + kPrevAt, no);
}

// Entries of `e` bytes.
inline int leafCapFor(int e) {
    return static_cast<int>((kPage - kBodyAt) / static_cast<std::size_t>(e));
}
inline int innerCapFor(int e) {
    return static_cast<int>((kPage - kBodyAt - 4) / static_cast<std::size_t>(e + 4));
}

inline unsigned char* entries(unsigned char* pg) {
    return pg + kBodyAt;
}
inline const unsigned char* entries(const unsigned char* pg) {
    return pg + kBodyAt;
}
// An inner page with room for `icap` separators: icap + 1 children first.
inline unsigned char* children(unsigned char* pg) {
    return pg + kBodyAt;
}
inline const unsigned char* children(const unsigned char* pg) {
    return pg + kBodyAt;
}
inline unsigned char* separators(unsigned char* pg, int icap) {
    return pg + kBodyAt + 4 * static_cast<std::size_t>(icap + 1);
}
inline const unsigned char* separators(const unsigned char* pg, int icap) {
    return pg + kBodyAt + 4 * static_cast<std::size_t>(icap + 1);
}
inline std::uint32_t child(const unsigned char* pg, int k) {
    return le32(children(pg) + 4 * k);
}
inline void setChild(unsigned char* pg, int k, std::uint32_t no) {
    put32(children(pg) + 4 * k, no);
}

// The record number after an entry's key, big-endian so that ties sort by it.
inline void putRecno(unsigned char* b, std::uint32_t r) {
    b[0] = static_cast<unsigned char>(r >> 24);
    b[1] = static_cast<unsigned char>(r >> 16);
    b[2] = static_cast<unsigned char>(r >> 8);
    b[3] = static_cast<unsigned char>(r);
}
inline std::uint32_t getRecno(const unsigned char* b) {
    return (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

}  // namespace plat::db::dax
