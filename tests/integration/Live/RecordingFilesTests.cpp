/*
 * Exercises PosixRecordingFiles on real directories. moveReplacing is tested within one file
 * system and across two, onto existing files, and with destinations that cannot be written, where
 * the source must survive and the error must name it. The tests also cover the kept-recordings
 * directory under the data root and the listing, existence, date and removal queries.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <sstream>

#include "Linux/Posix/PosixRecordingFiles.h"
#include "Runtime/Error.h"
#include "support/ScratchFolder.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    // Opens in binary mode and truncates, so each call leaves exactly `contents` in the file.
    std::ofstream(path, std::ios::binary) << contents;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

dev_t deviceOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // If stat fails, the zero-initialised struct gives a device of 0.
    return info.st_dev;
}

}  // namespace

TEST(PosixRecordingFiles, MovesAcrossFileSystemsAndOntoExistingFiles) {
    ScratchFolder source;
    // Another file system than the system temp directory: /dev/shm is tmpfs.
    ScratchFolder destination{"/dev/shm"};
    // With different devices, rename(2) cannot do the move, so the move must take another route to
    // reach the tmpfs.
    ASSERT_NE(deviceOf(source.path()), deviceOf(destination.path())) << "needs two file systems";
    platform::PosixRecordingFiles files(source.path() / "data", source.path() / "state");
    std::string audio(300000, '\x42');
    auto temporary = source.path() / "Tandrel Live Recording 1.m4a";

    writeFile(temporary, audio);
    auto saved = destination.path() / "Saved.m4a";
    files.moveReplacing(temporary, saved);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    // Every one of the 300000 bytes must arrive unchanged.
    EXPECT_EQ(readFile(saved), audio);

    writeFile(temporary, "newer");
    // The destination already holds the first move's data and is overwritten.
    files.moveReplacing(temporary, saved);  // replaces, across file systems
    EXPECT_EQ(readFile(saved), "newer");
    EXPECT_FALSE(std::filesystem::exists(temporary));

    writeFile(temporary, "same file system");
    auto local = source.path() / "Local.m4a";
    writeFile(local, "old");
    // Here source and destination share a device, and the existing "old" contents are replaced.
    files.moveReplacing(temporary, local);
    EXPECT_EQ(readFile(local), "same file system");

    // Nothing partial is left beside the destination.
    std::size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(destination.path())) {
        (void)entry;
        ++entries;
    }
    // Only Saved.m4a remains, so neither moving across file systems nor replacing left a temporary
    // file beside it.
    EXPECT_EQ(entries, 1u);
}

TEST(PosixRecordingFiles, AFailedMoveKeepsTheOriginalAndNamesTheFiles) {
    ScratchFolder source;
    platform::PosixRecordingFiles files(source.path() / "data", source.path() / "state");
    auto temporary = source.path() / "Tandrel Live Recording 2.m4a";
    writeFile(temporary, "audio");
    try {
        // The destination folder does not exist, so the move has to throw.
        files.moveReplacing(temporary, "/proc/no-such-folder/Saved.m4a");
        FAIL() << "the move should fail";
    } catch (const Error& error) {
        // The error text must contain the source's file name.
        EXPECT_NE(std::string(error.what()).find("Tandrel Live Recording 2.m4a"), std::string::npos) << error.what();
    }
    EXPECT_EQ(readFile(temporary), "audio");

    ScratchFolder readOnly{"/dev/shm"};
    ::chmod(readOnly.path().c_str(), 0500);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_THROW(files.moveReplacing(temporary, readOnly.path() / "Saved.m4a"), Error);
        EXPECT_EQ(readFile(temporary), "audio");
    }
    ::chmod(readOnly.path().c_str(), 0700);
}

TEST(PosixRecordingFiles, KeptRecordingsLiveUnderTheDataHome) {
    ScratchFolder home;
    platform::PosixRecordingFiles files(home.path() / "share", home.path() / "state");
    auto directory = files.keptRecordingsDirectory();
    // The data root gets Tandrel/Recordings appended, and the folders are created on the first
    // call.
    EXPECT_EQ(directory, home.path() / "share" / "Tandrel" / "Recordings");
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    // A second call finds the folder already there and returns the same path.
    EXPECT_EQ(files.keptRecordingsDirectory(), directory);  // again: already there

    writeFile(directory / "a.m4a", "a");
    std::filesystem::create_directory(directory / "folder");
    std::filesystem::create_symlink(directory / "a.m4a", directory / "link.m4a");
    auto listed = files.regularFiles(directory);
    // The subfolder and the symlink are left out, so only the regular file is listed.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].filename(), "a.m4a");
    EXPECT_TRUE(files.lastModified(directory / "a.m4a").has_value());
    // exists also reports true for the symlink's path.
    EXPECT_TRUE(files.exists(directory / "link.m4a"));
    EXPECT_TRUE(files.remove(directory / "a.m4a"));
    // A second remove of the same file returns false because nothing is left to delete.
    EXPECT_FALSE(files.remove(directory / "a.m4a"));
    // Listing a folder that does not exist yields an empty list, with no error.
    EXPECT_TRUE(files.regularFiles(home.path() / "missing").empty());
}
