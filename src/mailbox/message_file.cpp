// SPDX-License-Identifier: MIT
// Where the mailbox reaches the file system: the one gate every stored
// message file name goes through before it is opened or erased.
#include "store/message_file.h"

#include "mailbox/mailbox.h"
#include "store/tables.h"

namespace app {

std::optional<std::string> messageFile(std::string_view ficMsg) {
    // Exactly the names the import gives: nothing else, no blanks, no
    // directory part, nothing that could climb out of BAL\ or name a device.
    if (!isMessageFileName(ficMsg)) return std::nullopt;
    return std::string(kBalDir) + "\\" + std::string(ficMsg);
}

}  // namespace app
