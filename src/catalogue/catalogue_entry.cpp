// Placeholder until the catalogue screens land.
#include "catalogue/catalogue.h"
namespace app {
std::string VOIRNEWS(App&) { return {}; }
std::string VOIRSOFT(App&) { return {}; }
}  // namespace app
