/*
 * Writes zip archives for tests and fuzz seeds (a .lottie is one), with
 * any entry names, the hostile ones included.
 */
#ifndef TAVISTO_TESTS_ZIP_WRITER_H
#define TAVISTO_TESTS_ZIP_WRITER_H

#include <string>
#include <utility>
#include <vector>

// Entries in order: name, bytes. False when the archive cannot be written.
bool writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries);

#endif
