/*
 * Turns a sequence path into its ordered list of picture files. A folder yields its regular files
 * whose extension is ".png" in any case, sorted by path; any other path must end in a printf-style
 * number pattern, whose folder is scanned with numberIn for the numbers each name matches. Those
 * numbers are sorted and checked for gaps, then each name is rebuilt with numberedName and checked
 * to be a regular file. isPictureSequence only answers whether a path is a folder or such a
 * pattern.
 */
#include "tav_sequence.h"

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace tav {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

// A printf-style number in a file name: "%d" or "%0Nd" (N < 10).
struct Numbered {
    std::string prefix, suffix;
    int width = 0; // 0: any number of digits
};

// Only the first "%" counts and a second one rejects the name; the width takes one digit after a
// "0", so "%04d" gives width 4, while "%4d" or "%x" are not patterns.
bool numberedPattern(const std::string& name, Numbered& out) {
    const size_t pc = name.find('%');
    if (pc == std::string::npos) {
        return false;
    }
    size_t at = pc + 1;
    if (at + 1 < name.size() && name[at] == '0' && isdigit((unsigned char)name[at + 1])) {
        out.width = name[at + 1] - '0';
        at += 2;
    }
    if (at >= name.size() || name[at] != 'd' || name.find('%', at) != std::string::npos) {
        return false;
    }
    out.prefix = name.substr(0, pc);
    out.suffix = name.substr(at + 1);
    return true;
}

std::string numberedName(const Numbered& p, long n) {
    std::string digits = std::to_string(n);
    // The width is a minimum, not a cut: with width 2, 123 prints as "123".
    if ((int)digits.size() < p.width) {
        digits.insert(0, (size_t)(p.width - (int)digits.size()), '0');
    }
    return p.prefix + digits + p.suffix;
}

// The number in `name` if the pattern prints that name for it (so "007"
// is not a "%d" and "7" is not a "%03d"); -1 if not.
long numberIn(const std::string& name, const Numbered& p) {
    if (name.size() <= p.prefix.size() + p.suffix.size() || name.rfind(p.prefix, 0) != 0 ||
        name.compare(name.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0) {
        return -1;
    }
    const std::string digits =
        name.substr(p.prefix.size(), name.size() - p.prefix.size() - p.suffix.size());
    // At most nine digits keep atol's result within a long.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const long n = atol(digits.c_str());
    // The round trip rejects names the pattern would not print: with "%04d", "f_0007.png" gives 7
    // but "f_007.png" gives -1. It also makes each number stand for one name, so no duplicate
    // reaches the gap check.
    return numberedName(p, n) == name ? n : -1;
}

} // namespace

bool sequenceFiles(const std::string& path, std::vector<std::string>& files, std::string& error,
                   size_t limit) {
    std::error_code ec;
    files.clear();
    if (fs::is_directory(path, ec)) {
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            if (lower(it->path().extension().string()) == ".png" && it->is_regular_file(ec)) {
                // The check comes before the push, so at most `limit` files are kept and one more
                // fails the call.
                if (files.size() == limit) {
                    error = path + ": the folder has more than " + std::to_string(limit) +
                            " PNG pictures";
                    return false;
                }
                files.push_back(it->path().string());
            }
        }
        // Sorting compares whole path strings byte by byte, so "frame10.png" comes before
        // "frame2.png".
        std::sort(files.begin(), files.end());
        if (files.empty()) {
            error = path + ": the folder holds no PNG picture";
            return false;
        }
        return true;
    }
    const fs::path whole(path);
    Numbered pattern;
    if (!numberedPattern(whole.filename().string(), pattern)) {
        error = path + ": no such file";
        return false;
    }
    // A bare pattern such as "f_%03d.png" is looked for in the current folder.
    const fs::path folder = whole.has_parent_path() ? whole.parent_path() : fs::path(".");
    std::vector<long> numbers;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const long n = numberIn(it->path().filename().string(), pattern);
        if (n >= 0) {
            if (numbers.size() == limit) {
                error =
                    path + ": the sequence has more than " + std::to_string(limit) + " pictures";
                return false;
            }
            numbers.push_back(n);
        }
    }
    if (numbers.empty()) {
        error = path + ": no picture of the sequence exists";
        return false;
    }
    std::sort(numbers.begin(), numbers.end());
    // The numbers may start anywhere but must be consecutive: 3, 4, 6 fails at 6, naming the file
    // for 5 as missing.
    for (size_t i = 1; i < numbers.size(); i++) {
        if (numbers[i] != numbers[i - 1] + 1) {
            error = path +
                    ": the sequence has a gap: " + numberedName(pattern, numbers[i - 1] + 1) +
                    " is missing";
            return false;
        }
    }
    for (long n : numbers) {
        const std::string file = (folder / numberedName(pattern, n)).string();
        // A folder, FIFO or device so named is no picture: read, it would
        // be left out or wait for ever.
        if (!fs::is_regular_file(file, ec)) {
            error = path + ": " + file + " is not a picture file";
            return false;
        }
        files.push_back(file);
    }
    return true;
}

bool isPictureSequence(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return true;
    }
    Numbered n;
    return !fs::exists(path, ec) && numberedPattern(fs::path(path).filename().string(), n);
}

} // namespace tav
