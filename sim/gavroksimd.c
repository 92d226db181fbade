/* SPDX-License-Identifier: MIT */
/* gavroksimd: the stand-in GAVROK device served from user space on Linux.
 *
 *   gavroksimd [--dir DIR] [--name NAME] [--freq HZ] [--sentences LIST]
 *              [--satellites N] [--serial-link PATH]
 *
 * Serves the device model (gavrok_sim.h) on the Unix-domain socket NAME
 * (default "QkGavrok") in DIR (default $GAVROK_DEVICE_DIR, else
 * /run/gavrok), where the library's POSIX layer looks for it, until it gets
 * SIGTERM, SIGINT or SIGHUP; it then removes the socket and the link.
 * --sentences takes a comma-separated list of RMC, GGA, ZDA, GLL, GSV.
 * --serial-link makes a pseudo-terminal, the receiver's serial line, and
 * links PATH to it (name it DIR/COM1 to make it the device's COM1).
 * Prints "gavroksimd: serving PATH" once the socket takes connections.
 * Clients are served one request at a time, in the order they come.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "gavrok_sim.h"
#include "qk_cli.h"
#include "sys_posix_device.h"

#define MAX_CLIENTS 32
#define INPUT_BYTES 4096

static volatile sig_atomic_t Stop;
static SimDevice Device;
static uint8_t Output[SIM_QUEUE_ENTRIES * SIM_SERIAL_ENTRY_BYTES];
static uint8_t Input[INPUT_BYTES];

static void OnSignal(int sig) {
    (void)sig;
    Stop = 1;
}

static int64_t Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * SIM_TICKS_PER_SECOND + ts.tv_nsec / 100;
}

static uint32_t GetU32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void PutU32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

/* Reads exactly n bytes; 0 when the peer went or the read failed. */
static int ReadAll(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        p += got;
        n -= (size_t)got;
    }
    return 1;
}

static int WriteAll(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return 0;
        p += put;
        n -= (size_t)put;
    }
    return 1;
}

static uint32_t ErrnoOf(int32_t status) {
    switch (status) {
        case SimOk: return 0;
        case SimUnknownRequest: return ENOTTY;
        case SimBufferTooSmall: return ENOBUFS;
        default: return EINVAL;
    }
}

/* Serves one request of a client; 0 when the client is to be dropped. */
static int Serve(int fd) {
    uint8_t head[GAVROK_WIRE_REQUEST_BYTES];
    uint8_t answer[GAVROK_WIRE_ANSWER_BYTES];
    uint32_t code, inSize, outSize, kept, left, returned = 0;
    int32_t status;
    if (!ReadAll(fd, head, sizeof head)) return 0;
    code = GetU32(head);
    inSize = GetU32(head + 4);
    outSize = GetU32(head + 8);
    /* The model reads at most 8 input bytes; more are read and dropped. */
    kept = inSize < INPUT_BYTES ? inSize : INPUT_BYTES;
    if (!ReadAll(fd, Input, kept)) return 0;
    for (left = inSize - kept; left > 0;) {
        uint8_t sink[512];
        uint32_t n = left < sizeof sink ? left : (uint32_t)sizeof sink;
        if (!ReadAll(fd, sink, n)) return 0;
        left -= n;
    }
    /* No answer is longer than a full serial queue. */
    if (outSize > sizeof Output) outSize = sizeof Output;
    status = SimDeviceRequest(&Device, Now(), code, Input, kept, Output, outSize, &returned);
    if (status != SimOk) returned = 0;
    PutU32(answer, ErrnoOf(status));
    PutU32(answer + 4, returned);
    return WriteAll(fd, answer, sizeof answer) && WriteAll(fd, Output, returned);
}

static int ParseSentences(const char *list, uint32_t *bits) {
    static const struct {
        const char *name;
        uint32_t bit;
    } kinds[] = {{"RMC", SimSentenceRmc}, {"GGA", SimSentenceGga}, {"ZDA", SimSentenceZda},
                 {"GLL", SimSentenceGll}, {"GSV", SimSentenceGsv}};
    *bits = 0;
    while (*list) {
        size_t n = strcspn(list, ","), k;
        int found = 0;
        for (k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
            if (strlen(kinds[k].name) == n && strncmp(kinds[k].name, list, n) == 0) {
                *bits |= kinds[k].bit;
                found = 1;
            }
        }
        if (!found) return 0;
        list += n;
        if (*list == ',') ++list;
    }
    return 1;
}

static void PrintUsage(FILE *out) {
    fprintf(out,
            "usage: gavroksimd [--dir DIR] [--name NAME] [--freq HZ] [--sentences LIST]\n"
            "                  [--satellites N] [--serial-link PATH]\n");
}

static void Usage(void) { PrintUsage(stderr); }

static void PrintHelp(FILE *out) {
    PrintUsage(out);
    fprintf(out,
            "Serves a stand-in GAVROK device on the Unix-domain socket DIR/NAME\n"
            "(DIR from $%s, else %s); see gavroksimd(1).\n",
            GAVROK_DEVICE_DIR_VARIABLE, GAVROK_DEVICE_DIR_DEFAULT);
}

static const QkCliProgram kCliProgram = {"gavroksimd", NULL, NULL, PrintHelp};

/* Makes the pseudo-terminal of the receiver's line and links path to it;
 * returns the master, or -1. */
static int MakeSerialLine(const char *path) {
    const char *slave;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        (slave = ptsname(master)) == NULL) {
        perror("gavroksimd: pseudo-terminal");
        return -1;
    }
    unlink(path);
    if (symlink(slave, path) != 0) {
        perror("gavroksimd: serial link");
        return -1;
    }
    return master;
}

int main(int argc, char **argv) {
    const char *dir = getenv(GAVROK_DEVICE_DIR_VARIABLE);
    const char *name = "QkGavrok";
    const char *serialLink = NULL;
    SimConfig config;
    struct sockaddr_un addr;
    struct pollfd fds[1 + MAX_CLIENTS];
    struct sigaction sa;
    int nfds = 1, listener, master = -1, i, probe;

    if (QkCliAnswer(argc, argv, stdout, &kCliProgram)) return 0;
    SimDefaultConfig(&config);
    if (dir == NULL || dir[0] == '\0') dir = GAVROK_DEVICE_DIR_DEFAULT;
    for (i = 1; i < argc; ++i) {
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        char *end = NULL;
        if (value == NULL) {
            Usage();
            return 2;
        }
        if (strcmp(argv[i], "--dir") == 0) {
            dir = value;
        } else if (strcmp(argv[i], "--name") == 0) {
            name = value;
        } else if (strcmp(argv[i], "--freq") == 0) {
            unsigned long f = strtoul(value, &end, 10);
            if (*end || f == 0 || f > 0x7FFFFFFFul) {
                Usage();
                return 2;
            }
            config.CounterFreq = (uint32_t)f;
        } else if (strcmp(argv[i], "--satellites") == 0) {
            long n = strtol(value, &end, 10);
            if (*end || n < 0 || n > 99) {
                Usage();
                return 2;
            }
            config.Satellites = (int32_t)n;
        } else if (strcmp(argv[i], "--sentences") == 0) {
            if (!ParseSentences(value, &config.Sentences)) {
                Usage();
                return 2;
            }
        } else if (strcmp(argv[i], "--serial-link") == 0) {
            serialLink = value;
        } else {
            Usage();
            return 2;
        }
        ++i;
    }

    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (snprintf(addr.sun_path, sizeof addr.sun_path, "%s/%s", dir, name) >=
        (int)sizeof addr.sun_path) {
        fprintf(stderr, "gavroksimd: %s/%s: path too long for a socket\n", dir, name);
        return 1;
    }
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        perror("gavroksimd: device directory");
        return 1;
    }
    /* A socket that still answers belongs to a running device; one that
     * does not was left behind and goes. */
    probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0 && connect(probe, (struct sockaddr *)&addr, sizeof addr) == 0) {
        fprintf(stderr, "gavroksimd: %s is already served\n", addr.sun_path);
        return 1;
    }
    if (probe >= 0) close(probe);
    unlink(addr.sun_path);

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);

    if (serialLink && (master = MakeSerialLine(serialLink)) < 0) return 1;
    SimDeviceStart(&Device, &config, Now());
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, (struct sockaddr *)&addr, sizeof addr) != 0 ||
        chmod(addr.sun_path, 0666) != 0 || listen(listener, 16) != 0) {
        perror("gavroksimd: socket");
        if (serialLink) unlink(serialLink);
        return 1;
    }
    printf("gavroksimd: serving %s\n", addr.sun_path);
    fflush(stdout);

    fds[0].fd = listener;
    fds[0].events = POLLIN;
    while (!Stop) {
        /* The timeout bounds the wait for a signal that came just before. */
        if (poll(fds, (nfds_t)nfds, 500) < 0) {
            if (errno == EINTR) continue;
            perror("gavroksimd: poll");
            break;
        }
        for (i = 1; i < nfds; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!Serve(fds[i].fd)) {
                close(fds[i].fd);
                fds[i] = fds[--nfds];
                --i;
            }
        }
        if (fds[0].revents & POLLIN) {
            int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
            if (client >= 0 && nfds < 1 + MAX_CLIENTS) {
                fds[nfds].fd = client;
                fds[nfds].events = POLLIN;
                fds[nfds].revents = 0;
                ++nfds;
            } else if (client >= 0) {
                close(client);
            }
        }
    }
    unlink(addr.sun_path);
    if (serialLink) unlink(serialLink);
    if (master >= 0) close(master);
    return 0;
}
