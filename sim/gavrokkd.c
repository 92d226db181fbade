/* SPDX-License-Identifier: MIT */
/* gavrokkd.sys: the stand-in GAVROK device as a Windows kernel-mode driver.
 *
 * Installed as a service (svcadd), it creates the device \Device\NAME and
 * its link \DosDevices\NAME, NAME being its service name, so that
 * applications open it as "\\.\NAME". Every I/O control request goes to the
 * device model (gavrok_sim.h) with the host's UTC clock; buffered requests
 * use the system buffer for input and output, out-direct requests take their
 * output through the request's memory list. The unload routine removes the
 * link and the device, so the service can be stopped and deleted.
 */
#include <ntddk.h>

#include "gavrok_sim.h"

#define NAME_CHARS 128

/* 100-ns intervals from 1601-01-01 to 1970-01-01. */
#define EPOCH_1970 116444736000000000LL

static SimDevice Device;
static KSPIN_LOCK Lock;
static PDEVICE_OBJECT DeviceObject;
static WCHAR DeviceNameChars[NAME_CHARS + 16];
static WCHAR LinkNameChars[NAME_CHARS + 16];
static UNICODE_STRING DeviceName;
static UNICODE_STRING LinkName;

static int64_t Now(void) {
    LARGE_INTEGER t;
    KeQuerySystemTime(&t);
    return (int64_t)t.QuadPart - EPOCH_1970;
}

/* prefix followed by the last component of the registry path. */
static void MakeName(UNICODE_STRING *out, WCHAR *chars, const WCHAR *prefix,
                     const UNICODE_STRING *registryPath) {
    USHORT n = 0, start = 0, i;
    const USHORT length = registryPath->Length / sizeof(WCHAR);
    for (i = 0; i < length; ++i)
        if (registryPath->Buffer[i] == L'\\') start = (USHORT)(i + 1);
    while (*prefix) chars[n++] = *prefix++;
    for (i = start; i < length && i - start < NAME_CHARS; ++i) chars[n++] = registryPath->Buffer[i];
    chars[n] = 0;
    out->Buffer = chars;
    out->Length = (USHORT)(n * sizeof(WCHAR));
    out->MaximumLength = (USHORT)((n + 1) * sizeof(WCHAR));
}

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS OpenClose(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS Control(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
    uint8_t *in = (uint8_t *)irp->AssociatedIrp.SystemBuffer;
    uint8_t *out = NULL;
    uint32_t returned = 0;
    int32_t result;
    KIRQL irql;
    (void)device;

    switch (code & 3) {
        case METHOD_BUFFERED:
            out = in;
            break;
        case METHOD_OUT_DIRECT:
            if (irp->MdlAddress)
                out = (uint8_t *)MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
            if (outSize > 0 && out == NULL) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
            break;
        default:
            /* No request of the device uses the other methods. */
            return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    if ((inSize > 0 && in == NULL) || (outSize > 0 && out == NULL))
        return Complete(irp, STATUS_INVALID_PARAMETER, 0);

    KeAcquireSpinLock(&Lock, &irql);
    result = SimDeviceRequest(&Device, Now(), code, in, inSize, out, outSize, &returned);
    KeReleaseSpinLock(&Lock, irql);

    switch (result) {
        case SimOk: return Complete(irp, STATUS_SUCCESS, returned);
        case SimUnknownRequest: return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
        case SimBufferTooSmall: return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        default: return Complete(irp, STATUS_INVALID_PARAMETER, 0);
    }
}

static void Unload(PDRIVER_OBJECT driver) {
    (void)driver;
    IoDeleteSymbolicLink(&LinkName);
    if (DeviceObject) IoDeleteDevice(DeviceObject);
    DeviceObject = NULL;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    SimConfig config;
    NTSTATUS status;

    MakeName(&DeviceName, DeviceNameChars, L"\\Device\\", registryPath);
    MakeName(&LinkName, LinkNameChars, L"\\DosDevices\\", registryPath);
    KeInitializeSpinLock(&Lock);
    SimDefaultConfig(&config);
    SimDeviceStart(&Device, &config, Now());

    status = IoCreateDevice(driver, 0, &DeviceName, 0xDD47u, 0, FALSE, &DeviceObject);
    if (!NT_SUCCESS(status)) return status;
    status = IoCreateSymbolicLink(&LinkName, &DeviceName);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(DeviceObject);
        DeviceObject = NULL;
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = OpenClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = OpenClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = OpenClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
