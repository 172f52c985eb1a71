#include "platform/core/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace plat {

namespace {

constexpr std::size_t kBuffer = 64 * 1024;
constexpr char kEof = 0x1A;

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
        const char* to = from;
        const char* end = buf_.data() + end_;
        while (to < end && *to != '\r' && *to != '\n' && *to != '\0' && *to != kEof) ++to;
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

std::uint32_t countLines(int fd, int& error) {
    LineReader r(fd, 0);
    std::string line;
    std::uint32_t n = 0;
    while (r.next(line)) ++n;
    error = r.error();
    return n;
}

}  // namespace plat
