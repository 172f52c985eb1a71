// SPDX-License-Identifier: MIT
// Captured files as the service sends them, of any length, for tests that
// need many entries or messages: every entry and header line sits at the
// columns the imports read, so each one gives a record.
#pragma once

#include <cstdio>
#include <string>

namespace testing_support {

// `lead` and i as seven digits: "N0000042".
inline std::string captureId(char lead, int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%c%07d", lead, i);
    return b;
}

// A news capture of n entries named lead0000001.ZIP on, each with two
// description lines, and a line of editorial text every hundred entries.
inline std::string newsCapture(int n, char lead = 'N') {
    std::string out = "\r\n   *** Les nouveautes ***\r\n\r\n";
    for (int i = 1; i <= n; ++i) {
        if (i % 100 == 1) out += "--- RUBRIQUE " + std::to_string(i / 100) + " ---\r\n";
        std::string name = captureId(lead, i) + ".ZIP";  // 12 characters
        char line[80];
        std::snprintf(line, sizeof line, "%-14s 01/03/94 %-14d Utilitaire\r\n", name.c_str(),
                      1000 + i);
        out += line;
        out += "               Description de " + name + "\r\n";
        out += "               Seconde ligne " + std::to_string(i) + "\r\n";
    }
    return out;
}

// A mailbox capture of n messages from senders lead0000001 on, one a
// minute, each with a body naming its sender.
inline std::string mailCapture(int n, char lead = 'U') {
    std::string dashes(79, '-');
    std::string out = "PLOVEN - Votre Boite aux Lettres\r\n\r\n";
    for (int i = 1; i <= n; ++i) {
        char head[80];
        std::snprintf(head, sizeof head, "%-15s 14 MAR 94 %02d:%02d  Lu : Non\r\n",
                      captureId(lead, i).c_str(), (i / 60) % 24, i % 60);
        out += dashes + "\r\n" + head;
        out += "Bonjour de " + captureId(lead, i) + "\r\n\r\nLigne " + std::to_string(i) + "\r\n";
    }
    return out + dashes + "\r\n";
}

// The bytes of the message file that message i of `mailCapture` gives,
// before the end-of-file mark that closes it.
inline std::string messageBody(int i, char lead = 'U') {
    return "\r\nBonjour de " + captureId(lead, i) + "\r\n\r\nLigne " + std::to_string(i);
}

}  // namespace testing_support
