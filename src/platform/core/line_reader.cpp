#include "platform/core/line_reader.h"

#include <unistd.h>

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
        char c = buf_[pos_++];
        if (c == '\0') continue;
        if (c == kEof) {
            done_ = true;
            pos_ = end_;
            return pending;
        }
        if (c == '\r' || c == '\n') {
            // The second half of the pair that ended the line before.
            if (pairWith_ != 0 && c != pairWith_ && !pending) {
                pairWith_ = 0;
                continue;
            }
            pairWith_ = c;
            return true;
        }
        pairWith_ = 0;
        pending = true;
        if (line.size() < width_) line += c;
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
