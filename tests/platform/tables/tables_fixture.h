// SPDX-License-Identifier: MIT
// Shared set-up for the table engine tests: a fresh working directory per
// test, a headless platform, and helpers for raw file bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "platform/tables/workareas.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace tabletest {

namespace fs = std::filesystem;

// Records the open errors it is shown and gives each up.
struct OpenLog : plat::ThrowingErrorHandlers {
    std::vector<plat::RuntimeError> opens;
    bool open(const plat::RuntimeError& e) override {
        opens.push_back(e);
        return false;
    }
};

class TablesTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_.emplace(); }
    void TearDown() override {
        areas_.reset();
        dir_.reset();
    }

    plat::db::WorkAreas& db() {
        if (!areas_) areas_ = std::make_unique<plat::db::WorkAreas>(p_);
        return *areas_;
    }

    static std::string slurp(const std::string& path) { return testing_support::readFile(path); }
    static void spit(const std::string& path, const std::string& bytes) {
        testing_support::writeFile(path, bytes);
    }

    // The mailbox-like table used by many tests.
    static std::vector<plat::db::FieldDef> mailFields() {
        return {{"NOM_MSG", 'C', 10, 0},
                {"DATE_MSG", 'D', 8, 0},
                {"HEURE_MSG", 'C', 5, 0},
                {"FIC_MSG", 'C', 12, 0},
                {"FLAGBAL", 'N', 3, 0}};
    }

    plat::HeadlessTerminal term_;
    plat::Platform p_{term_};
    std::unique_ptr<plat::db::WorkAreas> areas_;
    std::optional<testing_support::ScratchDir> dir_;
};

}  // namespace tabletest
