// SPDX-License-Identifier: MIT
// The alternate output: text files written line by line (SET ALTERNATE).
//
// Redirecting to a name closes the file redirected to before, with one byte
// 0x1A appended, and creates the new file empty. Redirecting to no name only
// closes. A plain redirection writes each line at once. The files that
// must be new (redirectNew, redirectStaged: message files and editorial
// copies, which an import's transaction removes again after a stop) are
// gathered in memory and reach the file in large blocks, the rest with its
// 0x1A when the file closes: a write or two each, not one per line. Every
// way out that closes this output (close(), a new redirection, the
// destructor) writes what is gathered first. A link is never written
// through.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/core/core.h"

namespace plat::db {

class AlternateOutput : public TextSink {
  public:
    explicit AlternateOutput(Core& p) : p_(p) {}
    ~AlternateOutput() override;

    // SET ALTERNATE TO name (empty: close only). Also makes this the console's
    // alternate sink. A file that cannot be created raises the open error;
    // one created gets `mode` less the umask.
    void redirect(const std::string& dosName, mode_t mode = 0666);
    // The same, for a file whose existence means something (the editorial
    // copy marks its news file as imported): it is written under a working
    // name, which must be new, and only takes its own name once closed
    // whole, so a stop half-way never leaves a partial file under the name
    // that counts. The file made by these two gets `mode` less the umask.
    void redirectStaged(const std::string& dosName, mode_t mode = 0666);
    // The working name redirectStaged writes `path` (a resolved path) under.
    static std::string workingName(const std::string& path) { return path + ".tmp"; }
    // The same for a file that must be new, at a path already resolved
    // (`dosName` is what an open error names). False, without a question,
    // when something of that name is there (a file or a link: the caller
    // picks another name), and when the open was given up.
    bool redirectNew(const std::string& path, const std::string& dosName, mode_t mode = 0666);
    // Ends the file. False when a staged file could not take its own name
    // (it then stays under its working name).
    bool close();
    bool isOpen() const { return fd_ >= 0; }

    void write(std::string_view bytes) override;

  private:
    Core& p_;
    bool flush();
    // The gathered bytes and the 0x1A in one write, then the descriptor
    // closed. False with errno set on a failure.
    bool finish();

    int fd_ = -1;
    bool gather_ = false;
    std::string buf_;
    std::string path_;
    std::string staged_;  // the name path_ takes once closed, when staged
};

}  // namespace plat::db
