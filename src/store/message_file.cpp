// SPDX-License-Identifier: MIT
#include "store/message_file.h"

#include <dirent.h>

#include <cstdio>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "store/tables.h"

namespace app {

namespace {

constexpr std::uint32_t kMaxNumber = 10'000'000;

// The number of a message file name, -1 when it is not one.
long messageNumber(std::string_view name) {
    if (name.size() != 12 || name[8] != '.') return -1;
    if (plat::upperAZ(name.substr(9)) != "BAL") return -1;
    long n = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string nameOf(std::uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08u.BAL", static_cast<unsigned>(n));
    return buf;
}

// One reading of the directory, names only: every entry counts, whatever
// it is (a dangling link included), and a name in any case takes its
// number. No entry is looked at more closely: the file is created with
// O_EXCL, which is the one test that cannot be raced.
void load(MessageNumbers& m) {
    m.taken.assign(1, true);  // there is no message 0
    m.names.clear();
    m.low = 1;
    m.dir = plat::files::resolve(kBalDir);
    DIR* d = plat::files::openDirectoryStream(m.dir);
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        long num = messageNumber(e->d_name);
        if (num <= 0 || num > static_cast<long>(kMaxNumber)) continue;
        auto n = static_cast<std::uint32_t>(num);
        if (n >= m.taken.size()) m.taken.resize(n + 1, false);
        m.taken[n] = true;
        m.names.emplace_back(e->d_name);
    }
    ::closedir(d);
    m.loaded = true;
}

bool isTaken(const MessageNumbers& m, std::uint32_t n) {
    return n < m.taken.size() && m.taken[n];
}

void markTaken(MessageNumbers& m, std::uint32_t n) {
    if (n >= m.taken.size()) m.taken.resize(n + 1, false);
    m.taken[n] = true;
}

}  // namespace

bool isMessageFileName(std::string_view name) {
    return messageNumber(name) >= 0;
}

std::string UNIQUEFILE(Store& a) {
    Proc proc(a, "UNIQUEFILE");
    MessageNumbers& m = a.msgNumbers;
    if (!m.loaded || !m.keep) load(m);
    std::string result;
    for (std::uint32_t n = m.low; n <= kMaxNumber; ++n) {
        if (isTaken(m, n)) continue;
        // Taken from now on: the caller creates it, or finds it there since
        // the listing and asks again.
        markTaken(m, n);
        m.low = n + 1;
        result = nameOf(n);
        m.names.push_back(result);
        break;
    }
    if (!m.keep) m = MessageNumbers{};
    return result;
}

const std::vector<std::string>& messageNames(Store& a) {
    if (!a.msgNumbers.loaded) load(a.msgNumbers);
    return a.msgNumbers.names;
}

std::string messagePath(Store& a, const std::string& name) {
    if (a.msgNumbers.dir.empty()) return plat::files::resolve(std::string(kBalDir) + "\\" + name);
    return a.msgNumbers.dir + "/" + name;
}

}  // namespace app
