// SPDX-License-Identifier: MIT
// Another program editing a table behind the program's back, as the tools
// our users run on the same files do: it reads the header itself, takes no
// lock, touches no index file and knows nothing of our change counter.
//
// Each edit waits first until the file system's clock has moved past the
// table's last change time, as it has for any edit a person makes at a
// keyboard: an edit within the same clock tick as ours would leave the
// file's times as they were, and that is not what these tools do to us.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "support/files.h"

namespace testing_support {

class OutsideWriter {
  public:
    explicit OutsideWriter(std::string path) : path_(std::move(path)) {}

    std::uint32_t count() const { return le32(readFile(path_), 4); }

    // One field of record `recno` (from 1) rewritten in place, padded with
    // blanks to its width (left-aligned: C fields).
    void setField(std::uint32_t recno, std::string_view field, std::string_view value) {
        std::string t = readFile(path_);
        auto [at, width] = fieldAt(t, field);
        std::string v(value.substr(0, width));
        v.resize(width, ' ');
        pokeAt(recordAt(t, recno) + at, v);
    }
    // The deletion mark of record `recno`, set in place.
    void markDeleted(std::uint32_t recno) {
        std::string t = readFile(path_);
        pokeAt(recordAt(t, recno), "*");
    }
    // A record appended with the given C fields, the rest blank; the count
    // follows, as such tools write it.
    void append(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
        std::string t = readFile(path_);
        std::string rec(recordLength(t), ' ');
        for (auto& [field, value] : values) {
            auto [at, width] = fieldAt(t, field);
            std::string v(value.substr(0, width));
            v.resize(width, ' ');
            rec.replace(at, width, v);
        }
        const std::uint32_t n = le32(t, 4);
        waitPastLastChange();
        int fd = ::open(path_.c_str(), O_WRONLY);
        if (fd < 0) throw std::runtime_error("outside writer: cannot open " + path_);
        rec.push_back(0x1A);
        std::size_t end = headerLength(t) + static_cast<std::size_t>(n) * recordLength(t);
        writeAt(fd, rec, end);
        std::string c = le32bytes(n + 1);
        writeAt(fd, c, 4);
        ::close(fd);
    }
    // The count lowered by `by` and the file cut to match, with its 0x1A.
    void dropLast(std::uint32_t by) {
        std::string t = readFile(path_);
        const std::uint32_t n = le32(t, 4) - by;
        t.resize(headerLength(t) + static_cast<std::size_t>(n) * recordLength(t));
        t.push_back(0x1A);
        t.replace(4, 4, le32bytes(n));
        waitPastLastChange();
        writeFile(path_, t);
    }
    // The whole file written anew through another name, renamed over the
    // table, and given the table's old times: a copy restored by a tool
    // that keeps times. `edit` changes the bytes on the way.
    template <class F>
    void rewriteWhole(F&& edit) {
        struct stat before {};
        ::stat(path_.c_str(), &before);
        std::string t = readFile(path_);
        edit(t);
        waitPastLastChange();
        std::string tmp = path_ + ".outside";
        writeFile(tmp, t);
        timespec ts[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, tmp.c_str(), ts, 0);
        ::rename(tmp.c_str(), path_.c_str());
    }

    // The whole file written anew in place (the same inode), as a tool
    // that restructures a table does; `edit` changes the bytes on the way.
    template <class F>
    void rewriteInPlace(F&& edit) {
        std::string t = readFile(path_);
        edit(t);
        waitPastLastChange();
        int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) throw std::runtime_error("outside writer: cannot open " + path_);
        writeAt(fd, t, 0);
        ::close(fd);
    }
    // A character field of `width` added after the last one, in place:
    // every record gets it blank.
    void addField(std::string_view name, std::size_t width) {
        rewriteInPlace([&](std::string& t) {
            const std::size_t hdr = headerLength(t), len = recordLength(t);
            const std::size_t n = (t.size() - hdr) / len;
            std::string d(32, '\0');
            d.replace(0, name.size(), name);
            d[11] = 'C';
            d[16] = static_cast<char>(width);
            std::string out = t.substr(0, hdr - 1) + d + "\r";
            for (std::size_t r = 0; r < n; ++r)
                out += t.substr(hdr + r * len, len) + std::string(width, ' ');
            out += '\x1A';
            const std::size_t newHdr = hdr + 32, newLen = len + width;
            out[8] = static_cast<char>(newHdr & 0xFF);
            out[9] = static_cast<char>(newHdr >> 8);
            out[10] = static_cast<char>(newLen & 0xFF);
            out[11] = static_cast<char>(newLen >> 8);
            t = out;
        });
    }

    // Offsets inside the file, from its own header.
    static std::size_t headerLength(const std::string& t) { return le16(t, 8); }
    static std::size_t recordLength(const std::string& t) { return le16(t, 10); }
    static std::size_t recordAt(const std::string& t, std::uint32_t recno) {
        return headerLength(t) + static_cast<std::size_t>(recno - 1) * recordLength(t);
    }
    // The offset of `field` inside a record and its width.
    static std::pair<std::size_t, std::size_t> fieldAt(const std::string& t,
                                                       std::string_view field) {
        std::size_t at = 1;
        for (std::size_t d = 32; d + 32 <= t.size() && t[d] != 0x0D; d += 32) {
            std::string name(t.data() + d, strnlen(t.data() + d, 11));
            std::size_t width = static_cast<unsigned char>(t[d + 16]);
            if (name == field) return {at, width};
            at += width;
        }
        throw std::runtime_error("outside writer: no field " + std::string(field));
    }

  private:
    static std::uint32_t le32(const std::string& s, std::size_t at) {
        auto b = reinterpret_cast<const unsigned char*>(s.data() + at);
        return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    }
    static std::size_t le16(const std::string& s, std::size_t at) {
        auto b = reinterpret_cast<const unsigned char*>(s.data() + at);
        return static_cast<std::size_t>(b[0] | (b[1] << 8));
    }
    static std::string le32bytes(std::uint32_t v) {
        std::string c(4, '\0');
        for (int i = 0; i < 4; ++i) c[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return c;
    }
    static void writeAt(int fd, const std::string& bytes, std::size_t at) {
        if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("outside writer: short write");
    }

  public:
    // Raw bytes written in place at `at`.
    void pokeAt(std::size_t at, const std::string& bytes) {
        waitPastLastChange();
        int fd = ::open(path_.c_str(), O_WRONLY);
        if (fd < 0) throw std::runtime_error("outside writer: cannot open " + path_);
        writeAt(fd, bytes, at);
        ::close(fd);
    }

  private:
    // Until a file written now gets a change time later than the table's.
    void waitPastLastChange() const {
        struct stat table {};
        if (::stat(path_.c_str(), &table) != 0) return;
        std::string probe = path_ + ".clock";
        for (;;) {
            writeFile(probe, "x");
            struct stat now {};
            ::stat(probe.c_str(), &now);
            if (now.st_ctim.tv_sec > table.st_ctim.tv_sec ||
                (now.st_ctim.tv_sec == table.st_ctim.tv_sec &&
                 now.st_ctim.tv_nsec > table.st_ctim.tv_nsec))
                break;
        }
        ::unlink(probe.c_str());
    }

    std::string path_;
};

}  // namespace testing_support
