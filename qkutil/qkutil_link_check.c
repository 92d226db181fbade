/* A C program of qkutil's users, built by the qkutil_import_library test
 * against the import library with the header's declarations and
 * -lqkutil; it is linked and inspected, never run. It calls every one of
 * the eleven functions, so that its import table names all of them. */
#include <stdio.h>

#include "qkutil.h"

int main(int argc, char **argv) {
    char copy[16];
    int rev = 0;
    int sum = QkUtilRev(&rev);
    sum += QkStringCopy(copy, argc > 1 ? argv[1] : "qkutil", (int)sizeof copy);
    sum += QkFileExist(argv[0]);
    sum += QkFileLength(1);
    sum += QkCommit(1);
    sum += QkKeyboardNonBlock();
    sum += QkGetKeyCheck();
    if (argc > 2) sum += QkGetKeyWait();
    sum += QkSleep(0);
    sum += QkWait(0);
    QkFlushPrint();
    printf("%d %s\n", sum, copy);
    return 0;
}
