// SPDX-License-Identifier: MIT
// What the table browser needs of a work area: movement over the records
// of the current order, deleted records hidden as the area is set.
// db::Area implements it.
#pragma once

#include <cstdint>

namespace plat {

class RecordCursor {
  public:
    virtual ~RecordCursor() = default;
    virtual void goTop() = 0;
    virtual void goBottom() = 0;
    virtual void goTo(std::uint32_t recno) = 0;
    virtual void skip(long n = 1) = 0;
    virtual bool eof() const = 0;
    virtual bool bof() const = 0;
    virtual std::uint32_t recno() const = 0;
    virtual std::uint32_t recCount() const = 0;
    virtual bool deleted() const = 0;
};

}  // namespace plat
