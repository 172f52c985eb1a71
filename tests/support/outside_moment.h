// SPDX-License-Identifier: MIT
// The moment another program's write lands inside one of our operations,
// found by the file layer (the calls of plat::io), never by a delay: the
// write is made from inside the call that our program makes at that
// moment, before that call goes to the disk.
//
// Each moment falls between two of our calls, never between a check of
// ours and the write it guards (a write there is the window no check can
// close). Counted from the operation's begin (its journal created):
//  - AfterBegin: once the journal is synced, before the work's first write;
//  - AfterRecords: once our first records reached the table (a write past
//    its first 64 bytes), before the count that follows them;
//  - Middle: once our first records reached the table with the count that
//    follows them (a write past the table's first 64 bytes, then the count
//    at byte 4), or at the flush before the mark when no count follows;
//  - BeforeMark: at the flush of the file system that comes after the
//    operation's last write and before its commit mark;
//  - AfterMark: once the mark is synced, before the final changes.
#pragma once

#include <fcntl.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/io.h"

namespace testing_support {

class OutsideMoment : public plat::io::Calls {
  public:
    enum class At { AfterBegin, AfterRecords, Middle, BeforeMark, AfterMark };

    // `table`: the file's name as the program opens it ("SOFTBASE.DAT").
    OutsideMoment(std::string table, At at, std::function<void()> write)
        : table_(std::move(table)) {
        then(at, std::move(write));
    }
    // Another step of the other program at a later moment (its read of the
    // header at one, its write at the next).
    OutsideMoment& then(At at, std::function<void()> step) {
        steps_.push_back({at, std::move(step), false});
        return *this;
    }

    // Every step came.
    bool fired() const {
        for (const Step& s : steps_)
            if (!s.fired) return false;
        return true;
    }

    int open(const char* path, int flags, mode_t mode) override {
        const int fd = Calls::open(path, flags, mode);
        if (fd < 0) return fd;
        const std::string_view p(path);
        if (endsWith(p, table_)) tableFds_.insert(fd);
        if ((flags & O_CREAT) && isJournal(p)) {
            armed_ = true;
            journalFd_ = fd;
        }
        return fd;
    }
    int close(int fd) override {
        tableFds_.erase(fd);
        if (fd == journalFd_) journalFd_ = -1;
        return Calls::close(fd);
    }
    ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) override {
        if (fd == journalFd_ && n >= 7 && std::memcmp(buf, "PLVJCMT", 7) == 0) marked_ = true;
        const ssize_t r = Calls::pwrite(fd, buf, n, at);
        if (armed_ && tableFds_.count(fd)) {
            if (at >= 64) {
                records_ = true;
                fire(At::AfterRecords);
            }
            if (records_ && at == 4 && n == 4) fire(At::Middle);
        }
        return r;
    }
    int fsync(int fd) override {
        const int r = Calls::fsync(fd);
        if (fd == journalFd_) fire(At::AfterBegin);
        return r;
    }
    int fdatasync(int fd) override {
        const int r = Calls::fdatasync(fd);
        if (fd == journalFd_ && marked_) fire(At::AfterMark);
        return r;
    }
    int syncfs(int fd) override {
        if (armed_ && !marked_) {
            if (records_) fire(At::Middle);
            fire(At::BeforeMark);
        }
        return Calls::syncfs(fd);
    }

  private:
    static bool endsWith(std::string_view p, std::string_view name) {
        return p.size() >= name.size() && p.substr(p.size() - name.size()) == name &&
               (p.size() == name.size() || p[p.size() - name.size() - 1] == '/');
    }
    static bool isJournal(std::string_view p) {
        const std::size_t slash = p.rfind('/');
        const std::string_view n = slash == std::string_view::npos ? p : p.substr(slash + 1);
        return n.size() == 12 && n.substr(0, 5) == "PLOVJ" && n.substr(8) == ".JNL";
    }
    // The first step not yet made, when it is this moment's: each step
    // comes after the one before.
    void fire(At at) {
        if (!armed_) return;
        for (Step& s : steps_) {
            if (s.fired) continue;
            if (s.at != at) return;
            s.fired = true;
            s.step();
            return;
        }
    }

    struct Step {
        At at;
        std::function<void()> step;
        bool fired;
    };
    std::string table_;
    std::vector<Step> steps_;
    std::set<int> tableFds_;
    int journalFd_ = -1;
    bool armed_ = false;
    bool marked_ = false;
    bool records_ = false;
};

}  // namespace testing_support
