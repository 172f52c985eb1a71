// Placeholder until the mailbox screens land.
#include "mailbox/mailbox.h"
namespace app {
std::string VOIRBAL(App&) { return {}; }
}  // namespace app
