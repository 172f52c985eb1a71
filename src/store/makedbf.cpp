// Placeholder until the table creation lands.
#include "store/makedbf.h"
namespace app {
std::string MAKEDBF(App&) { return {}; }
}  // namespace app
