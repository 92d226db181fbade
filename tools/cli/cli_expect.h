/* SPDX-License-Identifier: MIT */
// What the programs' tests expect of --help and --version: the version
// text and the lines that end every help text.
#ifndef QK_TOOLS_CLI_CLI_EXPECT_H
#define QK_TOOLS_CLI_CLI_EXPECT_H

#include <string>

namespace qktest {

// The --version text of a program; revision empty for one without a banner.
inline std::string VersionText(const std::string &name, const std::string &revision) {
    return name + " (QK acquisition software) " + QK_VERSION + (revision.empty() ? "" : ", " + revision) +
           "\nCopyright (c) The QK acquisition software authors. MIT License.\n";
}

// The lines after a program's usage text in its --help text.
inline std::string StandardOptionLines(const std::string &name) {
    return "\n  " + name + " --help      show this text\n  " + name + " --version   show the version\n";
}

}  // namespace qktest

#endif
