// The alternate output: text files written line by line (SET ALTERNATE).
//
// Redirecting to a name closes the file redirected to before, with one byte
// 0x1A appended, and creates the new file empty. Redirecting to no name only
// closes. Each write reaches the file at once (no buffering); close() and
// the destructor end the file the same way.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen/console.h"
#include "platform/screen/platform.h"

namespace plat::db {

class AlternateOutput : public TextSink {
public:
    explicit AlternateOutput(Platform& p) : p_(p) {}
    ~AlternateOutput() override;

    // SET ALTERNATE TO name (empty: close only). Also makes this the console's
    // alternate sink. A file that cannot be created raises the open error.
    void redirect(const std::string& dosName);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Syncs the open file to disk.
    void sync();

    void write(std::string_view bytes) override;

private:
    Platform& p_;
    int fd_ = -1;
    std::string path_;
};

}  // namespace plat::db
