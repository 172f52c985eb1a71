// SPDX-License-Identifier: MIT
//
// A journal file as bytes: its name, what it holds, its framing and its
// checksum.
//
// "PLOVJ" + three digits + ".JNL" in the working directory. The file is:
// a magic (which carries the format's version), the body's length (u32),
// the body, the FNV-1a 64 of the body;
// then, once the operation's writes are on disk, the commit mark. The body
// is a run of tagged entries (the operation's name first), each string
// with its length in front.
//
// Each version of the format stays readable: a journal left at a stop by
// one version is resolved by the next. Version 1 has no table identities.
//
// A journal is outside input once the program that wrote it is gone: every
// read of it is bounds-checked, and a file shorter than it says, with
// another magic or a checksum that fails, was cut off while being written
// and is told apart from a whole one. What it names is checked separately
// (journal_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/table_identity.h"

namespace plat::db::journal {

struct TableEntry {
    std::string path;
    std::string header;  // the header bytes, as in the file at begin()
    std::uint32_t count = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::vector<std::string> indexes;
    // The table as it was at begin(), to tell it from an older copy or
    // another file found under its name; absent from a version 1 journal.
    std::optional<TableIdentity> identity;
};
struct Image {
    std::string table;
    std::uint32_t recno = 0;
    std::string bytes;
};
enum class Final : std::uint8_t { Erase = 1, Zap = 2, Pack = 3 };
struct FinalChange {
    Final kind;
    std::string path;
};
// Everything a journal holds; what recovery reads back.
struct Contents {
    std::string operation;
    std::string capture;
    std::vector<TableEntry> tables;
    std::vector<Image> images;
    std::string namesDir;
    std::vector<std::string> names;
    std::vector<std::string> created;
    std::vector<FinalChange> finals;
};

// Appended to a whole journal at the commit point.
inline constexpr char kMark[8] = {'P', 'L', 'V', 'J', 'C', 'M', 'T', '\n'};
inline constexpr int kMaxJournals = 999;
inline constexpr std::size_t kMaxJournal = 64u << 20;  // far above any real one
// The shortest file that can be whole: magic, length, checksum.
inline constexpr std::size_t kMinJournal = 8 + 4 + 8;

// The format's versions: the one begin() writes, and the oldest still read.
inline constexpr int kFormat = 2;
inline constexpr int kOldestFormat = 1;

// The whole file as begin() writes it, without the mark, in the format
// `version` (another than kFormat only to prove the older ones are read).
std::string frame(const Contents& c, int version = kFormat);

enum class Framed { Torn, Pending, Committed };
// Reads back a file's bytes. Torn (nothing of `c` to trust) when the frame,
// the checksum or the body does not hold; Committed when the mark follows
// whole, Pending otherwise (a mark cut short was never synced).
Framed unframe(std::string_view all, Contents& c);

// The journal file names: n from 1 to kMaxJournals.
std::string journalName(int n);

}  // namespace plat::db::journal

namespace plat::db {

// The journal files' names: "PLOVJ" + three digits + ".JNL".
bool isJournalName(const std::string& name);

}  // namespace plat::db
