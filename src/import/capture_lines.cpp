// SPDX-License-Identifier: MIT
#include "import/capture_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/cp437.h"
#include "platform/core/open_retry.h"
#include "platform/tables/dbf_table.h"
#include "store/tables.h"

namespace app {

bool CaptureLines::open(Store& a, const plat::files::Match& capture) {
    a_ = &a;
    name_ = capture.display;
    width_ = static_cast<std::size_t>(kImportFields.front().width);
    plat::RuntimeError openErr = plat::openError("APPEND", capture.display);
    // Through a link only when it is the user's own (mayImport told of any
    // other): one put at the name since is not followed but refused.
    struct stat at;
    const bool ownLink =
        ::lstat(capture.path.c_str(), &at) == 0 && S_ISLNK(at.st_mode) && at.st_uid == ::geteuid();
    // The user's link must still be at the name and lead to what was
    // opened: another's put there for the open only (the user's moved
    // aside and back) is refused as a link.
    fd_ = plat::fdRetrying(*a.core.errors, openErr, [&] {
        const int fd =
            plat::files::openRegular(capture.path, O_RDONLY | (ownLink ? 0 : O_NOFOLLOW));
        if (fd < 0 || !ownLink || plat::files::openedThroughLink(capture.path, at, fd)) return fd;
        ::close(fd);
        errno = ELOOP;
        return -1;
    });
    if (fd_ < 0) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0) raiseRead(errno);
    asRead_ = plat::files::Stamp::of(st);
    mode_ = st.st_mode;
    int err = 0;
    plat::utf8::Scan scan;
    count_ = plat::countLines(fd_, err, &scan);
    if (err != 0) raiseRead(err);
    utf8_ = scan.isMultibyteText();
    replaced_ = 0;
    if (::lseek(fd_, 0, SEEK_SET) != 0) raiseRead(errno);
    // A UTF-8 character takes up to four bytes.
    reader_ = std::make_unique<plat::LineReader>(fd_, utf8_ ? 4 * width_ : width_);
    recno_ = 0;
    eof_ = false;
    skip();
    return true;
}

CaptureLines::~CaptureLines() {
    if (fd_ >= 0) ::close(fd_);
}

void CaptureLines::skip() {
    if (eof_) return;
    ++recno_;
    // A file that grew since it was counted is read only as far as the count.
    if (recno_ > count_ || !reader_->next(line_)) {
        if (reader_->error() != 0) raiseRead(reader_->error());
        eof_ = true;
        recno_ = count_ + 1;
        line_.clear();
    } else if (utf8_) {
        std::string_view text = line_;
        if (recno_ == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        line_ = plat::utf8ToCp437Marked(text, width_, replaced_);
    }
    line_.resize(width_, ' ');
}

void CaptureLines::raiseRead(int err) {
    plat::db::raise(a_->core, plat::ErrorClass::Db, "read error", "APPEND", name_, err);
}

}  // namespace app
