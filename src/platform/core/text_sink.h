// SPDX-License-Identifier: MIT
// A destination for console bytes: the printer, the alternate output file.
#pragma once

#include <string_view>

namespace plat {

class TextSink {
  public:
    virtual ~TextSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

}  // namespace plat
