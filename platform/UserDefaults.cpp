#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <set>
#include <system_error>
#include <variant>

#include "platform/AtomicFile.h"
#include "platform/BoundedJSON.h"
#include "platform/UserFile.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The live instances, for flushAll(). Never destroyed: termination handlers may still use it.
struct Registry {
    std::mutex mutex;
    std::set<UserDefaults*> live;
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

std::optional<SettingValue> settingValue(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean:
            return SettingValue{value.get<bool>()};
        case json::value_t::number_integer:
            return SettingValue{value.get<std::int64_t>()};
        case json::value_t::number_unsigned: {
            // Past the range of int64 only; keep the magnitude as a double.
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return SettingValue{static_cast<std::int64_t>(u)};
            }
            return SettingValue{static_cast<double>(u)};
        }
        case json::value_t::number_float:
            return SettingValue{value.get<double>()};
        case json::value_t::string:
            return SettingValue{value.get<std::string>()};
        default:
            return std::nullopt;
    }
}

json jsonValue(const SettingValue& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                if (!std::isfinite(v)) return nullptr;
            }
            return v;
        },
        value);
}

// Where the file went or, with an error, the name it could not be moved to.
struct Aside {
    fs::path name;
    std::error_code error;
};

// The first free name of "<file>.corrupt", "<file>.corrupt.1", "<file>.corrupt.2", …: a copy kept
// aside earlier may hold the user's real settings, so it is never replaced.
Aside keepAside(const fs::path& file) {
    const std::string base = file.string() + ".corrupt";
    for (unsigned number = 0;; ++number) {
        const fs::path aside = number == 0 ? fs::path(base) : fs::path(base + "." + std::to_string(number));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return {aside, {}};
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {aside, {errno, std::generic_category()}};
        // A file system that cannot refuse to replace: look first.
        std::error_code looked;
        if (fs::symlink_status(aside, looked).type() != fs::file_type::not_found) continue;
        std::error_code moved;
        fs::rename(file, aside, moved);
        return {aside, moved};
    }
}

// Whether `error`, from reading a file, arose on the way to it: a part of the way is no folder,
// links in a loop, or is missing, or the path is too long.
bool onTheWay(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// Whether the error reading `file` means no file can be at its path. Any other (a folder that
// cannot be searched, say) may hide one.
bool nothingCanBeAt(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) return false;
    return onTheWay(errno);
}

// Reads of a file that each failed on the way to it while a file stood there just after: the way
// keeps changing, and the file is left unread rather than taken for broken.
constexpr int maxReadsOnAChangingWay = 3;

// What looking at the file found.
struct Examined {
    enum class Kind {
        values,       // read: the values in `values`
        missing,      // no file
        unreachable,  // no file can be there as the way to it stands
        keptAside,    // could not be read or used, for `problem`: kept aside as `aside`
        stuck,        // as keptAside, except that it could not be moved: `aside` says why
        unsettled,    // the way to it kept changing while it was read: left unread, for `problem`
    };
    Kind kind;
    json values;
    std::string problem;
    Aside aside;
    // Of the file read, or found broken for what it holds or is.
    std::optional<UserFile::Identity> identity;
};

// A file that cannot be read or used, kept aside where it can be.
Examined setAside(const fs::path& file, std::string problem, std::optional<UserFile::Identity> identity) {
    Aside aside = keepAside(file);
    const Examined::Kind kind = aside.error ? Examined::Kind::stuck : Examined::Kind::keptAside;
    return {kind, {}, std::move(problem), std::move(aside), identity};
}

// Reads the file, within the bounds of a start; what cannot be read or used is kept aside, since
// the next save would otherwise replace it, values and all. Cold, as are the texts below: it runs
// only at the start and when the file changed.
[[gnu::cold]] Examined examine(const fs::path& file) {
    using Kind = Examined::Kind;
    std::string problem;
    UserFile::Identity opened;
    bool itself = true;  // whether the file itself is the problem, rather than reaching it
    try {
        for (int reads = 1;; ++reads) {
            auto read = UserFile::read(file, UserDefaults::maxFileMebibytes, &opened);
            if (const auto* unreadable = std::get_if<UserFile::Unusable>(&read)) {
                if (onTheWay(unreadable->error)) {
                    if (auto mend = UserDefaults::afterReadFailedOnTheWay.load()) mend();
                    // A way mended since: what stands there now is read, never taken for broken.
                    struct stat info {};
                    if (::stat(file.c_str(), &info) == 0) {
                        if (reads < maxReadsOnAChangingWay) continue;
                        return {Kind::unsettled, {}, unreadable->reason, {}, {}};
                    }
                    if (unreadable->missing()) return {Kind::missing, {}, {}, {}, {}};
                }
                if (unreadable->error != 0 && nothingCanBeAt(file)) {
                    return {Kind::unreachable, {}, {}, {}, {}};
                }
                problem = unreadable->reason;
                itself = unreadable->error == 0;
            } else {
                auto parsed = BoundedJSON::parse(std::get<std::string>(read),
                                                 {UserDefaults::maxNesting, UserDefaults::maxValues});
                if (auto* refused = std::get_if<std::string>(&parsed)) {
                    problem = std::move(*refused);
                } else if (std::get<json>(parsed).is_object()) {
                    return {Kind::values, std::move(std::get<json>(parsed)), {}, {}, opened};
                } else {
                    problem = "it holds no JSON object";
                }
            }
            break;
        }
    } catch (const std::bad_alloc&) {
        // What a file holds must never end the program, nor every later start.
        problem = "not enough memory to read it";
    }
    std::optional<UserFile::Identity> broken;
    if (itself) broken = opened;
    return setAside(file, std::move(problem), broken);
}

// Why the file, still in its place, may hold the user's only copy of their settings.
[[gnu::cold]] std::string whyUnread(const fs::path& file, const Examined& examined) {
    if (examined.kind == Examined::Kind::unsettled) {
        return file.string() + " (" + examined.problem + ", and then a file stood there)";
    }
    return file.string() + " (" + examined.problem + ") nor move it to " + examined.aside.name.string() +
           " (" + examined.aside.error.message() + ")";
}

[[gnu::cold]] std::string notSavingOver(const char* verb, const fs::path& file, const Examined& examined) {
    return verb + whyUnread(file, examined) + "; not saving over it until it can be read";
}

// The reason replacing the file failed, as the log says it.
std::string describe(const FileReplaceFailure& failure) {
    using Step = FileReplaceFailure::Step;
    const char* what = "could not write: ";
    switch (failure.step) {
        case Step::createFolder: what = "could not create the folder: "; break;
        case Step::createTemporary: what = "could not create a temporary file: "; break;
        case Step::write: what = "could not write: "; break;
        case Step::sync: what = "could not sync: "; break;
        case Step::replace: what = "could not replace the file: "; break;
    }
    return what + failure.error.message();
}

// The file's text, indented for a person to read where that is within the bound on size, else
// compact; empty, with why in `refused`, when the next start would refuse either. Invalid UTF-8
// in a text is replaced rather than refused, so the rest still saves.
std::string fileText(const json& values, std::string& refused) {
    const auto measured =
        BoundedJSON::measure(values, {UserDefaults::maxNesting, UserDefaults::maxValues}, 2);
    if (measured.refused) {
        refused = *measured.refused;
        return {};
    }
    // Room for the last line's end.
    const std::size_t maxBytes = UserDefaults::maxFileMebibytes * 1024 * 1024 - 1;
    if (auto text = BoundedJSON::dumpWithin(values, measured, 2, maxBytes)) return std::move(*text) + "\n";
    refused = "larger than " + std::to_string(UserDefaults::maxFileMebibytes) + " MiB";
    return {};
}

}  // namespace

UserDefaults::UserDefaults(fs::path folder, ProblemHandler onProblem, std::chrono::milliseconds writeDelay,
                           std::chrono::milliseconds retryInterval)
    : folder_(std::move(folder)),
      file_(folder_ / "defaults.json"),
      onProblem_(std::move(onProblem)),
      writeDelay_(writeDelay),
      retryInterval_(retryInterval),
      outOfMemory_("could not save " + file_.string() + ": not enough memory; kept the old file"),
      queue_(std::make_unique<SerialQueue>("corvane.defaults")) {
    load();
    std::lock_guard lock(registry().mutex);
    registry().live.insert(this);
}

UserDefaults::~UserDefaults() {
    {
        std::lock_guard lock(registry().mutex);
        registry().live.erase(this);
    }
    flush();
}

void UserDefaults::load() {
    using Kind = Examined::Kind;
    Examined examined = examine(file_);
    switch (examined.kind) {
        case Kind::values:
            values_ = std::move(examined.values);
            known_ = examined.identity;
            return;
        case Kind::missing:
            return;
        case Kind::unreachable:
            // Nothing to protect: the first save that can reach the folder writes the run's settings.
            unseen_ = Unseen::nothingThere;
            return;
        case Kind::keptAside:
            report("could not read " + file_.string() + " (" + examined.problem + "); kept it as " +
                   examined.aside.name.string() + " and using the defaults");
            return;
        case Kind::stuck:
        case Kind::unsettled:
            unseen_ = Unseen::mayHoldSettings;
            broken_ = examined.identity;
            brokenProblem_ = examined.problem;
            // The same again, before a save, is not said twice.
            failing_ = notSavingOver("still could not read ", file_, examined);
            report("could not read " + whyUnread(file_, examined) +
                   "; using the defaults, and not saving over it until it can be read");
            return;
    }
}

std::optional<SettingValue> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return settingValue(*found);
}

void UserDefaults::set(const std::string& key, SettingValue value) {
    json stored = jsonValue(value);
    std::unique_lock lock(mutex_);
    auto found = values_.find(key);
    if (found != values_.end() && *found == stored && found->type() == stored.type()) return;
    values_[key] = std::move(stored);
    unsaved_[key] = ++changes_;
    changed(lock);
}

void UserDefaults::remove(const std::string& key) {
    std::unique_lock lock(mutex_);
    // Even a key the run never had: a file read before the next save may hold it.
    values_.erase(key);
    unsaved_[key] = ++changes_;
    changed(lock);
}

void UserDefaults::changed(std::unique_lock<std::mutex>& lock) {
    if (writeDelay_ <= std::chrono::milliseconds::zero()) {
        lock.unlock();
        flush();
        return;
    }
    if (writeScheduled_) return;
    writeScheduled_ = true;
    lock.unlock();
    queue_->asyncAfter(writeDelay_, [this] {
        {
            std::lock_guard scheduled(mutex_);
            writeScheduled_ = false;
        }
        flush();
    });
}

void UserDefaults::flush() {
    std::optional<std::string> found;    // what looking at the file found
    const char* foundAndSaved = "";      // the end of `found` once the run's settings are saved
    std::optional<std::string> problem;  // a cause of failure not yet reported
    bool outOfMemory = false;
    bool failed = true;  // and worth trying again by itself
    {
        std::lock_guard writing(writeMutex_);
        try {
            bool pending;
            {
                std::lock_guard lock(mutex_);
                pending = changes_ != saved_;
            }
            if (!pending) {
                failed = false;
            } else if (lookBeforeSave(found, foundAndSaved, problem)) {
                std::string text;
                std::string refused;
                std::uint64_t generation;
                {
                    std::lock_guard lock(mutex_);
                    generation = changes_;
                    text = fileText(values_, refused);
                }
                std::optional<FileReplaceFailure> failure;
                struct stat written {};
                if (refused.empty()) {
                    failure = replaceFileKeepingLink(
                        file_, text, fs::perms::owner_read | fs::perms::owner_write, &written);
                }
                if (!refused.empty() || failure) {
                    std::string cause =
                        "could not save " + file_.string() + ": " +
                        (failure ? describe(*failure)
                                 : "the next start would refuse it (" + refused + "); kept the old file");
                    if (cause != failing_) problem = cause;
                    failing_ = std::move(cause);
                    foundAndSaved = "";
                    // Only another change makes a refused text fit.
                    failed = failure.has_value();
                } else {
                    failed = false;
                    failing_.clear();
                    known_ = UserFile::identity(written);
                    std::lock_guard lock(mutex_);
                    saved_ = generation;
                    // The file is the run's own now.
                    unseen_ = Unseen::no;
                    std::erase_if(unsaved_, [&](const auto& key) { return key.second <= generation; });
                }
            }
        } catch (const std::bad_alloc&) {
            // The text of large values may not fit while memory is short; the values stay, and so
            // does the old file, for the next try.
            outOfMemory = failing_ != outOfMemory_;
            try {
                failing_ = outOfMemory_;
            } catch (const std::bad_alloc&) {
                failing_.clear();
            }
            foundAndSaved = "";
        }
    }
    if (found) report(*found + foundAndSaved);
    if (outOfMemory) {
        report(outOfMemory_);
    } else if (problem) {
        report(*problem);
    }
    retryWhile(failed);
}

bool UserDefaults::lookBeforeSave(std::optional<std::string>& found, const char*& foundAndSaved,
                                  std::optional<std::string>& problem) {
    using Kind = Examined::Kind;
    std::optional<UserFile::Identity> now;
    if (struct stat info {}; ::stat(file_.c_str(), &info) == 0) now = UserFile::identity(info);
    if (now && now == known_) return true;
    // One read and found broken as it stands: only moving it aside may have become possible.
    Examined examined = now && now == broken_ ? setAside(file_, brokenProblem_, now) : examine(file_);

    std::lock_guard lock(mutex_);
    const Unseen unseen = unseen_;
    switch (examined.kind) {
        case Kind::values: {
            // The file's values, with what the run changed since its last save on top.
            for (const auto& [key, change] : unsaved_) {
                const auto mine = values_.find(key);
                if (mine != values_.end()) {
                    examined.values[key] = *mine;
                } else {
                    examined.values.erase(key);
                }
            }
            values_ = std::move(examined.values);
            if (unseen == Unseen::mayHoldSettings) {
                found = "read " + file_.string() +
                        " now that it can be read; kept its values under this run's changes";
            } else {
                found = "read " + file_.string() +
                        (known_ ? ", changed since this run last read or wrote it"
                                : ", which was not there before") +
                        "; kept its values under this run's unsaved changes";
            }
            unseen_ = Unseen::no;
            known_ = examined.identity;
            return true;
        }
        case Kind::missing:
            unseen_ = Unseen::no;
            if (unseen == Unseen::mayHoldSettings) {
                found = "found no file at " + file_.string() + " now that it can be reached";
                foundAndSaved = "; saved this run's settings";
            }
            break;
        case Kind::unreachable:
            // Still nothing to protect: the save says why it fails.
            break;
        case Kind::keptAside:
            unseen_ = Unseen::no;
            found = "could not read " + file_.string() + " (" + examined.problem + "); kept it as " +
                    examined.aside.name.string();
            foundAndSaved = " and saved this run's settings";
            break;
        case Kind::stuck:
        case Kind::unsettled: {
            unseen_ = Unseen::mayHoldSettings;
            broken_ = examined.identity;
            brokenProblem_ = examined.problem;
            // Kept as the next save would word it, so that one cause is said once.
            std::string cause = notSavingOver("still could not read ", file_, examined);
            if (cause != failing_) {
                problem = unseen == Unseen::mayHoldSettings ? cause : notSavingOver("could not read ", file_, examined);
            }
            failing_ = std::move(cause);
            return false;
        }
    }
    return true;
}

void UserDefaults::retryWhile(bool failed) noexcept {
    try {
        std::lock_guard lock(mutex_);
        if (!failed) {
            retry_ = RepeatingTimer();
        } else if (!retry_) {
            retry_ = queue_->scheduleRepeating(retryInterval_, retryInterval_ / 10, [this] { flush(); });
        }
    } catch (const std::bad_alloc&) {
        // The next change or flush tries again.
    }
}

void UserDefaults::flushAll() {
    std::lock_guard lock(registry().mutex);
    for (UserDefaults* defaults : registry().live) defaults->flush();
}

void UserDefaults::report(const std::string& message) const noexcept {
    if (!onProblem_) {
        std::fprintf(stderr, "corvane: %s\n", message.c_str());
        return;
    }
    // Best effort: a handler that runs out of memory, as a log may when memory is short, must
    // end neither the program nor the defaults' queue.
    try {
        onProblem_(message);
    } catch (...) {
    }
}

}  // namespace corvane
