// SPDX-License-Identifier: MIT
int StampfixMain(int argc, char **argv);

int main(int argc, char **argv) { return StampfixMain(argc, argv); }
