// SPDX-License-Identifier: MIT
// What the import tests share: a working directory made ready as at
// start-up, and the tables and BAL\ read back after an import.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "import/screen/import_screen.h"
#include "platform/core/io.h"
#include "platform/screen/headless_terminal.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace import_test {

namespace fs = std::filesystem;

struct NewsRec {
    std::string name;
    int ymd;
    long long size;
    std::vector<std::string> comments;  // the six, without trailing blanks
    bool operator==(const NewsRec&) const = default;
};

struct MailRec {
    std::string name;
    int ymd;
    std::string time;
    std::string file;
    bool operator==(const MailRec&) const = default;
};

inline std::string rtrim(std::string s) {
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

inline void PrintTo(const NewsRec& r, std::ostream* os) {
    *os << "{" << r.name << ", " << r.ymd << ", " << r.size << ", [";
    for (const auto& c : r.comments) *os << "'" << c << "' ";
    *os << "]}";
}
inline void PrintTo(const MailRec& r, std::ostream* os) {
    *os << "{" << r.name << ", " << r.ymd << ", " << r.time << ", " << r.file << "}";
}

// A scratch working directory with the files of the program created, as the
// main loop leaves things: deleted records hidden, LOGCOMM.BAT closed.
struct Workdir {
    testing_support::ScratchDir dir;
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};

    Workdir() {
        app::MAKEDBF(a);
        a.alt.redirect("");
        a.db.setDeletedHidden(true);
    }

    // Copies a fixture folder (files and the BAL subfolder) into the directory.
    void addFixture(const std::string& name) {
        fs::copy(fs::path(PLOV_FIXTURES) / "import" / name, dir.path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    std::vector<NewsRec> news() {
        std::vector<NewsRec> out;
        plat::db::Area* t = a.db.use(app::kFreebase);
        EXPECT_NE(t, nullptr);
        if (!t) return out;
        for (t->goTop(); !t->eof(); t->skip()) {
            NewsRec r{
                rtrim(t->getC("NOM_ARCHIV")), t->getD("DATE_ARC").ymd, t->getN("TAILLE_ARC"), {}};
            for (int i = 1; i <= 6; ++i)
                r.comments.push_back(rtrim(t->getC("COMMENTAI" + std::to_string(i))));
            EXPECT_EQ(t->getC("FLAG_SOFT"), "10000");
            out.push_back(r);
        }
        a.db.closeCurrent();
        return out;
    }

    std::vector<MailRec> mail() {
        std::vector<MailRec> out;
        plat::db::Area* t = a.db.use(app::kBalbase, app::kBalbaseIndexes);
        EXPECT_NE(t, nullptr);
        if (!t) return out;
        t->setOrder(0);
        for (t->goTop(); !t->eof(); t->skip()) {
            out.push_back({rtrim(t->getC("NOM_MSG")), t->getD("DATE_MSG").ymd,
                           rtrim(t->getC("HEURE_MSG")), rtrim(t->getC("FIC_MSG"))});
            EXPECT_EQ(t->getN("FLAGBAL"), 0);
        }
        a.db.closeCurrent();
        return out;
    }

    // BAL\ file by file, once the file still open on the alternate output
    // has been closed.
    std::map<std::string, std::string> bal() {
        a.alt.redirect("");
        return testing_support::snapshot(dir.path() / "BAL");
    }

    // The captured files still in the working directory.
    std::vector<std::string> captures() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            std::string n = e.path().filename().string();
            std::string u = n;
            for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (u.ends_with(".TXT") && (u.starts_with("NEWS") || u.starts_with("BAL")))
                out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Sets or clears the immutable attribute, which even root cannot delete
// through. False where the file system or the user cannot do it.
inline bool setImmutable(const fs::path& p, bool on) {
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Makes the working directory read-only for the while of each unlink of one
// file: the system refuses that deletion as it would in a read-only
// directory, while the tables and the journal beside it are written as
// usual (the journal's files come and go in that same directory).
class ReadOnlyAtUnlink : public plat::io::Calls {
  public:
    explicit ReadOnlyAtUnlink(const fs::path& file) : dir_(fs::absolute(file).parent_path()) {
        struct stat st;
        if (::stat(file.c_str(), &st) == 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
            found_ = true;
        }
    }
    bool found() const { return found_; }
    int unlink(const char* path) override {
        struct stat st;
        if (::lstat(path, &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_)
            return Calls::unlink(path);
        std::error_code ec;
        const fs::perms before = fs::status(dir_, ec).permissions();
        fs::permissions(dir_,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, ec);
        const int r = Calls::unlink(path);
        const int e = errno;
        fs::permissions(dir_, before, ec);
        errno = e;
        return r;
    }

  private:
    fs::path dir_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool found_ = false;
};

// A file the program cannot delete. Root deletes through any directory's
// permissions, so for root the file gets the immutable flag, which only root
// may set; for an ordinary user its directory is read-only when the program
// deletes it (above), which gives the same case. `on` is false where neither
// can be done.
struct Undeletable {
    fs::path path;
    bool on = false;
    std::unique_ptr<ReadOnlyAtUnlink> readOnly;

    explicit Undeletable(fs::path p) : path(std::move(p)) {
        if (::geteuid() == 0) {
            on = setImmutable(path, true);
            return;
        }
        readOnly = std::make_unique<ReadOnlyAtUnlink>(path);
        if (!readOnly->found()) return;
        plat::io::install(readOnly.get());
        on = true;
    }
    void release() {
        if (readOnly && on)
            plat::io::install(nullptr);
        else if (on)
            setImmutable(path, false);
        readOnly.reset();
        on = false;
    }
    ~Undeletable() { release(); }
};

inline const std::string kSansDescription = "          Sans Description...";
inline const std::vector<std::string> kNoDescription = {"", "", "", kSansDescription, "", ""};

}  // namespace import_test
