#pragma once
// A settings folder where a broken file cannot be moved aside.

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane {

// A folder under `root` whose path leaves room for "defaults.json.corrupt", made and taken, but
// not for "defaults.json.corrupt.1": the kernel refuses paths past 4,095 bytes, for root too.
inline std::filesystem::path crampedSettingsFolder(const std::filesystem::path& root) {
    const std::size_t length = 4086 - std::string("/defaults.json").size();
    std::filesystem::path folder = root;
    while (length - folder.string().size() > 250) folder /= std::string(199, 'd');
    folder /= std::string(length - folder.string().size() - 1, 'd');
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "defaults.json.corrupt") << "kept earlier";
    return folder;
}

}  // namespace corvane
