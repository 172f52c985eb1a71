// SPDX-License-Identifier: MIT
#include "platform/screen/console.h"

namespace plat {

void Console::emit(std::string_view bytes) {
    if (consoleOn) {
        term_.preludeWrite(bytes);
        std::size_t start = 0;
        // Runs one step past the end to flush the last stretch: "ab\acd" writes "ab", rings, then
        // writes "cd".
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
            if (i == bytes.size() || bytes[i] == '\a') {
                screen_.consoleWrite(bytes.substr(start, i - start));
                if (i < bytes.size()) term_.bell();
                start = i + 1;
            }
        }
    }
    // The printer and alternate file get the bytes unsplit, character 7 included, even while
    // console output is off.
    if (printerOn && printer) printer->write(bytes);
    if (alternateOn && core_.alternate) core_.alternate->write(bytes);
}

void Console::lineOut(std::string_view text) {
    std::string s = "\r\n";
    s.append(text);
    emit(s);
}

void Console::itemOut(std::string_view text) {
    emit(text);
}

void Console::bell() {
    emit("\a");
}

}  // namespace plat
