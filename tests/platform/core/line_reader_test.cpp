// SPDX-License-Identifier: MIT
#include "platform/core/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The lines of a small `bytes` as the reader gives them, through a pipe.
std::vector<std::string> linesOf(const std::string& bytes, std::size_t width = 100) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    std::vector<std::string> out;
    plat::LineReader r(fds[0], width);
    std::string line;
    while (r.next(line)) out.push_back(line);
    ::close(fds[0]);
    return out;
}

std::uint32_t countOf(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    int err = 0;
    std::uint32_t n = plat::countLines(fds[0], err);
    ::close(fds[0]);
    EXPECT_EQ(err, 0);
    return n;
}

using Lines = std::vector<std::string>;

TEST(LineReader, EachLineEndGivesOneLine) {
    struct Case {
        const char* what;
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"LF CR", "a\n\rb\n\r", {"a", "b"}},
        {"CR LF blank line", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"LF blank line", "a\n\nb", {"a", "", "b"}},
        {"CR CR", "a\r\rb", {"a", "", "b"}},
        {"CR LF then lone CR", "a\r\n\rb", {"a", "", "b"}},
        {"mixed", "a\r\nb\nc\rd\n\re", {"a", "b", "c", "d", "e"}},
        {"last line without end", "a\r\nb", {"a", "b"}},
        {"empty file", "", {}},
        {"only an end", "\r\n", {""}},
        {"NUL ignored, even inside a pair", std::string("a\0b\r\0\nc", 8), {"ab", "c"}},
        {"0x1A ends the file", "a\r\nb\x1A\r\nc\r\n", {"a", "b"}},
        {"0x1A right after an end", "a\r\n\x1A", {"a"}},
        {"trailing NULs make no line", std::string("a\r\n\0\0", 5), {"a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linesOf(c.bytes), c.lines) << c.what;
        EXPECT_EQ(countOf(c.bytes), c.lines.size()) << c.what;
    }
}

TEST(LineReader, KeepsTheFirstBytesOfALongLine) {
    EXPECT_EQ(linesOf(std::string(150, 'x') + "\r\nshort\r\n", 100),
              (Lines{std::string(100, 'x'), "short"}));
    // Width 0 keeps nothing but still sees every line.
    EXPECT_EQ(linesOf("abc\ndef\n", 0), (Lines{"", ""}));
}

// A file larger than the reader's buffer, its CR LF pairs falling across
// the buffer's edge: the lines and the count of a CR LF file are those of
// the rule that ends a line at CR and ignores LF.
TEST(LineReader, LargeFileAcrossBufferEdges) {
    char path[] = "/tmp/linereaderXXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string bytes;
    Lines expected;
    for (int i = 0; bytes.size() < 300000; ++i) {
        std::string l =
            "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), '-');
        bytes += l + "\r\n";
        expected.push_back(l);
    }
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    int err = 0;
    EXPECT_EQ(plat::countLines(fd, err), expected.size());
    ::lseek(fd, 0, SEEK_SET);
    plat::LineReader r(fd, 100);
    Lines got;
    std::string line;
    while (r.next(line)) got.push_back(line);
    EXPECT_EQ(got, expected);
    ::close(fd);
    ::unlink(path);
}

// The rule read one byte at a time, the plainest way to write it down: the
// reader, which skips over ordinary bytes many at a time, must agree with
// it wherever the line ends, NULs and 0x1A fall in its blocks.
Lines byteByByte(const std::string& bytes, std::size_t width) {
    Lines out;
    std::string line;
    bool pending = false;
    char pair = 0;
    for (char c : bytes) {
        if (c == '\0') continue;
        if (c == '\x1A') break;
        if (c == '\r' || c == '\n') {
            if (pair != 0 && c != pair && !pending) {
                pair = 0;
                continue;
            }
            pair = c;
            out.push_back(line);
            line.clear();
            pending = false;
            continue;
        }
        pair = 0;
        pending = true;
        if (line.size() < width) line += c;
    }
    if (pending) out.push_back(line);
    return out;
}

TEST(LineReader, AgreesWithTheRuleReadByteByByte) {
    std::mt19937 rng(21);
    const char specials[] = {'\r', '\n', '\0', '\x1A', '\t'};
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        const std::size_t size = rng() % 200;
        // Few specials in most rounds (long runs), many in some.
        const unsigned density = round % 4 == 0 ? 3 : 40;
        for (std::size_t i = 0; i < size; ++i) {
            if (rng() % density == 0)
                bytes += specials[rng() % (round % 8 == 0 ? 5 : 3)];
            else
                bytes += static_cast<char>('a' + rng() % 26);
        }
        const std::size_t width = rng() % 3 == 0 ? 5 : 100;
        const Lines expected = byteByByte(bytes, width);
        ASSERT_EQ(linesOf(bytes, width), expected) << "round " << round;
        ASSERT_EQ(countOf(bytes), expected.size()) << "round " << round;
    }
}

}  // namespace
