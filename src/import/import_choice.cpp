// Placeholder until the imports land.
#include "import/import.h"
namespace app {
std::string CHOIXIMP(App&) { return {}; }
std::string IMPNEWS(App&) { return {}; }
std::string IMPBALS(App&) { return {}; }
}  // namespace app
