namespace recexport { struct Options; int RunInventory(const Options &) { return 1; } }
