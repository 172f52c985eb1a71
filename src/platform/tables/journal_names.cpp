// SPDX-License-Identifier: MIT
#include "platform/tables/journal_names.h"

#include <algorithm>

#include "platform/core/cp437.h"

namespace plat::db::journal {

namespace {

// Decides whether recovery may act on the names in a decoded journal. namesAreOurs goes through
// the fields and refuses the whole journal at the first one that does not fit, upon which resolve
// discards it. The helpers test a single path component, its ending, or a path inside BAL.
bool plainName(std::string_view s) {
    if (s.empty() || s.size() > 64 || s == "." || s == "..") return false;
    for (char ch : s)
        if (ch == '/' || ch == '\\' || ch == '\0') return false;
    return true;
}

// The tail must be given in upper case. Something has to stand before it, so ".TXT" alone fails.
bool endsWithBlind(std::string_view s, std::string_view tail) {
    return s.size() > tail.size() && upperAZ(s.substr(s.size() - tail.size())) == tail;
}

// "BAL/<name>", the directory spelled in any case.
bool inBal(std::string_view path, std::string_view& name) {
    // Splits at the first slash; a second one lands in name, where plainName refuses it, as in
    // "BAL/A/B".
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos || upperAZ(path.substr(0, slash)) != "BAL") return false;
    name = path.substr(slash + 1);
    return plainName(name);
}

bool messageFilePath(std::string_view path) {
    std::string_view name;
    return inBal(path, name) && isMessageFileName(name);
}

}  // namespace

bool isMessageFileName(std::string_view name) {
    // The size test first keeps substr(8) from throwing on a short name.
    if (name.size() != 12 || upperAZ(name.substr(8)) != ".BAL") return false;
    return std::all_of(name.begin(), name.begin() + 8,
                       [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool namesAreOurs(const Contents& c, const std::vector<std::string>& tables) {
    auto isTable = [&](const std::string& path) {
        return plainName(path) &&
               std::find(tables.begin(), tables.end(), upperAZ(path)) != tables.end();
    };
    // Compares the exact spelling, as rollBackTable does when it matches images to tables.
    auto declared = [&](const std::string& path) {
        return std::any_of(c.tables.begin(), c.tables.end(),
                           [&](const auto& t) { return t.path == path; });
    };
    if (!c.capture.empty() && !(plainName(c.capture) && endsWithBlind(c.capture, ".TXT")))
        return false;
    for (const auto& t : c.tables) {
        // decode made the header string exactly headerLength long, so this minimum also keeps
        // rollBackTable's writes at offsets 4 and 16 inside it.
        if (!isTable(t.path) || t.headerLength < 65) return false;
        for (const auto& ix : t.indexes)
            if (!plainName(ix) || !endsWithBlind(ix, ".DAX")) return false;
    }
    // Record numbers start at 1: rollBackTable subtracts 1 to get the offset, and 0 would wrap.
    for (const auto& im : c.images)
        if (!declared(im.table) || im.recno == 0) return false;
    if (!c.namesDir.empty() && upperAZ(c.namesDir) != "BAL") return false;
    for (const auto& f : c.created) {
        std::string_view name;
        if (!inBal(f, name)) return false;
    }
    for (const auto& f : c.finals) {
        bool ok = f.kind == Final::Erase
                      ? (f.path == c.capture && !c.capture.empty()) || messageFilePath(f.path)
                      : declared(f.path);
        if (!ok) return false;
    }
    return true;
}

}  // namespace plat::db::journal
