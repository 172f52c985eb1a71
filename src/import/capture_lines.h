// SPDX-License-Identifier: MIT
// The lines of a captured file as the imports scan them: in the place of
// the IMPORT work table, which would hold the whole file, a cursor that
// reads the file as a stream and keeps one line. The file is read twice:
// once to count its lines, so that the progress keeps its meaning (line
// number x 100 / number of lines), then line by line.
//
// A capture is code page 437, the PC's own bytes, unless it is UTF-8 from
// end to end and holds a character of more than one byte (a file saved on
// Unix): its lines are then converted to code page 437 as they are read,
// before the work table's width applies, so that the same text gives the
// same lines either way. A character that code page 437 has no glyph for
// becomes "?" and is counted; a byte-order mark at the start is dropped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/file_stamp.h"
#include "platform/core/files.h"
#include "platform/core/line_reader.h"
#include "store/context.h"

namespace app {

class CaptureLines {
  public:
    // Opens the capture and counts its lines; the first line becomes
    // current. False when it cannot be opened and the user gave up.
    bool open(Store& a, const plat::files::Match& capture);
    ~CaptureLines();

    bool eof() const { return eof_; }
    // The current line as the work table's field would hold it: its first
    // 100 characters in code page 437, blank-filled; blanks at the end of
    // the file.
    const std::string& line() const { return line_; }
    void skip();
    std::uint32_t recno() const { return recno_; }  // from 1; count() + 1 at the end
    std::uint32_t count() const { return count_; }
    // The mode of the file read (what its copies may be: import/capture.h).
    mode_t mode() const { return mode_; }
    // The file as it was when opened for reading, before its lines were
    // counted: what it must still be when its import commits.
    const plat::files::Stamp& asRead() const { return asRead_; }
    // The capture is read as UTF-8; the characters of its lines read so far
    // that became "?".
    bool utf8() const { return utf8_; }
    std::uint64_t replaced() const { return replaced_; }

  private:
    void raiseRead(int err);

    Store* a_ = nullptr;
    std::string name_;
    int fd_ = -1;
    std::unique_ptr<plat::LineReader> reader_;
    std::string line_;
    std::size_t width_ = 0;
    std::uint32_t recno_ = 0;
    std::uint32_t count_ = 0;
    mode_t mode_ = 0600;
    plat::files::Stamp asRead_;
    bool eof_ = true;
    bool utf8_ = false;
    std::uint64_t replaced_ = 0;
};

}  // namespace app
