// Placeholder until the help pages land.
#include "shell/help.h"
namespace app {
std::string AIDE(App&) { return {}; }
std::string AIDE2(App&) { return {}; }
}  // namespace app
