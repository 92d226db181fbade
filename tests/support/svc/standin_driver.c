/* SPDX-License-Identifier: MIT */
/* A stand-in for the GAVROK kernel driver, for the tests of svcadd and
 * svcdel under Wine: it loads, does nothing, and unloads when its service is
 * stopped (a driver without an unload routine can never be stopped). */
#include <ntddk.h>

static void StandinUnload(PDRIVER_OBJECT driver) { (void)driver; }

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    (void)registryPath;
    driver->DriverUnload = StandinUnload;
    return STATUS_SUCCESS;
}
