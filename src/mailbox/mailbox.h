// The mailbox screen reached from the main menu.
#pragma once

#include <string>

#include "store/context.h"

namespace app {

std::string VOIRBAL(App& a);  // the message list (and the viewer behind Enter)

}  // namespace app
