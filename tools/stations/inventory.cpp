// SPDX-License-Identifier: MIT
// The inventory file's reader.
#include "inventory.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "qkdat_sys.h"

namespace qkstations {

namespace {

// Reads a text inventory with one station per line, its fields separated by '|', into Station
// records. ReadInventory loads the whole file, passes over blank and '#' lines, and splits and
// checks the others; the first bad line ends the reading with a message that holds path, line
// number and reason. A recording may be a file or a folder, and for a folder FirstOfFolder picks
// the sequence file to start from. Stations are appended as their lines pass, so after a failure
// the list still holds those before the bad line.
std::string Trim(const std::string &text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    // For text of blanks only, the first loop has moved a up to b, and the result is empty.
    return text.substr(a, b - a);
}

// Gives one part more than there are separators, trimmed and with empty parts kept: "a||b|"
// becomes "a", "", "b" and "". An empty line gives one empty part.
std::vector<std::string> Split(const std::string &line, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = line.find(separator, start);
        parts.push_back(Trim(line.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The lowest-numbered "%08X.DAT" of a folder, or "".
std::string FirstOfFolder(const std::filesystem::path &folder) {
    // With an error code the iterator does not throw: a folder that cannot be read ends the loop.
    std::error_code ec;
    std::string best;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsSequenceName(name)) continue;
        std::string upper = name.substr(0, 8);
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // best holds the number in upper case, the suffix, a NUL and the name as it is on disk, so
        // 0000001f.dat is compared as 0000001F but returned unchanged. With eight digits each,
        // text order is numeric order. A NUL cannot occur in a file name, so it parts the two.
        if (best.empty() || upper < best.substr(0, 8)) best = upper + name.substr(8) + '\0' + name;
    }
    if (best.empty()) return "";
    return (folder / best.substr(best.find('\0') + 1)).generic_string();
}

}  // namespace

// Looks at the last path component only: "data/0000001f.dat" passes, while "1F.DAT" fails on its
// length.
bool IsSequenceName(const std::string &fileName) {
    const std::string base = std::filesystem::path(fileName).filename().string();
    if (base.size() != 12) return false;
    for (size_t i = 0; i < 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(base[i]))) return false;
    std::string ext = base.substr(8);
    for (char &c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".DAT";
}

// Stores the text in upper case, "ab1" as "AB1". With min 0 an empty text is a valid code. After a
// bad character *code holds the part before it, so use it only when the result is true.
bool StationCode(const std::string &text, size_t min, size_t max, std::string *code) {
    if (text.size() < min || text.size() > max) return false;
    code->clear();
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
        code->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return true;
}

bool ReadWholeFile(const std::string &path, std::string *text) {
    const int fd = QkSys.openRead(path.c_str());
    if (fd < 0) return false;
    text->clear();
    char buffer[1 << 16];
    int32_t n;
    while ((n = QkSys.read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(n));
    QkSys.close(fd);
    // The loop ends with 0 at the end of the file and a negative count on a read error; in the
    // second case *text holds only what came before.
    return n == 0;
}

bool ReadInventory(const std::string &path, std::vector<Station> *stations, std::string *error) {
    std::string whole;
    if (!ReadWholeFile(path, &whole)) {
        *error = path + ": cannot be read";
        return false;
    }
    std::istringstream in(whole);
    // Relative recording paths are taken from the inventory's own folder, so the working directory
    // does not matter for them.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::set<std::string> seen;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string line = Trim(text);
        if (line.empty() || line[0] == '#') continue;
        // Returns false so that a check can set the message and leave in one statement.
        auto fail = [&](const std::string &why) {
            *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        std::vector<std::string> f = Split(line, '|');
        if (f.size() < 5 || f.size() > 11)
            return fail("5 to 11 fields separated by '|', not " + std::to_string(f.size()));
        f.resize(11);  // the fields left out at the end are empty
        Station s;
        s.line = number;
        if (!StationCode(f[0], 1, 2, &s.network)) return fail("bad network code '" + f[0] + "' (1 or 2 letters or digits)");
        if (!StationCode(f[1], 1, 5, &s.station)) return fail("bad station code '" + f[1] + "' (1 to 5 letters or digits)");
        // "--" and an empty field both leave the location empty.
        if (f[2] != "--" && !StationCode(f[2], 0, 2, &s.location))
            return fail("bad location code '" + f[2] + "' (0 to 2 letters or digits)");
        s.site = f[3].empty() ? s.station : f[3];
        // The cast keeps bytes from 0x80 up from counting as negative, so UTF-8 names pass.
        for (char c : s.site)
            if (static_cast<unsigned char>(c) < 0x20 || c == ',') return fail("the site name holds a ',' or a control character");
        if (f[4].empty()) return fail("no recording named");
        std::filesystem::path recording(f[4]);
        if (recording.is_relative()) recording = folder / recording;
        std::error_code ec;
        // A path that does not exist is no folder and raises no exception; it is stored as a file
        // name without a check that it can be opened.
        if (std::filesystem::is_directory(recording, ec)) {
            s.recording = FirstOfFolder(recording);
            if (s.recording.empty())
                return fail("no \"%08X.DAT\" recording in the folder " + recording.generic_string());
            s.sequence = true;
        } else {
            s.recording = recording.generic_string();
            // For a single file, the name alone decides whether it starts a sequence.
            s.sequence = IsSequenceName(s.recording);
        }
        s.channelCodes = f[5];
        s.sensitivity = f[6];
        s.countsPerVolt = f[7];
        s.latitude = f[8];
        s.longitude = f[9];
        s.elevation = f[10];
        // Each test adds 0 or 1, so only 0 and 3 mean that the position is absent or complete.
        const int given = !s.latitude.empty() + !s.longitude.empty() + !s.elevation.empty();
        if (given != 0 && given != 3) return fail("give latitude, longitude and elevation together");
        // Name() is used only after the codes have been set above; insert reports false when the
        // name is already in the set.
        if (!seen.insert(s.Name()).second) return fail("the station " + s.Name() + " is named twice");
        stations->push_back(s);
    }
    if (stations->empty()) {
        *error = path + ": no station in it";
        return false;
    }
    return true;
}

}  // namespace qkstations
