// The software catalogue screens reached from the main menu.
#pragma once

#include <string>

#include "store/context.h"

namespace app {

std::string VOIRNEWS(App& a);  // the news list
std::string VOIRSOFT(App& a);  // the software list

}  // namespace app
