// SPDX-License-Identifier: MIT
// The loop of a facility that waits for keys with a user function (the
// pick list, the browser): the idle call when it is due (IdleKeys), and
// each key, a mouse report first turned into the key it stands for. Clicks
// and the wheel are taken by its own waits (not by a wait of its user
// function's).
#pragma once

#include <optional>

#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"

namespace plat {

// `idle()` and `onKey(k)` give the facility's result when it ends, nothing
// to go on; `fromMouse(report)` the key a report stands for, if any. A
// report that stands for no key, and each key that does not end the
// facility, is followed by `draw()`.
template <class Idle, class FromMouse, class OnKey, class Draw>
auto runKeys(Keyboard& kbd, bool withIdle, Idle idle, FromMouse fromMouse, OnKey onKey, Draw draw) {
    IdleKeys keys(kbd, withIdle, Keyboard::kClicks | Keyboard::kWheel);
    for (;;) {
        std::optional<int> k = keys.next();
        if (!k) {
            if (auto end = idle()) return *end;
            continue;
        }
        if (key::isMouse(*k) && !(k = fromMouse(*k))) {
            draw();
            continue;
        }
        if (auto end = onKey(*k)) return *end;
        draw();
    }
}

}  // namespace plat
