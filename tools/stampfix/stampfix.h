/* SPDX-License-Identifier: MIT */
// stampfix: rewrites the start time of each recording file's header from
// the GPS marks recorded in the files.
#ifndef TOOLS_STAMPFIX_STAMPFIX_H
#define TOOLS_STAMPFIX_STAMPFIX_H

// Whole program; returns its exit code.
int StampfixMain(int argc, char **argv);

#endif
