/*
 * The floor of `run SCENARIO --repeat N` through the module host: per run one
 * process started (posix_spawn of this program as the peer) and the run's
 * calls as round trips of the same sizes over a socketpair, the peer
 * answering each request as it arrives. Prints the calls per second over all
 * runs and the median round trip in microseconds.
 *
 *   settlement-floor-repeat RUNS CALLS-PER-RUN REQUEST-BYTES ANSWER-BYTES
 */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static int move_all(int fd, char *bytes, size_t size, int sending)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = sending ? send(fd, bytes + done, size - done, MSG_NOSIGNAL) : recv(fd, bytes + done, size - done, 0);
        if (n <= 0)
            return 0;
        done += (size_t)n;
    }
    return 1;
}

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--peer") == 0) {
        const size_t request = strtoul(argv[2], NULL, 10), answer = strtoul(argv[3], NULL, 10);
        char *in = malloc(request), *out = calloc(1, answer);
        while (move_all(3, in, request, 0) && move_all(3, out, answer, 1)) {
        }
        return 0;
    }
    if (argc != 5) {
        fprintf(stderr, "usage: %s RUNS CALLS-PER-RUN REQUEST-BYTES ANSWER-BYTES\n", argv[0]);
        return 2;
    }
    const long runs = strtol(argv[1], NULL, 10), calls = strtol(argv[2], NULL, 10);
    const size_t request = strtoul(argv[3], NULL, 10), answer = strtoul(argv[4], NULL, 10);
    char *out = calloc(1, request), *in = malloc(answer);
    double *trips = malloc(sizeof(double) * (size_t)(runs * calls));
    long made = 0;
    const double start = now_us();
    for (long run = 0; run < runs; ++run) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        char *peer[] = {argv[0], "--peer", argv[3], argv[4], NULL};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/proc/self/exe", &actions, NULL, peer, environ) != 0)
            return 1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        for (long call = 0; call < calls; ++call) {
            const double before = now_us();
            if (!move_all(ends[0], out, request, 1) || !move_all(ends[0], in, answer, 0))
                return 1;
            trips[made++] = now_us() - before;
        }
        close(ends[0]);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    const double seconds = (now_us() - start) / 1e6;
    qsort(trips, (size_t)made, sizeof(double), by_value);
    printf("%.1f %.2f\n", (double)made / seconds, trips[made / 2]);
    return 0;
}
