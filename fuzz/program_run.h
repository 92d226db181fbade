/* SPDX-License-Identifier: MIT */
// Running a program's main routine in-process.
#ifndef FUZZ_PROGRAM_RUN_H
#define FUZZ_PROGRAM_RUN_H

#include <cstdio>
#include <string>
#include <vector>

namespace fuzz {

// argv of the arguments, valid while args lives.
inline std::vector<char *> Argv(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace fuzz

#endif
