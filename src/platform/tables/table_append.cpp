// SPDX-License-Identifier: MIT
// Appending to an area from another table (fields matched by name) and
// from a text file (one record per line, fields side by side).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/files.h"
#include "platform/core/line_reader.h"
#include "platform/core/open_retry.h"
#include "platform/tables/table_area.h"

namespace plat::db {

void TableArea::appendFrom(Area& source) {
    Table& st = source.table();
    // Field pairs by name, settled once.
    struct Pair {
        int from, to;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < t_->fields().size(); ++i) {
        int j = st.fieldIndex(t_->fields()[i].name);
        if (j >= 0) pairs.push_back({j, static_cast<int>(i)});
    }
    std::vector<char> out(static_cast<std::size_t>(t_->recordLength()));
    bool any = false;
    // A batch large beside the table: its indexes are built again from one
    // scan once the records are in, as a pack does, which costs less than
    // an insert of each record into each of them. A small batch into a
    // large table is inserted.
    const bool whole =
        !indexes_.empty() && st.count() >= kWholeIndexBatch && st.count() >= t_->count() / 2;
    try {
        st.scan([&](std::uint32_t, const char* in) {
            if (w_.hidden && in[0] == '*') return;
            std::memcpy(out.data(), t_->blankRecord().data(), out.size());
            for (const Pair& pr : pairs) copyField(st, pr.from, in, pr.to, out.data());
            if (whole)
                appendUnindexed(out.data());
            else
                appendRecord(out.data());
            any = true;
        });
    } catch (...) {
        // The indexes lack what went in: rebuilt when next opened.
        if (whole)
            for (auto& ix : indexes_) ix->leftUnfinished();
        throw;
    }
    if (whole && any) {
        Index::rebuildAll(p_, *t_, all());
        cur_.page = 0;
    }
    if (!any && !eof_) load(recno_);
    bof_ = false;
}

void TableArea::appendFromText(const std::string& path) {
    std::string real = files::resolve(path);
    RuntimeError openErr = openError("APPEND", path);
    int fd = openFileRetrying(*p_.errors, openErr, real, O_RDONLY);
    if (fd < 0) return;
    // A line has no byte for the delete mark that starts each record, hence one less than the
    // record length.
    LineReader reader(fd, static_cast<std::size_t>(t_->recordLength() - 1));
    std::string line;
    while (reader.next(line)) appendLine(line);
    ::close(fd);
    if (reader.error() != 0)
        raise(p_, ErrorClass::Db, "read error", "APPEND", path, reader.error());
}

// One line of text as one record, fields taken side by side.
void TableArea::appendLine(const std::string& line) {
    std::vector<char> rec(t_->blankRecord().begin(), t_->blankRecord().end());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < t_->fields().size(); ++i) {
        const FieldDef& f = t_->fields()[i];
        std::size_t w = static_cast<std::size_t>(f.width);
        std::string_view part;
        // With widths 5 and 3, the line "ABCDEF1" gives "ABCDE" and "F1"; a field that starts past
        // the end of the line gets an empty part.
        if (pos < line.size()) part = std::string_view(line).substr(pos, w);
        pos += w;
        char* dst = &rec[t_->offset(static_cast<int>(i))];
        if (f.type == 'N' || f.type == 'F') {
            if (part.find_first_not_of(' ') != std::string_view::npos &&
                !formatNumber(readNumber(part), f, dst))
                raise(p_, ErrorClass::Db, "field numeric overflow", "APPEND", f.name);
        } else if (f.type == 'D') {
            formatDate(readDate(part), dst);
        } else {
            if (!part.empty()) std::memcpy(dst, part.data(), part.size());
        }
    }
    appendRecord(rec.data());
}

void TableArea::copyField(Table& st, int from, const char* in, int to, char* out) {
    const FieldDef& sf = st.fields()[static_cast<std::size_t>(from)];
    const FieldDef& df = t_->fields()[static_cast<std::size_t>(to)];
    std::string_view v(in + st.offset(from), static_cast<std::size_t>(sf.width));
    char* dst = out + t_->offset(to);
    bool srcNum = sf.type == 'N' || sf.type == 'F';
    bool dstNum = df.type == 'N' || df.type == 'F';
    if (dstNum) {
        if (v.find_first_not_of(' ') == std::string_view::npos) return;  // stays blank
        if (!formatNumber(readNumber(v), df, dst))
            raise(p_, ErrorClass::Db, "field numeric overflow", "APPEND", df.name);
    } else if (df.type == 'D') {
        // A date is taken from a date or text field only; from any other type it stays blank.
        if (sf.type == 'D' || sf.type == 'C') formatDate(readDate(v), dst);
    } else if (!srcNum || df.type == 'C') {
        // A value too long is cut on the right and a shorter one padded with blanks. A number
        // enters a C field as its stored text, and no other kind of non-numeric field.
        std::size_t w = static_cast<std::size_t>(df.width);
        std::memset(dst, ' ', w);
        std::memcpy(dst, v.data(), std::min(w, v.size()));
    }
}

}  // namespace plat::db
