// SPDX-License-Identifier: MIT
// A fresh directory of its own for each test, made current for the test's
// length unless asked otherwise, and removed with everything in it
// afterwards, even what the test left read-only.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

class ScratchDir {
  public:
    enum class Enter { Yes, No };

    // Made under `base`, the system's temporary directory when empty.
    explicit ScratchDir(Enter enter = Enter::Yes, const std::filesystem::path& base = {}) {
        const std::filesystem::path under =
            base.empty() ? std::filesystem::temp_directory_path() : base;
        std::string tmpl = (under / "plovbase-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
        dir_ = tmpl;
        if (enter == Enter::Yes) {
            old_ = std::filesystem::current_path();
            std::filesystem::current_path(dir_);
        }
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!old_.empty()) std::filesystem::current_path(old_, ec);
        // A test of a read-only directory may fail before it gives the
        // write bit back; without it nothing inside could be removed.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return dir_ / p; }

  private:
    std::filesystem::path old_;  // empty when the directory was not entered
    std::filesystem::path dir_;
};

}  // namespace testing_support
