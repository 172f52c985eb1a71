// SPDX-License-Identifier: MIT
// Files the program is done with, closed without the user waiting for
// their blocks to be freed.
//
// The last close of a file that no longer has a name (the table a pack
// replaced, an index file built anew over the old one) frees its blocks,
// and on a disk mounted with discard tells the disk of each: tens of
// milliseconds for a table of a million records, and as long again for
// the syncs that meet it on the disk. closeLettingGo() closes the
// descriptor through the io seam at once, on the calling thread, so that a
// layer installed there sees the close when it is made, and keeps the file
// open through a second descriptor until freeLetGo(), which the main loop
// calls before the menu waits for a key: a thread of its own closes them
// then. That thread closes and does nothing else; it writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace plat::files {

// Closes `fd`; the file stays open on a second descriptor (only when no
// descriptor can be had, the close is the last) until freeLetGo().
void closeLettingGo(int fd);

// Every file let go since the last call closed, on a thread of its own
// (here when no thread can be had). Called as well once a few are held.
void freeLetGo();

// When the disk that holds `path` (or the directory that is to hold it)
// has less than `bytes` free: every file let go closed now, and waited
// for, so that a write that needs the room they free does not fail for
// want of it.
void makeRoom(const std::string& path, std::uint64_t bytes);

// A descriptor held until it goes out of scope, then closeLettingGo(): the
// file being replaced stays open through the rename over it, which would
// otherwise free its blocks there. -1 holds nothing.
class CloseLater {
  public:
    explicit CloseLater(int fd) : fd_(fd) {}
    ~CloseLater() {
        if (fd_ >= 0) closeLettingGo(fd_);
    }
    CloseLater(CloseLater&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    CloseLater(const CloseLater&) = delete;
    CloseLater& operator=(const CloseLater&) = delete;
    CloseLater& operator=(CloseLater&&) = delete;

  private:
    int fd_;
};

}  // namespace plat::files
