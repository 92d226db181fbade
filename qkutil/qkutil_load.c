/* SPDX-License-Identifier: MIT */
/* qkutil_load [keyfile]: loads the qkutil library at run time by its file
 * name, as an acquisition program does, finds all eleven exports and calls
 * each one, printing what it returned. The keys for the two key reads come
 * from keyfile where the platform can take them from a file (not on
 * Windows, whose console runtime reads the console itself); without one,
 * QkGetKeyWait is not called, as it would wait for a key from the console.
 * Writes and removes "QKLOAD.TMP" in the current directory. Exit code 0
 * when every export was found, else 1.
 */
#include <stdio.h>

#include "qkutil.h"
#include "qkutil_load.h"

typedef int(QKUTIL_CALL *QkIntOfInt)(int);
typedef int(QKUTIL_CALL *QkIntOfText)(const char *);
typedef int(QKUTIL_CALL *QkIntOfNothing)(void);
typedef void(QKUTIL_CALL *QkNothing)(void);
typedef int(QKUTIL_CALL *QkIntOfPlace)(int *);
typedef int(QKUTIL_CALL *QkIntOfCopy)(char *, const char *, int);

enum {
    Commit, FileExist, FileLength, FlushPrint, GetKeyCheck, GetKeyWait,
    UtilRev, KeyboardNonBlock, SleepMs, StringCopy, WaitMs, ExportCount
};

static const struct {
    const char *name;
    int argBytes;
} kExports[ExportCount] = {
    {"QkCommit", 4},     {"QkFileExist", 4},   {"QkFileLength", 4},
    {"QkFlushPrint", 0}, {"QkGetKeyCheck", 0}, {"QkGetKeyWait", 0},
    {"QkUtilRev", 4},    {"QkKeyboardNonBlock", 0}, {"QkSleep", 4},
    {"QkStringCopy", 12}, {"QkWait", 4},
};

static const char kScratchName[] = "QKLOAD.TMP";

int main(int argc, char **argv) {
    if (argc > 2) {
        printf("usage: qkutil_load [keyfile]\n");
        return 1;
    }
    if (argc == 2 && !QkLoadKeysFrom(argv[1])) {
        printf("cannot take keys from %s\n", argv[1]);
        return 1;
    }
    void *library = QkLoadLibrary();
    if (library == 0) {
        printf("cannot load %s: %s\n", QkLoadLibraryName, QkLoadFailure());
        return 1;
    }
    QkLoadProc proc[ExportCount];
    int missing = 0;
    for (int i = 0; i < ExportCount; ++i) {
        char shown[64];
        proc[i] = QkLoadExport(library, kExports[i].name, kExports[i].argBytes, shown,
                               (int)sizeof shown);
        if (proc[i] == 0) {
            printf("missing export %s\n", shown);
            ++missing;
        }
    }
    if (missing) return 1;
    printf("%d exports found\n", ExportCount);

    int place = 0;
    int rev = ((QkIntOfPlace)proc[UtilRev])(&place);
    printf("QkUtilRev: %d, place %d\n", rev, place);
    printf("QkKeyboardNonBlock: %d\n", ((QkIntOfNothing)proc[KeyboardNonBlock])());
    ((QkNothing)proc[FlushPrint])();
    printf("QkFlushPrint: returned\n");

    char text[8] = "-------";
    int copied = ((QkIntOfCopy)proc[StringCopy])(text, "abc", 3);
    printf("QkStringCopy: %d \"%s\"\n", copied, text);
    printf("QkSleep: %d\n", ((QkIntOfInt)proc[SleepMs])(1));
    printf("QkWait: %d\n", ((QkIntOfInt)proc[WaitMs])(0));

    FILE *scratch = fopen(kScratchName, "wb");
    if (scratch == 0 || fputs("12345", scratch) == EOF || fflush(scratch) != 0) {
        printf("cannot write %s\n", kScratchName);
        return 1;
    }
    int length = ((QkIntOfInt)proc[FileLength])(fileno(scratch));
    int committed = ((QkIntOfInt)proc[Commit])(fileno(scratch));
    fclose(scratch);
    printf("QkFileLength: %d\n", length);
    printf("QkCommit: %d, standard output %d\n", committed, ((QkIntOfInt)proc[Commit])(1));
    int existed = ((QkIntOfText)proc[FileExist])(kScratchName);
    remove(kScratchName);
    printf("QkFileExist: %d, removed %d\n", existed, ((QkIntOfText)proc[FileExist])(kScratchName));

    printf("QkGetKeyCheck: %d\n", ((QkIntOfNothing)proc[GetKeyCheck])());
    if (argc == 2) {
        int key = ((QkIntOfNothing)proc[GetKeyWait])();
        printf("QkGetKeyWait: %d\n", key);
    } else {
        printf("QkGetKeyWait: not called\n");
    }
    return 0;
}
