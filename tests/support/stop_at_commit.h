// SPDX-License-Identifier: MIT
// A program stopped in the middle of an operation's commit, in process:
// the system's calls, but the first syncfs (the commit's flush of the work,
// before its mark) throws, as if the program had been stopped there. The
// journal is left as a stop leaves it, for the next start.
#pragma once

#include "platform/core/io.h"

namespace testing_support {

struct StopAtCommit {};

struct StoppingCalls : plat::io::Calls {
    bool stopped = false;
    int syncfs(int fd) override {
        if (!stopped) {
            stopped = true;
            throw StopAtCommit{};
        }
        return plat::io::Calls::syncfs(fd);
    }
};

}  // namespace testing_support
