/*
 * Tests `UserDefaults`, which keeps settings as JSON in defaults.json in a folder, loads them on
 * construction, saves after a write delay or on `flush`, `flushAll` and destruction, and reports
 * each problem as a line to a handler. The fixture gives each test a temporary root with the
 * settings folder root/corvane, not yet created, and collects reports in `problems`. `runAsNobody`
 * forks a child without root's privileges that sets and saves in phases, pausing after each while
 * the parent mends the file system, and sends its reports back through a pipe. Tests cover round
 * trips, files kept aside as .corrupt with numbered suffixes, the bounds on size, nesting and
 * value count, running out of memory, and saves that fail, wait and are tried again.
 */
#include "platform/UserDefaults.h"
#include "tests/support/Bounded.h"
#include "tests/support/CrampedFolder.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ThreadWatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UserDefaultsTest : public testing::Test {
protected:
    void SetUp() override {
        root = newTemporaryFolder("corvane-defaults");
        ASSERT_FALSE(root.empty());
        // The folder is only named here; tests that need it create it, so others start with no
        // settings folder at all.
        folder = root / "corvane";
    }
    void TearDown() override {
        std::error_code ignored;
        // Some tests leave the folder read-only or unsearchable, which would stop `remove_all`;
        // the error is ignored because the folder may not exist.
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(root);
    }

    std::unique_ptr<UserDefaults> open(std::chrono::milliseconds writeDelay = 1h,
                                       std::chrono::milliseconds retryInterval = 1h) {
        // Hour-long delays by default mean nothing is saved within a test except through `flush`,
        // `flushAll` or destruction; tests that watch timed saves or retries pass shorter ones.
        return std::make_unique<UserDefaults>(
            folder, [this](const std::string& m) { problems.push_back(m); }, writeDelay, retryInterval);
    }

    void writeFile(const std::string& text) {
        // Writes the text as it stands, without `UserDefaults`, so tests can plant broken or odd
        // files.
        fs::create_directories(folder);
        std::ofstream(folder / "defaults.json") << text;
    }

    // The settings folder read-only, for anyone, and the way to it open to a child that gives up
    // root's privileges (root writes anywhere) with asNobody().
    void makeFolderReadOnly() {
        // root becomes 0755 so a child without root's privileges can reach the folder; the folder
        // becomes 0555, which can be read and searched but not written.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    static void asNobody() {
        // Only a process running as root switches ids, group first, since a process that has given
        // up root can no longer change its group; `_exit` leaves the child without running the
        // parent's exit handlers.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    }
    // The path's owner made the one asNobody() becomes.
    static void giveToNobody(const fs::path& path) {
        // A process that is not root already owns the files it made and stays itself in
        // `asNobody()`, so nothing needs changing.
        if (geteuid() == 0) {
            // `lchown` changes a link itself rather than what it points to.
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
        }
    }

    // A run of the defaults in `folder`, in a child that gives up root's privileges, in phases:
    // in each the child sets "pads.root" twice and saves each time (10 and 11, then 12 and 13, …),
    // then waits while the next of `mends` is done here. `change` runs before the first phase,
    // `check` after the last; its result is the child's exit status, returned, and what the
    // defaults reported goes to `problems`, a line each.
    int runAsNobody(const std::vector<std::function<void()>>& mends,
                    const std::function<void(UserDefaults&)>& change = {},
                    const std::function<int(UserDefaults&)>& check = {}) {
        // toParent tells the parent a phase ended, toChild tells the child its mend is done, and
        // reports carries problem lines; each is closed in a new program started by exec.
        int toParent[2], toChild[2], reports[2];
        if (::pipe2(toParent, O_CLOEXEC) != 0 || ::pipe2(toChild, O_CLOEXEC) != 0 ||
            ::pipe2(reports, O_CLOEXEC) != 0) {
            return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            asNobody();
            int status = 0;
            {
                // Hour-long delays, so only the child's own `flush` calls save.
                UserDefaults defaults(
                    folder,
                    [&](const std::string& m) {
                        const std::string line = m + "\n";
                        // A report that cannot be written whole ends the child with status 90, so
                        // a lost report is not taken for a pass.
                        if (::write(reports[1], line.data(), line.size()) !=
                            static_cast<ssize_t>(line.size())) {
                            _exit(90);
                        }
                    },
                    1h, 1h);
                if (change) change(defaults);
                // Phase p sets 10 + 2p, then 11 + 2p; with two mends, phases 0, 1 and 2 set 10
                // through 15, ending after the phase whose number equals the mend count.
                for (std::size_t phase = 0;; ++phase) {
                    for (std::int64_t i = 0; i < 2; ++i) {
                        defaults.set("pads.root",
                                     std::int64_t{10} + 2 * static_cast<std::int64_t>(phase) + i);
                        defaults.flush();
                    }
                    if (phase == mends.size()) break;
                    char mended = 0;
                    // The child writes one byte, then blocks until the parent answers after its
                    // mend; either failing ends the child with status 91.
                    if (::write(toParent[1], &mended, 1) != 1 || ::read(toChild[0], &mended, 1) != 1) {
                        _exit(91);
                    }
                }
                // `check` sees the defaults while they still live; their destructor then runs
                // before `_exit`.
                if (check) status = check(defaults);
            }
            _exit(status);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        ::close(reports[1]);
        // Each mend waits for the child's byte, runs, then answers; a failed read means the child
        // ended early, so the remaining mends are skipped.
        for (const auto& mend : mends) {
            char waiting = 0;
            if (::read(toParent[0], &waiting, 1) != 1) break;
            mend();
            if (::write(toChild[1], &waiting, 1) != 1) break;
        }
        ::close(toChild[1]);
        std::string text;
        char buffer[4096];
        // The child's write end of reports is the only one left open, so this loop ends once the
        // child exits.
        for (ssize_t n; (n = ::read(reports[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(reports[0]);
        ::close(toParent[0]);
        int status = 0;
        // A failed fork is only caught here; by then each read has met end of file, since the
        // parent closed every write end.
        if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
        // The child's reports replace whatever was collected before.
        problems.clear();
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) problems.push_back(line);
        // A child killed by a signal reports as 128 plus the signal number, so it cannot be
        // mistaken for a clean exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The value runAsNobody() sets last.
    static std::int64_t lastSet(std::size_t mends) { return 11 + 2 * static_cast<std::int64_t>(mends); }

    // Each problem reported matches the pattern in its place, and there are no more.
    void expectProblems(const std::vector<std::string>& patterns) const {
        EXPECT_EQ(problems.size(), patterns.size());
        for (std::size_t i = 0; i < problems.size() && i < patterns.size(); ++i) {
            // `regex_search` matches anywhere in the line, so patterns that must match whole lines
            // carry their own ^ and $.
            EXPECT_TRUE(std::regex_search(problems[i], std::regex(patterns[i]))) << problems[i] << "\n"
                                                                                 << patterns[i];
        }
    }
    // The folder's entries by name.
    static std::set<std::string> entries(const fs::path& path) {
        // A set, so the comparison ignores order.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path root;
    fs::path folder;
    std::vector<std::string> problems;
};

TEST_F(UserDefaultsTest, EveryTypeRoundTripsThroughTheFileIntoAMissingFolder) {
    {
        auto defaults = open();
        defaults->set("b", true);
        // Near the lower end of the int64 range; a value read through a double would lose digits.
        defaults->set("i", std::int64_t{-9'000'000'000'000'000'000});
        defaults->set("d", 2.0);
        defaults->set("f", 0.1);
        // Text beyond ASCII.
        defaults->set("s", std::string("C♯ Dorian"));
        defaults->set("gone", std::int64_t{1});
        defaults->remove("gone");
        defaults->flush();
    }
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(fs::status(folder / "defaults.json").type(), fs::file_type::regular);
    // The text is stored as its UTF-8 bytes, not as escapes, so a person reading the file sees it.
    EXPECT_NE(readFile(folder / "defaults.json").find("C♯ Dorian"), std::string::npos) << "not as a user reads it";
    auto fresh = open();
    EXPECT_EQ(fresh->value("b"), SettingValue{true});
    EXPECT_EQ(fresh->value("i"), SettingValue{std::int64_t{-9'000'000'000'000'000'000}});
    // The double 2.0 reads back as a double, not as the integer 2.
    EXPECT_EQ(fresh->value("d"), SettingValue{2.0}) << "a whole double stays a double";
    EXPECT_EQ(fresh->value("f"), SettingValue{0.1});
    EXPECT_EQ(fresh->value("s"), SettingValue{std::string("C♯ Dorian")});
    EXPECT_EQ(fresh->value("gone"), std::nullopt);
    EXPECT_EQ(fresh->value("never"), std::nullopt);
    // The reader can still give the double 2.0 as the integer 2.
    EXPECT_EQ(Settings::integer(fresh->reader()("d")), 2);
}

TEST_F(UserDefaultsTest, OtherJSONValuesReadAsAbsentAndSurviveARewrite) {
    // Arrays, null and objects are kept but read as absent; a number beyond int64 reads as a
    // double, and so does 1e2.
    writeFile(R"({"list": [1], "none": null, "object": {"x": 1}, "small": 5, "big": 18446744073709551615,
                  "exp": 1e2})");
    auto defaults = open();
    EXPECT_EQ(defaults->value("list"), std::nullopt);
    EXPECT_EQ(defaults->value("none"), std::nullopt);
    EXPECT_EQ(defaults->value("object"), std::nullopt);
    EXPECT_EQ(defaults->value("small"), SettingValue{std::int64_t{5}});
    EXPECT_EQ(defaults->value("big"), SettingValue{18446744073709551615.0});
    EXPECT_EQ(defaults->value("exp"), SettingValue{100.0});
    defaults->set("nan", std::nan(""));
    // A NaN, which JSON cannot hold, reads as absent rather than as the number.
    EXPECT_EQ(defaults->value("nan"), std::nullopt);
    defaults->flush();
    const std::string text = readFile(folder / "defaults.json");
    // The values `UserDefaults` does not expose are written back, indented: the array now spans
    // lines.
    EXPECT_NE(text.find("\"list\": [\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"x\": 1"), std::string::npos) << text;
    EXPECT_TRUE(problems.empty());
}

TEST_F(UserDefaultsTest, AFileThatCannotBeParsedIsKeptAsideAndTheDefaultsUsed) {
    for (const std::string& broken :
         {std::string("{\"pads.root\": 3,"), std::string("[1, 2]"), std::string()}) {
        problems.clear();
        writeFile(broken);
        auto defaults = open();
        EXPECT_EQ(defaults->value("pads.root"), std::nullopt);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("defaults.json.corrupt"), std::string::npos) << problems[0];
        // The report never holds an empty pair of parentheses, so every reason it gives is spelled
        // out.
        EXPECT_EQ(problems[0].find("()"), std::string::npos) << problems[0];
        EXPECT_FALSE(fs::exists(folder / "defaults.json"));
        EXPECT_EQ(readFile(folder / "defaults.json.corrupt"), broken);

        // After a refused file, saving works; both files are then removed so the next pass finds
        // the name .corrupt free.
        defaults->set("pads.root", std::int64_t{4});
        defaults->flush();
        EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{4}});
        fs::remove(folder / "defaults.json");
        fs::remove(folder / "defaults.json.corrupt");
    }
}

TEST_F(UserDefaultsTest, ASaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    const fs::path dotfiles = root / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(folder);
    std::ofstream(dotfiles / "corvane.json") << "{\"pads.root\": 1}";
    fs::create_symlink(dotfiles / "corvane.json", folder / "defaults.json");
    {
        auto defaults = open();
        EXPECT_EQ(defaults->value("pads.root"), SettingValue{std::int64_t{1}});
        defaults->set("pads.root", std::int64_t{5});
        defaults->flush();
    }
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(fs::is_symlink(folder / "defaults.json"));
    EXPECT_NE(readFile(dotfiles / "corvane.json").find("\"pads.root\": 5"), std::string::npos);
    // The target's folder holds only the target, so no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);

    // A link that leads nowhere is replaced by the file itself.
    fs::remove(dotfiles / "corvane.json");
    // The temporary defaults save on destruction at the end of the statement; with the link's
    // target gone, the save puts a regular file where the link was.
    open()->set("pads.root", std::int64_t{6});
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "defaults.json")));
    EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{6}});
}

TEST_F(UserDefaultsTest, BrokenFilesInARowAreEachKeptUnderANameOfTheirOwn) {
    // The third text holds a control byte and an escape sequence.
    const std::vector<std::string> broken{"{\"pads.root\": 1,", "{\"pads.root\": 2,", "{\"pads.root\": \x7f\x1b[2J"};
    // Each kept file takes the first name not yet taken, adding .1, .2 and so on.
    const std::vector<std::string> kept{"defaults.json.corrupt", "defaults.json.corrupt.1", "defaults.json.corrupt.2"};
    for (std::size_t i = 0; i < broken.size(); ++i) {
        problems.clear();
        writeFile(broken[i]);
        // Loading alone moves the broken file aside; the defaults are destroyed at once.
        open();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("kept it as " + (folder / kept[i]).string() + " and"), std::string::npos)
            << problems[0];
    }
    for (std::size_t i = 0; i < broken.size(); ++i) EXPECT_EQ(readFile(folder / kept[i]), broken[i]);
    // The parser's message quotes the file; its control bytes reach no terminal.
    EXPECT_NE(problems[0].find(": \\x7f'); kept it as"), std::string::npos) << problems[0];
}

TEST_F(UserDefaultsTest, WhatIsNoRegularFileIsKeptAsideAtOnceWithoutReadingIt) {
    const fs::path file = folder / "defaults.json";
    const fs::path aside = folder / "defaults.json.corrupt";
    fs::create_directories(folder);
    // Opening a FIFO to read would block until a writer came; the bound on time would catch that.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    withinBounds(std::chrono::seconds(10), 64, [&] { open(); });
    EXPECT_EQ(fs::symlink_status(aside).type(), fs::file_type::fifo);
    fs::remove(aside);

    // Reading /dev/zero would never end; the link itself is moved aside, not what it leads to.
    fs::create_symlink("/dev/zero", file);
    withinBounds(std::chrono::seconds(10), 64, [&] { open(); });
    EXPECT_EQ(fs::read_symlink(aside), "/dev/zero");
    fs::remove(aside);

    // A folder, with its contents, is moved aside whole.
    fs::create_directories(file / "inside");
    open()->set("pads.root", std::int64_t{2});
    EXPECT_TRUE(fs::is_directory(aside / "inside"));
    ASSERT_EQ(problems.size(), 3u);
    for (const std::string& problem : problems)
        EXPECT_NE(problem.find("(not a regular file); kept it as"), std::string::npos) << problem;

    // A dotfile manager's link to a real file is read through.
    fs::rename(file, root / "kept.json");
    fs::create_symlink(root / "kept.json", file);
    EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{2}});
    EXPECT_EQ(problems.size(), 3u);
}

TEST_F(UserDefaultsTest, AFileOverSixteenMebibytesIsKeptAsideUnread) {
    const fs::path file = folder / "defaults.json";
    writeFile("{}");
    // One byte past the bound; the size alone refuses the file, so its zeros are never read.
    fs::resize_file(file, UserDefaults::maxFileMebibytes * 1024 * 1024 + 1);
    withinBounds(std::chrono::seconds(10), 32, [&] { open(); });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("(larger than 16 MiB); kept it as"), std::string::npos) << problems[0];
    EXPECT_EQ(fs::file_size(folder / "defaults.json.corrupt"), UserDefaults::maxFileMebibytes * 1024 * 1024 + 1);
}

TEST_F(UserDefaultsTest, BracketsNestedWithoutEndAreKeptAsideWithoutFillingMemory) {
    // 16 MiB of opening brackets: refused by depth before they can fill memory.
    const std::string deep(16 * 1024 * 1024, '[');
    writeFile(deep);
    withinBounds(std::chrono::seconds(10), 64, [&] { open(); });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("(nested deeper than 64 levels); kept it as"), std::string::npos) << problems[0];
    EXPECT_EQ(fs::file_size(folder / "defaults.json.corrupt"), deep.size());

    // Nesting that a person might write still loads, and survives.
    writeFile(R"({"pads.root": 5, "notes": )" + std::string(40, '[') + std::string(40, ']') + "}");
    EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{5}});
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(UserDefaultsTest, AMebibyteOfEmptyObjectsLoadsWithinASecond) {
    // Unoptimised or sanitised code is some ten times slower; time growing with the square of
    // the objects would still take minutes.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
    const std::chrono::seconds aSecond(10);
#else
    const std::chrono::seconds aSecond(1);
#endif
    // Each ",{}" adds a value, some 350,000 empty objects in a mebibyte.
    std::string text = R"({"pads.root": 5, "a": [{})";
    while (text.size() < 1024 * 1024) text += ",{}";
    writeFile(text + "]}");
    withinBounds(aSecond, 128,
                 [&] { EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{5}}); });
    EXPECT_TRUE(problems.empty());
}

TEST_F(UserDefaultsTest, FilesAtTheBoundsLoadOrAreKeptAsideWithinMemory) {
    // Chains of arrays nested as deep as allowed, in the array "a" of the outermost object: the
    // most values a text of this size can hold.
    const std::size_t perChain = UserDefaults::maxNesting - 2;
    const std::string chain = std::string(perChain, '[') + std::string(perChain, ']');
    const auto file = [&](std::size_t chains, std::size_t size) {
        std::string text = R"({"pads.root": 5, "a": [)" + chain;
        // Chains are added while the text, with a comma and the closing "]}", stays within `size`.
        for (std::size_t i = 1; i < chains && text.size() + chain.size() + 3 <= size; ++i) {
            text += "," + chain;
        }
        return text + "]}";
    };
    const std::size_t bound = UserDefaults::maxFileMebibytes * 1024 * 1024;
    // A file of the full size holds far more values than `maxValues`, since each value costs two
    // bytes.
    writeFile(file(bound, bound));
    withinBounds(std::chrono::seconds(10), 250, [&] { open(); });
    ASSERT_EQ(problems.size(), 1u);
    const std::string tooMany =
        "(more than " + std::to_string(UserDefaults::maxValues) + " values); kept it as";
    EXPECT_NE(problems[0].find(tooMany), std::string::npos) << problems[0];

    // As many values as are taken.
    writeFile(file((UserDefaults::maxValues - 3) / perChain, bound));
    withinBounds(std::chrono::seconds(10), 250,
                 [&] { EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{5}}); });

    // One long text.
    writeFile(R"({"pads.root": 5, "notes": ")" + std::string(10'000'000, 'x') + "\"}");
    withinBounds(std::chrono::seconds(10), 250,
                 [&] { EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{5}}); });
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(UserDefaultsTest, ASaveNeverWritesAFileTheNextStartWouldRefuse) {
    // Chains of arrays nested as deep as allowed, as many as the bound on values takes: compact,
    // about a megabyte; indented, tens of megabytes.
    const std::size_t perChain = UserDefaults::maxNesting - 2;
    const std::string chain = std::string(perChain, '[') + std::string(perChain, ']');
    std::string text = R"({"pads.root": 5, "a": [)" + chain;
    // Starts from 3 values plus the first chain and adds chains while the total stays within
    // `maxValues`.
    std::size_t values = 3 + perChain;
    for (; values + perChain <= UserDefaults::maxValues; values += perChain) text += "," + chain;
    writeFile(text + "]}");
    const fs::path file = folder / "defaults.json";
    auto defaults = open();
    defaults->set("pads.root", std::int64_t{6});
    defaults->flush();
    // Indented, this file would run to tens of megabytes; that it fits the bound shows the save
    // wrote it compact.
    EXPECT_LE(fs::file_size(file), UserDefaults::maxFileMebibytes * 1024 * 1024);
    EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{6}});
    EXPECT_TRUE(problems.empty()) << problems[0];
    const std::string saved = readFile(file);

    // One value more than a start takes.
    for (; values <= UserDefaults::maxValues; ++values) defaults->set("k" + std::to_string(values), true);
    defaults->flush();
    ASSERT_EQ(problems.size(), 1u);
    const std::string refused = "could not save " + file.string() +
                                ": the next start would refuse it (more than " +
                                std::to_string(UserDefaults::maxValues) + " values); kept the old file";
    EXPECT_NE(problems[0].find(refused), std::string::npos) << problems[0];
    EXPECT_TRUE(readFile(file) == saved) << "the old file stays";

    // Too long even without indentation.
    defaults.reset();
    problems.clear();
    defaults = open();
    // A text as long as the whole bound, so even the compact file, with its braces and key, is too
    // long.
    defaults->set("notes", std::string(UserDefaults::maxFileMebibytes * 1024 * 1024, 'x'));
    defaults->flush();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(": the next start would refuse it (larger than 16 MiB); kept the old file"),
              std::string::npos)
        << problems[0];
    EXPECT_TRUE(readFile(file) == saved) << "the old file stays";
}

TEST_F(UserDefaultsTest, AFileIndentingWouldTakePastTheBoundIsWrittenCompact) {
    // Compact, as long as the bound takes with the last line's end; indented, a few bytes longer.
    const std::size_t bound = UserDefaults::maxFileMebibytes * 1024 * 1024;
    // `around` is the compact file with an empty note; the note below takes bound − 1 −
    // around.size() bytes, ♯ being three, so compact text is bound − 1 bytes and its line end
    // makes exactly bound.
    const std::string around = R"({"notes":"","pads.root":6})";
    {
        auto defaults = open();
        defaults->set("pads.root", std::int64_t{6});
        // Ends in a character written as it is: escaped, it would take the text past the bound.
        defaults->set("notes", std::string(bound - 1 - around.size() - 3, 'x') + "♯");
    }
    // Exactly the bound: written compact, with one line end.
    EXPECT_EQ(fs::file_size(folder / "defaults.json"), bound);
    EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{6}});
    EXPECT_TRUE(problems.empty()) << problems[0];
}

TEST_F(UserDefaultsTest, RunningOutOfMemoryWhileParsingKeepsTheFileAside) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit holds";
#elif defined(CORVANE_THREAD_SANITIZER)
    GTEST_SKIP() << "ThreadSanitizer's allocator ends the program when the address space runs out";
#else
    // A long text costs several times its size to parse: the parser keeps two copies of it, in
    // buffers that grow by doubling.
    const std::size_t size = 12 * 1024 * 1024;
    // The file is 12 MiB plus 17 bytes for the object, key and quotes around the text.
    writeFile(R"({"pads.root": ")" + std::string(size, 'x') + "\"}");
    // A fresh process, whose address space holds no memory that earlier tests freed, runs this
    // test again up to the load, in a folder of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child caps its address space at what it uses now plus the text and 16 MiB, too little to
    // parse; with no handler given the report goes to standard error, where its pattern is
    // matched, and the broken file of size + 17 bytes must be kept aside.
    EXPECT_EXIT(
        {
            std::size_t pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            // Room for the reading thread's stack and the text itself, not for its parse.
            const rlim_t room =
                pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + size + 16 * 1024 * 1024;
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = room;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            {
                UserDefaults defaults(folder, {}, 1h);
                if (defaults.value("pads.root").has_value()) _exit(4);
            }
            if (fs::file_size(folder / "defaults.json.corrupt") != size + 17) _exit(5);
            fs::remove_all(root);
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "not enough memory to read it\\); kept it as .*defaults.json.corrupt");
#endif
}

TEST_F(UserDefaultsTest, RunningOutOfMemoryWhileSavingKeepsTheOldFileAndTriesAgain) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit holds";
#elif defined(CORVANE_THREAD_SANITIZER)
    GTEST_SKIP() << "ThreadSanitizer's allocator ends the program when the address space runs out";
#else
    const std::size_t size = 12 * 1024 * 1024;
    writeFile(R"({"pads.root": 5, "notes": ")" + std::string(size, 'x') + "\"}");
    // As above, a fresh process runs this test again, in a folder of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // After a first save with room, the address space is capped at 4 MiB above what is in use,
    // below the 12 MiB text; the save on the defaults' queue, after its 1 ms delay, must fail and
    // report, leave 6 in the file, then save 7 on `flush` once the cap is lifted, leaving no
    // temporary file.
    EXPECT_EXIT(
        {
            // Large blocks each get a mapping of their own, returned when freed, and every
            // thread takes from the one arena: the limit below leaves no room for the text.
            if (mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 1 || mallopt(M_ARENA_MAX, 1) != 1) _exit(3);
            std::atomic<bool> reported = false;
            UserDefaults defaults(
                folder,
                [&](const std::string& m) {
                    std::fprintf(stderr, "%s\n", m.c_str());
                    reported = true;
                },
                1ms);
            // A first save, with room.
            defaults.set("pads.root", std::int64_t{6});
            defaults.flush();
            std::size_t pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlimit limit{};
            if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
            const rlim_t unlimited = limit.rlim_cur;
            limit.rlim_cur = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + 4 * 1024 * 1024;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(5);
            // Saved on the defaults' queue.
            defaults.set("pads.root", std::int64_t{7});
            for (int i = 0; i < 1000 && !reported; ++i) std::this_thread::sleep_for(10ms);
            if (!reported) _exit(6);
            limit.rlim_cur = unlimited;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(7);
            if (readFile(folder / "defaults.json").find("\"pads.root\": 6") == std::string::npos) _exit(8);
            defaults.flush();
            if (readFile(folder / "defaults.json").find("\"pads.root\": 7") == std::string::npos) _exit(9);
            if (std::distance(fs::directory_iterator(folder), fs::directory_iterator()) != 1) _exit(10);
            fs::remove_all(root);
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "could not save .*defaults.json: not enough memory; kept the old file\n$");
#endif
}

TEST_F(UserDefaultsTest, AProblemHandlerRunningOutOfMemoryEndsNothing) {
    // As the bridge's log may, when memory is short: every report throws.
    const fs::path file = folder / "defaults.json";
    // A text as long as the whole bound, which a save refuses.
    const std::string large(UserDefaults::maxFileMebibytes * 1024 * 1024, 'x');
    // Broken, so the load itself reports.
    writeFile("{");
    // Reports come from the load, from `flush` with a folder at the file's path, from `flushAll`
    // with the long text, and from the destructor with a file at the folder's path: four. A second
    // instance reports on load and from its queued save: six in all, each throw absorbed.
    EXPECT_EXIT(
        {
            std::mutex mutex;
            std::condition_variable reported;
            int reports = 0;
            const auto throwing = [&](const std::string&) {
                {
                    std::lock_guard lock(mutex);
                    ++reports;
                }
                reported.notify_all();
                // Counted and announced before throwing, so the waiting thread sees the report
                // even though it fails.
                throw std::bad_alloc();
            };
            const auto reportsReach = [&](int count) {
                std::unique_lock lock(mutex);
                // Reports from the defaults' queue come from another thread, hence the wait.
                return reported.wait_for(lock, 60s, [&] { return reports >= count; });
            };
            // While loading, then saving in flush(), flushAll() and the destructor: a folder in
            // the file's place is kept aside, a text past the bound is refused, a file in the
            // folder's place stops the save.
            auto defaults = std::make_unique<UserDefaults>(folder, throwing, 1h);
            fs::create_directories(file / "inside");
            defaults->set("a", std::int64_t{1});
            defaults->flush();
            defaults->set("notes", large);
            UserDefaults::flushAll();
            defaults->set("notes", std::string("short"));
            defaults->flush();
            fs::remove_all(folder);
            std::ofstream(folder) << "a file";
            defaults->set("a", std::int64_t{2});
            defaults.reset();
            if (!reportsReach(4)) _exit(4);
            // On the defaults' own queue.
            fs::remove(folder);
            writeFile("{");
            defaults = std::make_unique<UserDefaults>(folder, throwing, 1ms);
            fs::create_directories(file / "inside");
            defaults->set("a", std::int64_t{2});
            if (!reportsReach(6)) _exit(6);
            defaults.reset();
            _exit(reports == 6 ? 0 : 7);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(UserDefaultsTest, TheParsersQuoteOfALongTokenIsCutShort) {
    // A text that never ends, two million bytes long.
    writeFile(R"({"pads.root": ")" + std::string(2'000'000, 'x'));
    withinBounds(std::chrono::seconds(10), 64, [&] { open(); });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_LT(problems[0].size(), 2'000u) << problems[0].substr(0, 2'000);
    // The quote is cut to 79 characters and an ellipsis.
    const std::string quoted = "last read: '\"" + std::string(79, 'x') + "…'); kept it as";
    EXPECT_NE(problems[0].find(quoted), std::string::npos) << problems[0].substr(0, 2'000);
}

TEST_F(UserDefaultsTest, BlankLinesBeforeATypoCostNoMoreThanTheirText) {
    // The parser's message quotes all it read since the last text or number, and spells each
    // line end out in eight characters.
    const std::size_t lines = UserDefaults::maxFileMebibytes * 1024 * 1024 - 14;
    writeFile(std::string(lines, '\n') + "{pads.root: 5}");
    withinBounds(std::chrono::seconds(10), 64, [&] { open(); });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_LT(problems[0].size(), 1'000u) << problems[0].substr(0, 1'000);
    const std::string place = "at line " + std::to_string(lines + 1) + ", column 2: ";
    EXPECT_NE(problems[0].find(place), std::string::npos) << problems[0].substr(0, 1'000);

    // Lines and columns are the file's.
    writeFile("{\n\t\"pads.root\": 5,\r\n    pads.key: 2\n}");
    open();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[1].find("at line 3, column 5: "), std::string::npos) << problems[1];
}

TEST_F(UserDefaultsTest, BlanksInATextAreTheTexts) {
    // Runs of blanks read as one between values only.
    writeFile("{\"scale\":  \"C  Dorian \",\n\n  \"pads.root\": 5}");
    EXPECT_EQ(open()->value("scale"), SettingValue{std::string("C  Dorian ")});
    EXPECT_TRUE(problems.empty()) << problems[0];

    // A line end in a text is refused where it stands, after a space too.
    writeFile("{\"scale\": \"C \n\"}");
    open();
    ASSERT_EQ(problems.size(), 1u);
    // The line end inside the text is placed at column 0 of the line it starts.
    EXPECT_NE(problems[0].find("at line 2, column 0: "), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("; kept it as"), std::string::npos) << problems[0];
}

TEST_F(UserDefaultsTest, AFileThatCannotBeMovedAsideIsReportedWithTheNameTried) {
    folder = crampedSettingsFolder(folder);
    // The folder path is 4072 characters, so the name tried, folder/defaults.json.corrupt.1, is
    // 4096 characters, while folder/defaults.json.corrupt is 4094.
    const std::size_t length = 4086 - std::string("/defaults.json").size();
    ASSERT_EQ(folder.string().size(), length);
    writeFile("{");
    open();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(") nor move it to " + (folder / "defaults.json.corrupt.1").string() + " ("),
              std::string::npos)
        << problems[0].substr(length);
    // Neither the broken file nor the earlier kept file is touched.
    EXPECT_EQ(readFile(folder / "defaults.json"), "{");
    EXPECT_EQ(readFile(folder / "defaults.json.corrupt"), "kept earlier");
}

TEST_F(UserDefaultsTest, ABrokenFileThatCannotBeMovedAsideIsNeverSavedOver) {
    // The folder is read-only; the file is a link into a folder that can be written.
    const fs::path dotfiles = root / "dotfiles";
    const std::string broken = R"({"pads.root": 3,)";
    fs::create_directories(dotfiles);
    fs::create_directories(folder);
    std::ofstream(dotfiles / "corvane.json") << broken;
    fs::create_symlink(dotfiles / "corvane.json", folder / "defaults.json");
    // Everyone may write the target's folder and file, so only the settings folder stops the move
    // and nothing but the rule keeps the save from writing through the link.
    fs::permissions(dotfiles, fs::perms::all);
    fs::permissions(dotfiles / "corvane.json", fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::group_write |
                                                   fs::perms::others_read | fs::perms::others_write);
    makeFolderReadOnly();
    // The value set is kept in memory; the pattern ends the output, so neither `flush` nor the
    // destructor reports after it.
    EXPECT_EXIT(
        {
            asNobody();
            {
                UserDefaults defaults(folder, {}, 0ms);
                defaults.set("pads.root", std::int64_t{4});
                defaults.flush();
                if (defaults.value("pads.root") != SettingValue{std::int64_t{4}}) _exit(4);
            }
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "nor move it to .*defaults.json.corrupt \\(.*\\); using the defaults, and not saving over it "
        "until it can be read\n$");
    EXPECT_EQ(readFile(dotfiles / "corvane.json"), broken);
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(UserDefaultsTest, WhereNoFileCanBeTheRunsSettingsAreSavedOnceTheFolderCanBeWritten) {
    const auto saved = [&] {
        // With exceptions off, an unparsable file gives a discarded value, which equals no
        // expected object.
        return nlohmann::json::parse(readFile(folder / "defaults.json"), nullptr, false);
    };
    const auto runs = [](std::size_t mends) { return nlohmann::json{{"pads.root", lastSet(mends)}}; };
    // root must be reachable for the child without root's privileges.
    fs::permissions(root, fs::perms(0755));

    // A file on the way, removed; then the folder it was in cannot be written, a new cause.
    std::ofstream(root / "X") << "a file";
    folder = root / "X" / "config" / "corvane";
    // Removing X mends the first cause, while making root 0555 brings a second, so the next phase
    // fails another way.
    const auto removeX = [&] {
        fs::remove(root / "X");
        fs::permissions(root, fs::perms(0555));
    };
    EXPECT_EQ(runAsNobody({removeX, [&] { fs::permissions(root, fs::perms::all); }}), 0);
    // Each phase saves twice, yet each cause is reported once.
    expectProblems(
        {"^could not save .*/X/config/corvane/defaults.json: could not create the folder: Not a directory$",
         "^could not save .*/X/config/corvane/defaults.json: could not create the folder: Permission "
         "denied$"});
    EXPECT_EQ(saved(), runs(2));

    // Links in a loop on the way, one of them removed.
    fs::create_symlink(root / "loop", root / "loop");
    folder = root / "loop" / "corvane";
    EXPECT_EQ(runAsNobody({[&] { fs::remove(root / "loop"); }}), 0);
    expectProblems(
        {"^could not save .*/loop/corvane/defaults.json: could not create the folder: Too many levels "
         "of symbolic links$"});
    EXPECT_EQ(saved(), runs(1));

    // A folder that cannot be searched may hold a file; found empty once it can be.
    folder = root / "locked";
    // With no permissions the child cannot tell whether a file exists there, so it neither reads
    // nor saves until it can.
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::none);
    EXPECT_EQ(runAsNobody({[&] { fs::permissions(folder, fs::perms::all); }}), 0);
    expectProblems(
        {"^could not read .*/locked/defaults.json \\(Permission denied\\) nor move it to "
         ".*/locked/defaults.json.corrupt \\(Permission denied\\); using the defaults, and not saving "
         "over it until it can be read$",
         "^found no file at .*/locked/defaults.json now that it can be reached; saved this run's "
         "settings$"});
    EXPECT_EQ(saved(), runs(1));
    EXPECT_EQ(entries(folder), std::set<std::string>{"defaults.json"});
}

TEST_F(UserDefaultsTest, AFileThatCouldNotBeReadIsTakenInOnceItCanBeAndNeverSavedOverBefore) {
    const auto saved = [&] {
        return nlohmann::json::parse(readFile(folder / "defaults.json"), nullptr, false);
    };
    const std::string notSaving =
        " \\(Permission denied\\); using the defaults, and not saving over it until it can be read$";
    fs::permissions(root, fs::perms(0755));

    // In a folder that cannot be searched.
    folder = root / "locked";
    writeFile(R"({"pads.root": 3, "keep": "mine"})");
    fs::permissions(folder, fs::perms::none);
    // Exit status 0 only if the file's "keep" survived into this run.
    const auto keeps = [](UserDefaults& defaults) {
        return defaults.value("keep") == SettingValue{std::string("mine")} ? 0 : 4;
    };
    EXPECT_EQ(runAsNobody({[&] { fs::permissions(folder, fs::perms::all); }}, {}, keeps), 0);
    expectProblems(
        {"^could not read .*/locked/defaults.json \\(Permission denied\\) nor move it to "
         ".*/locked/defaults.json.corrupt" +
             notSaving,
         "^read .*/locked/defaults.json now that it can be read; kept its values under this run's "
         "changes$"});
    EXPECT_EQ(saved(), (nlohmann::json{{"pads.root", lastSet(1)}, {"keep", "mine"}}));
    EXPECT_EQ(entries(folder), std::set<std::string>{"defaults.json"});

    // In a config folder of root's, left by a run with sudo, given to the user; what the run
    // removed stays removed.
    if (geteuid() == 0) {
        const fs::path home = root / "config";
        folder = home / "corvane";
        writeFile(R"({"pads.root": 3, "keep": "mine", "old": true})");
        // Owner-only, so the child cannot enter until the tree is given to it.
        fs::permissions(home, fs::perms::owner_all);
        const auto giveHome = [&] {
            giveToNobody(home);
            for (const auto& entry : fs::recursive_directory_iterator(home)) giveToNobody(entry.path());
        };
        // The run removes "old" before its first phase; the file read later still has it, yet the
        // save leaves it out.
        EXPECT_EQ(runAsNobody({giveHome}, [](UserDefaults& defaults) { defaults.remove("old"); }), 0);
        expectProblems(
            {"^could not read .*/config/corvane/defaults.json \\(Permission denied\\) nor move it to "
             ".*/config/corvane/defaults.json.corrupt" +
                 notSaving,
             "^read .*/config/corvane/defaults.json now that it can be read; kept its values under "
             "this run's changes$"});
        EXPECT_EQ(saved(), (nlohmann::json{{"pads.root", lastSet(1)}, {"keep", "mine"}}));
    }

    // Unreadable, in a folder that cannot be written; then made readable, which changes nothing
    // the file is told by, and read once; then the folder writable.
    folder = root / "unreadable";
    // The first mend makes the file readable, which is read and merged; the folder is still
    // read-only, so the save fails at its temporary file. The second mend lets it save.
    writeFile(R"({"pads.root": 3, "keep": "mine"})");
    fs::permissions(folder / "defaults.json", fs::perms::none);
    fs::permissions(folder, fs::perms(0555));
    EXPECT_EQ(runAsNobody({[&] { fs::permissions(folder / "defaults.json", fs::perms(0644)); },
                           [&] { fs::permissions(folder, fs::perms::all); }},
                          {}, keeps),
              0);
    expectProblems({"^could not read .*/unreadable/defaults.json \\(Permission denied\\) nor move it to "
                    ".*/unreadable/defaults.json.corrupt" + notSaving,
                    "^read .*/unreadable/defaults.json now that it can be read; kept its values under this run's "
                    "changes$",
                    "^could not save .*/unreadable/defaults.json: could not create a temporary file: Permission "
                    "denied$"});
    EXPECT_EQ(saved(), (nlohmann::json{{"pads.root", lastSet(2)}, {"keep", "mine"}}));

    // Read, then replaced by a broken one in a folder made read-only, said once over two saves;
    // then edited to be read.
    folder = root / "replaced";
    writeFile(R"({"keep": "mine"})");
    fs::permissions(folder, fs::perms::all);
    // The file is replaced by a broken one in a read-only folder, reported once over two saves;
    // then edited so that "keep" is the file's.
    EXPECT_EQ(runAsNobody({[&] {
                               writeFile("{");
                               fs::permissions(folder, fs::perms(0555));
                           },
                           [&] {
                               writeFile(R"({"keep": "theirs"})");
                               fs::permissions(folder, fs::perms::all);
                           }}),
              0);
    expectProblems({"^could not read .*/replaced/defaults.json \\(.*unexpected end of input.*\\) nor move it to "
                    ".*/replaced/defaults.json.corrupt \\(Permission denied\\); not saving over it until it can "
                    "be read$",
                    "^read .*/replaced/defaults.json now that it can be read; kept its values under this run's "
                    "changes$"});
    // The run never changed "keep", so the file's new value stands; "pads.root" is the run's.
    EXPECT_EQ(saved(), (nlohmann::json{{"pads.root", lastSet(2)}, {"keep", "theirs"}}));

    // Broken, in a folder that cannot be written; edited, broken another way; then kept aside.
    folder = root / "readonly";
    writeFile(R"({"pads.root": 3,)");
    fs::permissions(folder, fs::perms(0555));
    const std::string edited = R"({"pads.root": 3, "keep": })";
    // The edit breaks the file another way, reported as "still"; the folder made writable lets it
    // be kept aside and the run's settings saved.
    EXPECT_EQ(runAsNobody({[&] { std::ofstream(folder / "defaults.json") << edited; },
                           [&] { fs::permissions(folder, fs::perms::all); }}),
              0);
    expectProblems(
        {"^could not read .*/readonly/defaults.json \\(.*unexpected end of input.*\\) nor move it to "
         ".*/readonly/defaults.json.corrupt" +
             notSaving,
         "^still could not read .*/readonly/defaults.json \\(.*unexpected '}'.*\\) nor move it to "
         ".*/readonly/defaults.json.corrupt \\(Permission denied\\); not saving over it until it can "
         "be read$",
         "^could not read .*/readonly/defaults.json \\(.*unexpected '}'.*\\); kept it as "
         ".*/readonly/defaults.json.corrupt and saved this run's settings$"});
    EXPECT_EQ(saved(), (nlohmann::json{{"pads.root", lastSet(2)}}));
    EXPECT_EQ(readFile(folder / "defaults.json.corrupt"), edited);
    EXPECT_EQ(entries(folder), (std::set<std::string>{"defaults.json", "defaults.json.corrupt"}));
}

TEST_F(UserDefaultsTest, AFileThisRunHasNotReadOrWrittenIsReadBeforeTheNextSave) {
    struct Case {
        const char* name;
        // Runs in the new base folder before the defaults open.
        std::function<void(const fs::path& base)> before;
        // Whether the run saves once before the file is written behind its back.
        bool savedFirst;
        std::function<void(const fs::path& base, UserDefaults&)> mend;  // then the file is written
    };
    // Cases: no file, no folder, a link to a folder made later, a file the run wrote then edited,
    // one renamed away and replaced, and a folder replaced by a file, flushed against, then
    // removed.
    const std::vector<Case> cases{
        {"no file", [&](auto&) { fs::create_directories(folder); }, false, {}},
        {"no folder", {}, false, {}},
        {"a link to a missing folder", [&](auto& base) { fs::create_symlink(base / "sync", folder); }, false,
         [&](auto& base, auto&) { fs::create_directory(base / "sync"); }},
        {"edited", {}, true, {}},
        {"replaced", {}, true, [&](auto&, auto&) { fs::rename(folder / "defaults.json", root / "old.json"); }},
        {"the way broken, then mended", {}, true, [&](auto&, UserDefaults& defaults) {
             fs::remove_all(folder);
             std::ofstream(folder) << "x";
             defaults.flush();
             fs::remove(folder);
         }},
    };
    // Each case meets this file and a broken "{".
    const std::string mine = R"({"pads.root": 1, "keep": "mine", "old": true, "x": "file's"})";
    for (const Case& c : cases) {
        for (const std::string& text : {mine, std::string("{")}) {
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            // A fresh base per pass.
            const fs::path base = newTemporaryFolder((root / "case").string());
            folder = base / "corvane";
            if (c.before) c.before(base);
            auto defaults = open();
            defaults->set("pads.root", std::int64_t{4});
            if (c.savedFirst) defaults->flush();
            // The run removes "old" and "x", then sets "x" again.
            for (const auto* key : {"old", "x"}) defaults->remove(key);
            defaults->set("x", std::string("run's"));
            if (c.mend) c.mend(base, *defaults);
            writeFile(text);
            problems.clear();
            defaults->flush();
            const auto saved = nlohmann::json::parse(readFile(folder / "defaults.json"), nullptr, false);
            if (text == mine) {
                // The run's changes win; "keep" comes from the file. If the run saved 4 first, the
                // file's 1 is an edit made since and stands; otherwise the run's unsaved 4 wins.
                EXPECT_EQ(saved, (nlohmann::json{
                                     {"pads.root", c.savedFirst ? 1 : 4}, {"keep", "mine"}, {"x", "run's"}}));
                expectProblems({"^read .*/defaults.json, .*; kept its values under this run's unsaved changes$"});
            } else {
                // The broken file is kept aside and only the run's settings saved.
                EXPECT_EQ(saved, (nlohmann::json{{"pads.root", 4}, {"x", "run's"}}));
                EXPECT_EQ(readFile(folder / "defaults.json.corrupt"), text);
                expectProblems({"^could not read .*; kept it as .*/defaults.json.corrupt and saved this run's "
                                "settings$"});
            }
        }
    }
}

TEST_F(UserDefaultsTest, AFailedSaveIsTriedAgainByItselfAndAnUnchangedBrokenFileIsNotReadAgain) {
    const std::vector<std::pair<std::function<void()>, std::function<void()>>> breaksAndMends{
        {[&] {
             std::ofstream(root / "X") << "x";
             folder = root / "X" / "corvane";
         },
         [&] { fs::remove(root / "X"); }},
        // A broken file that cannot be moved aside.
        {[&] {
             // A broken file whose kept-aside name cannot be made.
             folder = crampedSettingsFolder(root);
             writeFile("{");
         },
         [&] { fs::remove(folder / "defaults.json.corrupt"); }},
    };
    for (const auto& [breakWay, mend] : breaksAndMends) {
        breakWay();
        const fs::path file = folder / "defaults.json";
        // Retries every 5 ms.
        auto defaults = open(1h, 5ms);
        // Reads of the broken file, as the kernel sees them, each save's apart: it merges events
        // in a row. Edited after the first save, broken another way, the file is read once more.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(watch, file.c_str(), IN_CLOSE_NOWRITE);
        std::size_t reads = 0;
        for (std::int64_t value = 4; value < 7; ++value) {
            // Only where a file exists is it rewritten, broken another way, before the second
            // save.
            if (value == 5 && fs::exists(file)) writeFile("{\"pads.root\": ");
            defaults->set("pads.root", value);
            defaults->flush();
            char events[4 * sizeof(inotify_event)];
            // A watch on the file itself gives events without a name, so each is one
            // `inotify_event` long.
            reads += static_cast<std::size_t>(std::max(::read(watch, events, sizeof events), ssize_t{0}));
        }
        // One read in all: the unchanged file is not read again, the edited one once.
        EXPECT_EQ(reads, fs::exists(file) ? sizeof(inotify_event) : 0);
        ::close(watch);
        mend();
        const auto saved = [&] { return readFile(file).find("\"pads.root\": 6") != std::string::npos; };
        // Up to 20 s for the retry to save the last value by itself.
        for (int i = 0; i < 4000 && !saved(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(saved()) << "not by itself";
        defaults.reset();
    }
    // Four reports across both cases: each cause once, then the edit, then the save once mended.
    expectProblems({"could not create the folder: Not a directory$",
                    "; using the defaults, and not saving over it until it can be read$",
                    "^still could not read .*unexpected end of input.*; not saving over it until it can be read$",
                    "; kept it as .*/defaults.json.corrupt and saved this run's settings$"});
}

TEST_F(UserDefaultsTest, AWayMendedBetweenAFailedReadAndTheLookAfterItIsReadAgain) {
    // Static, so the function pointer can reach it without a capture.
    static std::function<void()> mending;
    // `+` turns the captureless lambda into a plain function pointer; `exchange` empties `mending`
    // before the call, so it runs once.
    UserDefaults::afterReadFailedOnTheWay = +[] {
        if (mending) std::exchange(mending, {})();
    };
    // No folder, a file on the way, links in a loop on the way.
    for (const std::string way : {"", "X", "loop"}) {
        folder = root / way / "corvane";
        if (way == "X") std::ofstream(root / way) << "x";
        if (way == "loop") fs::create_symlink(root / way, root / way);
        mending = [&] {
            for (const char* way : {"X", "loop"}) fs::remove(root / way);
            writeFile(R"({"keep": "mine"})");
        };
        EXPECT_EQ(open()->value("keep"), SettingValue{std::string("mine")});
        EXPECT_EQ(entries(folder), std::set<std::string>{"defaults.json"});
        fs::remove_all(folder);
    }
    // Cleared, so later tests run without the hook.
    UserDefaults::afterReadFailedOnTheWay = nullptr;
    EXPECT_TRUE(problems.empty()) << problems[0];
}

TEST_F(UserDefaultsTest, RunningOutOfMemoryBeforeSavingIsSaidOnceUntilASaveSucceeds) {
    if (!ThreadWatch::available()) GTEST_SKIP() << ThreadWatch::unavailable;
    auto defaults = open();
    defaults->set("pads.root", std::int64_t{0});
    defaults->flush();
    // Fail, fail, succeed, fail: the second failure repeats the first and goes unreported, the
    // success resets that, and the last is reported again.
    for (const bool fails : {true, true, false, true}) {
        defaults->set("pads.root", std::int64_t{fails});
        ThreadWatch watch;
        if (fails) watch.failAllocationAfter(0);
        defaults->flush();
    }
    expectProblems({"not enough memory; kept the old file$", "not enough memory; kept the old file$"});
    // Only the successful save, of 0, reached the file.
    EXPECT_EQ(open()->value("pads.root"), SettingValue{std::int64_t{0}});
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsKeptAsideRatherThanOverwritten) {
    writeFile(R"({"pads.root": 3})");
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::all);
    fs::permissions(folder / "defaults.json", fs::perms::none);
    // Root reads anything, so the child gives up its privileges to meet the unreadable file.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            {
                UserDefaults defaults(folder, {}, 0ms);
                if (defaults.value("pads.root").has_value()) _exit(4);
                defaults.set("pads.key", std::int64_t{2});
            }
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "kept it as .*defaults.json.corrupt");
    // The kept file carries the unreadable file's permissions; owner read lets the parent check
    // it.
    fs::permissions(folder / "defaults.json.corrupt", fs::perms::owner_read);
    EXPECT_EQ(readFile(folder / "defaults.json.corrupt"), R"({"pads.root": 3})");
    EXPECT_EQ(open()->value("pads.key"), SettingValue{std::int64_t{2}});
}

TEST_F(UserDefaultsTest, GatheredWritesReachTheDiskOnFlushDestructionAndFlushAll) {
    auto first = open();
    first->set("a", std::int64_t{1});
    // Two writes in a row; the flush saves the latest.
    first->set("a", std::int64_t{2});
    EXPECT_FALSE(fs::exists(folder / "defaults.json")) << "written at once despite the delay";
    first->flush();
    EXPECT_EQ(open()->value("a"), SettingValue{std::int64_t{2}});
    first->remove("a");
    first->flush();
    EXPECT_EQ(open()->value("a"), std::nullopt);

    first->set("b", true);
    UserDefaults::flushAll();
    EXPECT_EQ(open()->value("b"), SettingValue{true});

    first->set("c", std::string("x"));
    first.reset();
    EXPECT_EQ(open()->value("c"), SettingValue{std::string("x")});
}

TEST_F(UserDefaultsTest, AChangeReachesTheDiskShortlyAfterWithoutAFlush) {
    // A 5 ms write delay; polled for up to five seconds.
    auto defaults = open(5ms);
    defaults->set("a", 1.5);
    for (int i = 0; i < 500 && !fs::exists(folder / "defaults.json"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(open()->value("a"), SettingValue{1.5});
    defaults->remove("a");
    for (int i = 0; i < 500 && open()->value("a"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(open()->value("a"), std::nullopt);
}

// The folder is read-only, so a save cannot make its temporary file.
TEST_F(UserDefaultsTest, AFailedWriteThrowsNothingAndLeavesTheOldFileIntact) {
    writeFile(R"({"a": 1})");
    fs::permissions(folder / "defaults.json", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    makeFolderReadOnly();
    EXPECT_EXIT(
        {
            asNobody();
            {
                UserDefaults defaults(folder, {}, 0ms);
                if (defaults.value("a") != SettingValue{std::int64_t{1}}) _exit(4);
                defaults.set("a", std::int64_t{2});
                defaults.flush();
                if (defaults.value("a") != SettingValue{std::int64_t{2}}) _exit(5);
            }
            std::fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "could not save .*defaults.json");
    // The old file is unchanged and no temporary file was left.
    EXPECT_EQ(readFile(folder / "defaults.json"), R"({"a": 1})");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"defaults.json"});
}

}  // namespace
}  // namespace corvane
