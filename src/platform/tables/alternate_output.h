// The alternate output: text files written line by line (SET ALTERNATE).
//
// Redirecting to a name closes the file redirected to before, with one byte
// 0x1A appended, and creates the new file empty. Redirecting to no name only
// closes. Each write reaches the file at once (no buffering); close() and
// the destructor end the file the same way.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/core.h"

namespace plat::db {

class AlternateOutput : public TextSink {
  public:
    explicit AlternateOutput(Core& p) : p_(p) {}
    ~AlternateOutput() override;

    // SET ALTERNATE TO name (empty: close only). Also makes this the console's
    // alternate sink. A file that cannot be created raises the open error.
    void redirect(const std::string& dosName);
    // The same, for a file whose existence means something (the editorial
    // copy marks its news file as imported): it is written under a working
    // name and only takes its own name at publish() (or close()), so a stop
    // half-way never leaves a partial file under the name that counts.
    void redirectStaged(const std::string& dosName);
    // Syncs the staged file and renames it to its own name. False when the
    // rename failed (the file then stays under its working name).
    bool publish();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Syncs the open file to disk.
    void sync();

    void write(std::string_view bytes) override;

  private:
    Core& p_;
    int fd_ = -1;
    std::string path_;
    std::string staged_;  // the name path_ takes at publish(), when staged
};

}  // namespace plat::db
