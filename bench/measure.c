/*
 * Runs a command and writes its wall time and peak resident memory to a
 * file: "MICROSECONDS KIB STATUS". The kernel keeps the peak of the process
 * a command was started from as the command's own peak; this program is
 * small, so what it reports is the command's, not the benchmark program's.
 *
 *   settlement-bench-measure FIGURES-FILE COMMAND [ARGUMENT ...]
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s FIGURES-FILE COMMAND [ARGUMENT ...]\n", argv[0]);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid)
        return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    FILE *figures = fopen(argv[1], "w");
    if (!figures)
        return 1;
    const double us = (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
    fprintf(figures, "%.0f %ld %d\n", us, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    fclose(figures);
    return 0;
}
