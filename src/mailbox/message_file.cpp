// Where the mailbox reaches the file system: the one gate every stored
// message file name goes through before it is opened or erased.
#include "mailbox/mailbox_procs.h"

namespace app {

std::optional<std::string> messageFile(std::string_view ficMsg) {
    // Exactly the names the import gives: no blanks, no directory part,
    // nothing that could climb out of BAL\ or name a device.
    if (ficMsg.size() != 12) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ficMsg[i] < '0' || ficMsg[i] > '9') return std::nullopt;
    }
    if (ficMsg[8] != '.') return std::nullopt;
    static constexpr std::string_view kExt = "BAL";
    for (std::size_t i = 0; i < 3; ++i) {
        char c = ficMsg[9 + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != kExt[i]) return std::nullopt;
    }
    return "BAL\\" + std::string(ficMsg);
}

}  // namespace app
