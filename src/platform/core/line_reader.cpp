// SPDX-License-Identifier: MIT
#include "platform/core/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {

namespace {

constexpr std::size_t kBuffer = 64 * 1024;
constexpr char kEof = 0x1A;

bool special(char c) {
    return c == '\r' || c == '\n' || c == '\0' || c == kEof;
}

// The first byte of [p, end) that means something to the line structure,
// or end. Sixteen bytes are tested at once where the processor can: a
// capture is mostly ordinary text, so the runs between such bytes are long.
const char* findSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    const __m128i eof = _mm_set1_epi8(kEof);
    for (; end - p >= 16; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, eof)));
        if (int bits = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    while (p < end && !special(*p)) ++p;
    return p;
}

}  // namespace

LineReader::LineReader(int fd, std::size_t width) : fd_(fd), width_(width), buf_(kBuffer) {}

bool LineReader::fill() {
    if (done_) return false;
    for (;;) {
        ssize_t r = ::read(fd_, buf_.data(), buf_.size());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r < 0) error_ = errno;
            done_ = true;
            return false;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(r);
        return true;
    }
}

bool LineReader::next(std::string& line) {
    line.clear();
    bool pending = false;  // a byte of this line has been seen
    for (;;) {
        if (pos_ == end_ && !fill()) return pending;
        // The ordinary bytes up to the next one that means something, taken
        // as one run.
        const char* from = buf_.data() + pos_;
        const char* to = findSpecial(from, buf_.data() + end_);
        if (to != from) {
            auto n = static_cast<std::size_t>(to - from);
            if (line.size() < width_) line.append(from, std::min(n, width_ - line.size()));
            pos_ += n;
            pairWith_ = 0;
            pending = true;
            continue;
        }
        char c = buf_[pos_++];
        if (c == '\0') continue;
        if (c == kEof) {
            done_ = true;
            pos_ = end_;
            return pending;
        }
        // The second half of the pair that ended the line before.
        if (pairWith_ != 0 && c != pairWith_ && !pending) {
            pairWith_ = 0;
            continue;
        }
        pairWith_ = c;
        return true;
    }
}

// The same rule as next(), with nothing kept: only the bytes that end a
// line or the file are looked at, a large piece of the file at a time.
std::uint32_t countLines(int fd, int& error, utf8::Scan* scan) {
    error = 0;
    std::vector<char> buf(16 * kBuffer);
    std::uint32_t n = 0;
    bool pending = false;
    char pairWith = 0;
    for (;;) {
        ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = errno;
            return n + (pending ? 1 : 0);
        }
        const char* p = buf.data();
        const char* end = p + got;
        if (scan) {
            const void* eof = std::memchr(p, kEof, static_cast<std::size_t>(got));
            scan->feed({p, eof ? static_cast<const char*>(eof) : end});
        }
        while (p < end) {
            const char* to = findSpecial(p, end);
            if (to != p) {
                pending = true;
                pairWith = 0;
                p = to;
                continue;
            }
            const char c = *p++;
            if (c == '\0') continue;
            if (c == kEof) return n + (pending ? 1 : 0);
            if (pairWith != 0 && c != pairWith && !pending) {
                pairWith = 0;
                continue;
            }
            pairWith = c;
            pending = false;
            ++n;
        }
    }
}

}  // namespace plat
