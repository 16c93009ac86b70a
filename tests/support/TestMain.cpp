// The main of every test program. The tests run with a home folder and XDG folders of their own,
// made before any test (and so before anything caches a path) and removed afterwards: what they
// write through the program's own paths (the shared log, settings, locks, font caches) never
// reaches the user's files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

struct Variable {
    const char* name;
    const char* folder;
};

// The runtime folder too: the bridge's single-instance lock lives there.
constexpr Variable variables[] = {
    {"XDG_CONFIG_HOME", ".config"}, {"XDG_STATE_HOME", ".local/state"}, {"XDG_DATA_HOME", ".local/share"},
    {"XDG_CACHE_HOME", ".cache"},   {"XDG_RUNTIME_DIR", "runtime"},
};

bool makePrivateHome(const fs::path& home) {
    if (::setenv("HOME", home.c_str(), 1) != 0) return false;
    for (const Variable& variable : variables) {
        const fs::path folder = home / variable.folder;
        std::error_code error;
        fs::create_directories(folder, error);
        // The runtime folder must be the user's alone.
        if (!error) fs::permissions(folder, fs::perms::owner_all, error);
        if (error || ::setenv(variable.name, folder.c_str(), 1) != 0) return false;
    }
    return true;
}

// A death test's child that GoogleTest started as a new process: it has its parent's folders.
bool deathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test")) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (deathTestChild(argc, argv)) {
        testing::InitGoogleMock(&argc, argv);
        return RUN_ALL_TESTS();
    }
    const fs::path home = corvane::newTemporaryFolder("corvane-test-home");
    if (home.empty() || !makePrivateHome(home)) {
        std::fprintf(stderr, "cannot make a private home folder for the tests: %s\n", std::strerror(errno));
        return 1;
    }
    testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return status;
}
