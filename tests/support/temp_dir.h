/*
 * Temporary directories and files for tests that touch the host file system.
 */
#ifndef TAVISTO_TESTS_TEMP_DIR_H
#define TAVISTO_TESTS_TEMP_DIR_H

#include <string>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // path() + "/" + name
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);

// UTF-8 to UTF-32, for building platform paths in tests.
std::u32string utf32(const std::string& utf8);

#endif
