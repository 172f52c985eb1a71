// SPDX-License-Identifier: MIT
// Lines of a captured text file, read as a stream.
//
// Contract: CR LF, LF CR, a lone CR and a lone LF each end one line, so a
// file with CR LF ends reads exactly as it did when only CR ended a line
// and LF was ignored. NUL bytes are ignored everywhere (they neither hold
// a place in a line nor split a CR LF pair). A byte 0x1A, or the physical
// end of the file, ends the file; a last line that it cuts short still
// counts when it holds a byte. A line keeps its first `width` bytes; the
// rest up to its end is dropped, so memory stays bounded whatever the file.
//
// The reader owns nothing but its buffer: the caller opens and closes the
// descriptor, and raises its own error when error() is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/utf8.h"

namespace plat {

class LineReader {
  public:
    // Reads `fd` from its current offset. `width` 0 keeps no byte of any
    // line (a count of the lines costs no copy).
    LineReader(int fd, std::size_t width);

    // The next line into `line` (cleared first). False at the end of the
    // file or on a read error.
    bool next(std::string& line);

    // The errno of a failed read, 0 when none.
    int error() const { return error_; }

  private:
    bool fill();

    int fd_;
    std::size_t width_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool done_ = false;
    int error_ = 0;
    // The end of the line before was this byte (CR or LF), whose partner,
    // if it comes next, belongs to the same line end.
    char pairWith_ = 0;
};

// The number of lines of the file at `fd` under the rule above, read from
// its current offset. Sets `error` (errno) on a failed read. The bytes up
// to the end of the file (its 0x1A or its physical end) are fed to `scan`
// when one is given.
std::uint32_t countLines(int fd, int& error, utf8::Scan* scan = nullptr);

}  // namespace plat
