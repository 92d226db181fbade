/* SPDX-License-Identifier: MIT */
// The inventory of a network: one text file, a station per line, read by
// recexport --inventory and recreport --inventory.
//
//   # comment lines start with '#'; blank lines are skipped
//   # network|station|location|site|recording|channel codes|sensitivity|counts per volt[|latitude|longitude|elevation]
//   XX|ST01|00|Hill farm|st01/00000001.DAT|HHZ,HHN,HHE|800|419430
//   XX|ST02||Quarry road|st02||||47.5|11.25|610
//
// Fields are separated by '|' and trimmed of blanks; empty fields at the
// end may be left out (5 fields at least, up to the recording). The location may be
// empty (or "--"). The recording is the first file of a "%08X.DAT"
// sequence (read on to the first missing number), a single recording of
// another name, or a folder: its lowest-numbered "%08X.DAT" starts the
// sequence. A relative name is taken from the inventory file's folder; the
// names are given with '/' between folders on every platform.
// Channel codes, sensitivity (V per unit) and counts per volt are lists
// separated by ',' as recexport takes them, or empty. Latitude, longitude
// and elevation, when given, are the station's position instead of its GPS
// fixes.
#ifndef TOOLS_STATIONS_INVENTORY_H
#define TOOLS_STATIONS_INVENTORY_H

#include <string>
#include <vector>

namespace qkstations {

struct Station {
    int line = 0;  // in the inventory file
    std::string network, station, location, site;
    std::string recording;  // the first file
    bool sequence = false;  // the recording starts a "%08X.DAT" sequence
    std::string channelCodes, sensitivity, countsPerVolt;
    std::string latitude, longitude, elevation;  // all three or none

    // "NET.STA" or "NET.STA.LOC".
    std::string Name() const { return network + "." + station + (location.empty() ? "" : "." + location); }
};

// A network, station, location or channel code: min to max letters and
// digits, upper-cased into *code; false for anything else.
bool StationCode(const std::string &text, size_t min, size_t max, std::string *code);

// Reads a whole file through the file layer into *text; false when it
// cannot be opened or read.
bool ReadWholeFile(const std::string &path, std::string *text);

// Reads the inventory; false with the reason ("FILE:LINE: ...") in *error.
// Codes are upper-cased; two lines of the same station and location are
// refused.
bool ReadInventory(const std::string &path, std::vector<Station> *stations, std::string *error);

// The name's stem is eight hexadecimal digits and its extension ".DAT".
bool IsSequenceName(const std::string &fileName);

}  // namespace qkstations

#endif
