// SPDX-License-Identifier: MIT
#include "powercut/powercut_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "support/files.h"

namespace fs = std::filesystem;

namespace powercut {

namespace {

// Passes file calls on to the real files while keeping a model of what would survive a loss of
// power, then rewrites the tree from that model at a cut. Each followed file or directory is a
// numbered node, found again by its device and inode. A call that changes something first goes
// through event(), which may cut and end the process, then runs for real, and on success adds to
// the pending changes or entries. A sync makes pending items durable, and cut() draws lots for the
// rest.
std::string parentOf(const std::string& rel) {
    std::size_t s = rel.rfind('/');
    return s == std::string::npos ? std::string() : rel.substr(0, s);
}

// A rename leaves the device and inode as they were, so this key still finds the node when the
// path has changed.
std::pair<dev_t, ino_t> keyOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

}  // namespace

PowerCutFs::PowerCutFs(const std::string& root) : root_(fs::canonical(root).string()) {
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        // Links, sockets and the like get no node, so a cut finds no surviving entry for them and
        // removes them from the tree.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        int n = newNode(S_ISDIR(st.st_mode));
        if (!S_ISDIR(st.st_mode)) nodes_[n].durable = testing_support::readFile(it->path());
        names_[fs::relative(it->path(), root_).string()] = n;
        live_[keyOf(st)] = n;
    }
}

void PowerCutFs::event(const char* call, const std::string& what, bool sync) {
    // Counted before the real call runs, so a call that then fails has its number all the same,
    // and a cut at event n sees the effects of events 1 to n-1 only.
    ++events_;
    if (trace_)
        std::fprintf(trace_, "%8llu %-9s %s\n", static_cast<unsigned long long>(events_), call,
                     what.c_str());
    if ((cutAt_ != 0 && events_ == cutAt_) ||
        (!cutAtEvent_.empty() && cutAtEvent_ == std::string(call) + " " + what)) {
        cut(seed_);
        // _exit flushes no stdio buffers, so without this the last lines of the trace could be
        // lost.
        std::fflush(nullptr);
        ::_exit(kCutStatus);
    }
    if (sync) syncs_.push_back(events_);
}

// Compares the text of the paths, with no link resolved, which is why root_ is made canonical at
// construction. With root_ as /t/root, /t/root/BAL/../A.DAT gives A.DAT, the root itself gives an
// empty rel, and /t/OUT.DAT becomes ../OUT.DAT and so false.
bool PowerCutFs::inside(const char* path, std::string& rel) const {
    fs::path p(path);
    if (p.is_relative()) p = fs::current_path() / p;
    fs::path r = p.lexically_normal().lexically_relative(root_);
    std::string s = r.string();
    if (r.empty() || s.compare(0, 2, "..") == 0) return false;
    if (s == ".") s.clear();
    while (!s.empty() && s.back() == '/') s.pop_back();
    rel = s;
    return true;
}

// The text serves the trace and the match with cutAtEvent_; when neither is in use the readlink is
// spared and the result is empty.
std::string PowerCutFs::pathOf(int fd) const {
    if (!trace_ && cutAtEvent_.empty()) return {};
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t k = ::readlink(link, target, sizeof target - 1);
    std::string rel;
    if (k <= 0) return {};
    target[k] = '\0';
    return inside(target, rel) ? (rel.empty() ? "." : rel) : target;
}

// Asks the descriptor, not a path, so it still works after a rename or an unlink: live_ keeps the
// key of an unlinked file. On 0 the callers go straight to the real call, with no event.
int PowerCutFs::nodeOf(int fd) const {
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    auto it = live_.find(keyOf(st));
    return it == live_.end() ? 0 : it->second;
}

// Gives 0 for a directory too, so a directory's rename or removal is applied by its path, the
// fallback in apply().
int PowerCutFs::nodeAt(const char* path) const {
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    auto it = live_.find(keyOf(st));
    return it == live_.end() ? 0 : it->second;
}

int PowerCutFs::newNode(bool dir) {
    int n = next_++;
    nodes_[n].dir = dir;
    return n;
}

int PowerCutFs::open(const char* path, int flags, mode_t mode) {
    std::string rel;
    if (!inside(path, rel)) return Calls::open(path, flags, mode);
    struct stat before;
    // Asked before the real open, which creates or empties the file and so would change the
    // answer.
    const bool existed = ::lstat(path, &before) == 0;
    const bool creates = (flags & O_CREAT) && !existed;
    const bool truncates =
        (flags & O_TRUNC) && existed && (flags & O_ACCMODE) != O_RDONLY && before.st_size > 0;
    if (creates || truncates) event(creates ? "create" : "truncate", rel);
    int fd = Calls::open(path, flags, mode);
    if (fd < 0) return fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
    if (creates) {
        int n = newNode(false);
        // The kernel may give a new file the inode of one removed earlier. Assigning here replaces
        // the old node under that key, so the two are not confused.
        live_[keyOf(st)] = n;
        // The entry waits for a sync of the parent directory, the bytes for a sync of the file, so
        // either can survive a cut without the other.
        entries_.push_back({Kind::Create, parentOf(rel), rel, {}, n});
        return fd;
    }
    auto it = live_.find(keyOf(st));
    if (it == live_.end()) {
        // A file made beside this layer (by the test itself): durable as it is.
        int n = newNode(false);
        nodes_[n].durable = testing_support::readFile(path);
        if (truncates) nodes_[n].durable = std::string();
        live_[keyOf(st)] = n;
        names_[rel] = n;
        return fd;
    }
    if (truncates) nodes_[it->second].pending.push_back({true, 0, {}});
    return fd;
}

ssize_t PowerCutFs::write(int fd, const void* buf, std::size_t n) {
    int node = nodeOf(fd);
    if (node == 0) return Calls::write(fd, buf, n);
    event("write", pathOf(fd) + " " + std::to_string(n));
    off_t at;
    // The offset is taken before the write moves it. With O_APPEND the descriptor's own position
    // does not count: the bytes go to the end, which is the present size.
    if (::fcntl(fd, F_GETFL) & O_APPEND) {
        struct stat st;
        at = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    } else {
        at = ::lseek(fd, 0, SEEK_CUR);
    }
    ssize_t r = Calls::write(fd, buf, n);
    if (r > 0)
        nodes_[node].pending.push_back(
            {false, at, std::string(static_cast<const char*>(buf), static_cast<std::size_t>(r))});
    return r;
}

ssize_t PowerCutFs::pwrite(int fd, const void* buf, std::size_t n, off_t at) {
    int node = nodeOf(fd);
    if (node == 0) return Calls::pwrite(fd, buf, n, at);
    event("pwrite", pathOf(fd) + " " + std::to_string(n) + " at " + std::to_string(at));
    ssize_t r = Calls::pwrite(fd, buf, n, at);
    if (r > 0)
        nodes_[node].pending.push_back(
            {false, at, std::string(static_cast<const char*>(buf), static_cast<std::size_t>(r))});
    return r;
}

int PowerCutFs::ftruncate(int fd, off_t length) {
    int node = nodeOf(fd);
    if (node == 0) return Calls::ftruncate(fd, length);
    event("ftruncate", pathOf(fd) + " " + std::to_string(length));
    int r = Calls::ftruncate(fd, length);
    if (r == 0) nodes_[node].pending.push_back({true, length, {}});
    return r;
}

int PowerCutFs::rename(const char* from, const char* to) {
    std::string a, b;
    if (!inside(from, a) || !inside(to, b)) return Calls::rename(from, to);
    event("rename", a + " " + b);
    const int node = nodeAt(from);
    int r = Calls::rename(from, to);
    // The whole rename waits on the target's directory: for A/X renamed to B/Y, a sync of B makes
    // it durable and a sync of A leaves it pending.
    if (r == 0) entries_.push_back({Kind::Rename, parentOf(b), a, b, node});
    return r;
}

int PowerCutFs::unlink(const char* path) {
    std::string rel;
    if (!inside(path, rel)) return Calls::unlink(path);
    event("unlink", rel);
    const int node = nodeAt(path);
    int r = Calls::unlink(path);
    if (r == 0) entries_.push_back({Kind::Unlink, parentOf(rel), rel, {}, node});
    return r;
}

// The path a name relative to a directory descriptor has now.
std::string PowerCutFs::pathAt(int dirFd, const char* name) const {
    if (dirFd == AT_FDCWD || name[0] == '/') return name;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
    ssize_t k = ::readlink(link, target, sizeof target - 1);
    if (k <= 0) return {};
    return std::string(target, static_cast<std::size_t>(k)) + "/" + name;
}

// The same events as the calls on the paths the names have now.
int PowerCutFs::openat(int dirFd, const char* name, int flags, mode_t mode) {
    const std::string path = pathAt(dirFd, name);
    if (path.empty()) return Calls::openat(dirFd, name, flags, mode);
    return open(path.c_str(), flags, mode);
}

int PowerCutFs::renameat(int fromDir, const char* from, int toDir, const char* to) {
    const std::string a = pathAt(fromDir, from);
    const std::string b = pathAt(toDir, to);
    if (a.empty() || b.empty()) return Calls::renameat(fromDir, from, toDir, to);
    return rename(a.c_str(), b.c_str());
}

int PowerCutFs::unlinkat(int dirFd, const char* name, int flags) {
    // The same event as an unlink of the name the directory has now.
    std::string dir = ".";
    if (dirFd != AT_FDCWD) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
        ssize_t k = ::readlink(link, target, sizeof target - 1);
        if (k <= 0) return Calls::unlinkat(dirFd, name, flags);
        dir.assign(target, static_cast<std::size_t>(k));
    }
    const std::string path = dir + "/" + name;
    std::string rel;
    if (!inside(path.c_str(), rel)) return Calls::unlinkat(dirFd, name, flags);
    event("unlink", rel);
    const int node = nodeAt(path.c_str());
    // Not handed to unlink(), which has no flags and would lose AT_REMOVEDIR. A directory has node
    // 0 here, so its entry is later removed by path.
    int r = Calls::unlinkat(dirFd, name, flags);
    if (r == 0) entries_.push_back({Kind::Unlink, parentOf(rel), rel, {}, node});
    return r;
}

int PowerCutFs::mkdir(const char* path, mode_t mode) {
    std::string rel;
    if (!inside(path, rel)) return Calls::mkdir(path, mode);
    event("mkdir", rel);
    int r = Calls::mkdir(path, mode);
    struct stat st;
    if (r == 0 && ::lstat(path, &st) == 0) {
        int n = newNode(true);
        live_[keyOf(st)] = n;
        entries_.push_back({Kind::Create, parentOf(rel), rel, {}, n});
    }
    return r;
}

int PowerCutFs::syncFile(int fd, const char* call) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return Calls::fsync(fd);
    if (S_ISDIR(st.st_mode)) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t k = ::readlink(link, target, sizeof target - 1);
        std::string rel;
        if (k <= 0) return Calls::fsync(fd);
        target[k] = '\0';
        if (!inside(target, rel)) return Calls::fsync(fd);
        // The event comes before the entries are applied, so a cut at this sync still finds them
        // pending. The root shows as ./ and BAL as BAL/.
        event("fsync", (rel.empty() ? "." : rel) + "/", true);
        syncDirectory(rel);
        return 0;
    }
    int node = nodeOf(fd);
    if (node == 0) return Calls::fsync(fd);
    // The disk under this layer need not hold anything: it is rebuilt from
    // what is kept here at the cut.
    event(call, pathOf(fd), true);
    syncData(node);
    return 0;
}

int PowerCutFs::fsync(int fd) {
    return syncFile(fd, "fsync");
}

int PowerCutFs::fdatasync(int fd) {
    return syncFile(fd, "fdatasync");
}

int PowerCutFs::syncfs(int) {
    event("syncfs", "", true);
    for (auto& [n, node] : nodes_) syncData(n);
    for (const Entry& e : entries_) apply(names_, e);
    entries_.clear();
    return 0;
}

void PowerCutFs::syncData(int node) {
    Node& n = nodes_[node];
    // Order matters: a later write must win over an earlier one, and a truncation must shorten
    // only what came before it.
    for (const Change& c : n.pending) applyChange(n.durable, c);
    n.pending.clear();
}

void PowerCutFs::syncDirectory(const std::string& dir) {
    std::vector<Entry> rest;
    for (const Entry& e : entries_) {
        if (e.dir == dir)
            apply(names_, e);
        else
            rest.push_back(e);
    }
    entries_ = std::move(rest);
}

void PowerCutFs::apply(std::map<std::string, int>& names, const Entry& e) {
    switch (e.kind) {
        case Kind::Create:
            names[e.path] = e.node;
            break;
        case Kind::Rename: {
            // The file that had the name when it was renamed: it takes the
            // new name whether or not its creation survived, and no other
            // file that the name held on disk goes with it.
            int n = e.node;
            if (n == 0) {
                auto it = names.find(e.path);
                if (it == names.end()) break;
                n = it->second;
            }
            // The file loses its old name only where it still holds it. Say T.new is node 2 on
            // disk, is unlinked, and node 3 is created there and renamed to T. If the rename alone
            // survives, T.new stays with node 2 and T becomes node 3.
            std::erase_if(names, [&](const auto& kv) { return kv.second == n; });
            names[e.to] = n;
            break;
        }
        case Kind::Unlink: {
            // Only the file unlinked loses its name.
            auto it = names.find(e.path);
            if (it != names.end() && (e.node == 0 || it->second == e.node)) names.erase(it);
            break;
        }
    }
}

void PowerCutFs::applyChange(std::string& bytes, const Change& c) {
    if (c.truncate) {
        bytes.resize(static_cast<std::size_t>(c.at), '\0');
        return;
    }
    const std::size_t at = static_cast<std::size_t>(c.at);
    // A write past the end leaves zeros in the gap: 3 bytes at offset 10 of a 4-byte file give 13
    // bytes, with 4 to 9 zero.
    if (bytes.size() < at + c.bytes.size()) bytes.resize(at + c.bytes.size(), '\0');
    bytes.replace(at, c.bytes.size(), c.bytes);
}

// Works on copies, so names_ and the pending lists stay as they are. The same history and seed
// give the same result; adding or moving a draw changes what every seed yields.
void PowerCutFs::cut(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto coin = [&] { return (rng() & 1) != 0; };
    std::map<std::string, int> names = names_;
    for (const Entry& e : entries_)
        if (coin()) apply(names, e);

    std::map<int, std::string> bytes;
    for (const auto& [path, n] : names) {
        const Node& node = nodes_[n];
        if (node.dir || bytes.count(n)) continue;
        std::string b = node.durable;
        for (const Change& c : node.pending) {
            // 0 loses the change, 1 keeps it whole, 2 tears a write. A truncation has no parts, so
            // 2 keeps it whole as well.
            const unsigned pick = static_cast<unsigned>(rng() % 3);
            if (pick == 0) continue;  // lost
            if (pick == 1 || c.truncate) {
                applyChange(b, c);
                continue;
            }
            // Torn: each 512-byte sector of the file that the write touched
            // is there or not.
            std::size_t from = 0;
            while (from < c.bytes.size()) {
                const std::size_t off = static_cast<std::size_t>(c.at) + from;
                // Pieces end at sector borders of the file, not of the write: 1024 bytes at offset
                // 300 split into 212, 512 and 300, each with its own coin.
                const std::size_t len = std::min(c.bytes.size() - from, 512 - off % 512);
                if (coin())
                    applyChange(b, {false, static_cast<off_t>(off), c.bytes.substr(from, len)});
                from += len;
            }
        }
        bytes[n] = std::move(b);
    }

    // What survived, by path: a directory (no bytes) or a file's bytes.
    std::map<std::string, std::optional<std::string>> want;
    // The map is sorted, so BAL comes before BAL/A.BAL and a parent is settled first. A file whose
    // directory was lost is dropped, even if its own entry and bytes were synced.
    for (const auto& [path, n] : names) {
        const std::string up = parentOf(path);
        auto parent = want.find(up);
        if (path.empty() || (!up.empty() && (parent == want.end() || parent->second))) continue;
        if (nodes_[n].dir)
            want[path] = std::nullopt;
        else
            want[path] = bytes[n];
    }
    // A file that lost nothing is left as it is, with its inode and times,
    // as a disk would have it; what an index file records of its table is
    // then still true.
    std::error_code ec;
    // Gathered during the walk and removed after it, so that the iterator does not run over a
    // changing tree.
    std::vector<fs::path> doomed;
    std::set<std::string> there;
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root_).string();
        auto w = want.find(rel);
        const bool dir = it->is_directory() && !it->is_symlink();
        // A path that changed from file to directory or back is not kept, nor is one the model
        // does not hold.
        const bool keep =
            w != want.end() && (dir ? !w->second.has_value()
                                    : it->is_regular_file() && !it->is_symlink() && w->second &&
                                          testing_support::readFile(it->path()) == *w->second);
        if (keep) {
            there.insert(rel);
            continue;
        }
        doomed.push_back(it->path());
        if (dir) it.disable_recursion_pending();
    }
    for (const auto& d : doomed) fs::remove_all(d, ec);
    for (const auto& [path, bytes] : want) {
        if (there.count(path)) continue;
        const fs::path where = fs::path(root_) / path;
        if (!bytes)
            fs::create_directory(where, ec);
        else
            testing_support::writeFile(where, *bytes);
    }
}

}  // namespace powercut
