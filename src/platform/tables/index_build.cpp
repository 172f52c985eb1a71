#include "platform/tables/index_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/open_retry.h"
#include "platform/tables/dbf_table.h"

namespace plat::db {

using namespace dax;

namespace {

// Entries are sorted as big-endian 64-bit words: comparing a few integers
// inlines where a byte compare would call out, and zero padding compares
// equal, so the order is that of the bytes.
template <std::size_t N>
void sortWords(std::vector<unsigned char>& flat, std::size_t n, std::size_t e) {
    std::vector<std::array<std::uint64_t, N>> v(n);
    unsigned char tmp[N * 8];
    for (std::size_t i = 0; i < n; ++i) {
        std::memset(tmp, 0, sizeof tmp);
        std::memcpy(tmp, &flat[i * e], e);
        for (std::size_t j = 0; j < N; ++j) {
            std::uint64_t w;
            std::memcpy(&w, tmp + 8 * j, 8);
            v[i][j] = __builtin_bswap64(w);
        }
    }
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        for (std::size_t j = 0; j < N; ++j)
            if (a[j] != b[j]) return a[j] < b[j];
        return false;
    });
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < N; ++j) {
            std::uint64_t w = __builtin_bswap64(v[i][j]);
            std::memcpy(tmp + 8 * j, &w, 8);
        }
        std::memcpy(&flat[i * e], tmp, e);
    }
}

void sortEntries(std::vector<unsigned char>& flat, std::size_t n, std::size_t e) {
    if (e <= 16) return sortWords<2>(flat, n, e);
    if (e <= 24) return sortWords<3>(flat, n, e);
    if (e <= 32) return sortWords<4>(flat, n, e);
    if (e <= 64) return sortWords<8>(flat, n, e);
    std::vector<std::uint32_t> ord(n);
    for (std::size_t i = 0; i < n; ++i) ord[i] = static_cast<std::uint32_t>(i);
    std::sort(ord.begin(), ord.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::memcmp(&flat[a * e], &flat[b * e], e) < 0;
    });
    std::vector<unsigned char> out(flat.size());
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&out[i * e], &flat[ord[i] * e], e);
    flat.swap(out);
}

}  // namespace

void buildIndexFile(Core& p, const std::string& path, const KeyExpr& key, Table& table) {
    const std::size_t e = static_cast<std::size_t>(key.length()) + 4;
    const std::uint32_t n = table.count();
    std::vector<unsigned char> flat(static_cast<std::size_t>(n) * e);
    table.scan([&](std::uint32_t r, const char* rec) {
        unsigned char* dst = &flat[(r - 1) * e];
        key.eval(rec, dst);
        putRecno(dst + key.length(), r);
    });
    sortEntries(flat, n, e);

    std::string tmp = path + ".new";
    // A file that cannot be created is the open error, which lets the user
    // try again; given up, there is no index to go on with.
    RuntimeError openErr = openError("INDEX ON", path);
    int fd = createFileRetrying(*p.errors, openErr, tmp, O_RDWR);
    if (fd < 0) throw FatalError(openErr);
    auto fail = [&](int err) {
        io::close(fd);
        io::unlink(tmp.c_str());
        raise(p, ErrorClass::Db, "write error", "INDEX ON", path, err);
    };

    // Pages go out in order through one buffer: leaves first, then each
    // level of inner pages above them, the root last.
    std::vector<unsigned char> out;
    std::uint32_t next = 1;
    off_t at = static_cast<off_t>(kPage);
    auto emit = [&](const unsigned char* pg) {
        out.insert(out.end(), pg, pg + kPage);
        if (out.size() >= 256 * kPage) {
            if (!files::writeAt(fd, out.data(), out.size(), at)) fail(errno);
            at += static_cast<off_t>(out.size());
            out.clear();
        }
        return next++;
    };
    struct Child {
        std::uint32_t page;
        std::size_t first;  // entry index of its smallest entry
    };
    std::vector<Child> level;
    const int lcap = leafCapFor(static_cast<int>(e));
    std::uint32_t leaves = n == 0 ? 1 : (n + static_cast<std::uint32_t>(lcap) - 1) / lcap;
    unsigned char pg[kPage];
    for (std::uint32_t l = 0; l < leaves; ++l) {
        std::memset(pg, 0, kPage);
        std::size_t from = static_cast<std::size_t>(l) * lcap;
        std::size_t cnt = std::min<std::size_t>(lcap, n - from);
        if (n == 0) cnt = 0;
        pg[kTypeAt] = kLeaf;
        setCount(pg, static_cast<int>(cnt));
        setNext(pg, l + 1 < leaves ? next + 1 : 0);
        setPrev(pg, l > 0 ? next - 1 : 0);
        if (cnt) std::memcpy(entries(pg), &flat[from * e], cnt * e);
        level.push_back({emit(pg), from});
    }
    const int icap = innerCapFor(static_cast<int>(e));
    while (level.size() > 1) {
        std::vector<Child> up;
        std::size_t per = static_cast<std::size_t>(icap) + 1;
        for (std::size_t k = 0, end; k < level.size(); k = end) {
            end = std::min(level.size(), k + per);
            // Never leave a lone child in the last page of a level.
            if (end < level.size() && level.size() - end == 1) --end;
            std::memset(pg, 0, kPage);
            pg[kTypeAt] = kInner;
            setCount(pg, static_cast<int>(end - k - 1));
            for (std::size_t c = k; c < end; ++c) {
                setChild(pg, static_cast<int>(c - k), level[c].page);
                if (c > k)
                    std::memcpy(separators(pg, icap) + (c - k - 1) * e, &flat[level[c].first * e],
                                e);
            }
            up.push_back({emit(pg), level[k].first});
        }
        level.swap(up);
    }
    if (!out.empty() && !files::writeAt(fd, out.data(), out.size(), at)) fail(errno);
    Header h = headerOf(key);
    h.root = level[0].page;
    h.pages = next;
    h.tie = table.seen();
    h.clean = true;
    writeHeader(pg, h);
    if (!files::writeAt(fd, pg, kPage, 0)) fail(errno);
    if (io::fsync(fd) != 0) fail(errno);
    io::close(fd);
    if (io::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        io::unlink(tmp.c_str());
        raise(p, ErrorClass::Db, "write error", "INDEX ON", path, err);
    }
    files::syncDirectoryOf(path);
}

}  // namespace plat::db
