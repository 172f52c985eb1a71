// SPDX-License-Identifier: MIT
// A file layer that forgets, as a disk does when the power goes.
//
// Installed under the program (plat::io), it lets every call through to the
// real files and keeps, beside them, what a disk would hold: for each file
// the bytes as of its last sync, and the changes made since, in order; for
// each directory, the entries as of its last sync and the creations,
// renames and unlinks since. fsync or fdatasync of a file makes its data
// durable, fsync of a directory its entries, syncfs everything; a
// writeback started (io::startWriteback) makes nothing durable and passes
// through.
//
// cut() is the power going: each change that was not made durable is
// dropped, kept, or (a write) kept in part, torn at 512-byte boundaries of
// the file, each chosen at random from the seed; then the directory on disk
// is made to hold exactly what survived. A directory change that survives
// acts on the file it acted on when it was made, as a disk's does: a
// rename links the file that was renamed (even when its creation was
// lost), never an older file the name still held on disk; an unlink takes
// away only the file that was unlinked.
//
// Every call that changes a file under the root (including the syncs) is
// an event, numbered from 1; cutBefore(n) has the power go right before
// event n, and the process ends there (the exit status kCutStatus), so that
// nothing the program does after the cut can reach the disk.
//
// The tree under the root is taken as durable when the layer is made.
// Files outside the root pass through untouched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/io.h"

namespace powercut {

inline constexpr int kCutStatus = 77;

class PowerCutFs : public plat::io::Calls {
  public:
    // `root`: the directory the program works in.
    explicit PowerCutFs(const std::string& root);

    int open(const char* path, int flags, mode_t mode) override;
    ssize_t write(int fd, const void* buf, std::size_t n) override;
    ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) override;
    int ftruncate(int fd, off_t length) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;
    int openat(int dirFd, const char* name, int flags, mode_t mode) override;
    int renameat(int fromDir, const char* from, int toDir, const char* to) override;
    int unlinkat(int dirFd, const char* name, int flags) override;
    int mkdir(const char* path, mode_t mode) override;
    int fsync(int fd) override;
    int fdatasync(int fd) override;
    int syncfs(int fd) override;

    // Ends the process (kCutStatus) right before event `n`, after cut(seed).
    void cutBefore(std::uint64_t n, std::uint64_t seed) {
        cutAt_ = n;
        seed_ = seed;
    }
    // The same, right before the first event that the trace shows as
    // `event` (its call, a space, the rest of its line: "fsync ./").
    void cutBefore(const std::string& event, std::uint64_t seed) {
        cutAtEvent_ = event;
        seed_ = seed;
    }
    // The power goes now: the tree under the root becomes what survived.
    void cut(std::uint64_t seed);

    // One line per event (its number, the call, the file) to `out`.
    void traceTo(std::FILE* out) { trace_ = out; }

    std::uint64_t events() const { return events_; }
    // The events that were syncs (fsync, fdatasync, syncfs), in order.
    const std::vector<std::uint64_t>& syncEvents() const { return syncs_; }

  private:
    struct Change {
        bool truncate = false;
        off_t at = 0;  // the offset of a write, the length of a truncation
        std::string bytes;
    };
    struct Node {
        bool dir = false;
        std::string durable;  // a file's bytes as of its last sync
        std::vector<Change> pending;
    };
    enum class Kind { Create, Rename, Unlink };
    // A creation, rename or unlink names the file it acts on (0: one this
    // layer does not follow, taken by its path): a rename that survives
    // moves that file, never another one the old name held on disk.
    struct Entry {
        Kind kind;
        std::string dir;  // whose sync makes it durable
        std::string path, to;
        int node = 0;
    };

    // fsync and fdatasync, named `call` in the trace.
    int syncFile(int fd, const char* call);
    // Counts an event; ends the process at the cut point.
    void event(const char* call, const std::string& what, bool sync = false);
    std::string pathOf(int fd) const;
    std::string pathAt(int dirFd, const char* name) const;
    // The path relative to the root, or false when it lies outside.
    bool inside(const char* path, std::string& rel) const;
    // The node an open file is, or 0 when it is not ours.
    int nodeOf(int fd) const;
    // The node of the regular file at `path` now, or 0.
    int nodeAt(const char* path) const;
    int newNode(bool dir);
    void syncData(int node);
    void syncDirectory(const std::string& dir);
    static void apply(std::map<std::string, int>& names, const Entry& e);
    static void applyChange(std::string& bytes, const Change& c);

    std::string root_;
    std::map<int, Node> nodes_;
    std::map<std::pair<dev_t, ino_t>, int> live_;  // the real file -> its node
    std::map<std::string, int> names_;             // durable entries: path -> node
    std::vector<Entry> entries_;                   // not yet durable, in order
    std::uint64_t events_ = 0, cutAt_ = 0, seed_ = 0;
    std::string cutAtEvent_;
    std::vector<std::uint64_t> syncs_;
    int next_ = 1;
    std::FILE* trace_ = nullptr;
};

}  // namespace powercut
