/*
 * The floor of `run all` with the built-in simulator, as a whole process: a
 * C program without Qt that makes the same calls and writes the same log.
 * It is given the log that the console wrote for the same runs; each call
 * block in it is one call: the request is formed from the block's input, the
 * answer (the block's output) handed over in a buffer of its own as a
 * component hands it, its call state read, and the block written to
 * standard output, as the console does. What is left is what any process
 * producing this log must pay: starting, reading the answers, writing.
 *
 *   settlement-floor-runall LOG-FILE
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char *read_all(const char *path, size_t *size)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return NULL;
    size_t capacity = 1 << 16, used = 0;
    char *bytes = malloc(capacity);
    for (size_t n; (n = fread(bytes + used, 1, capacity - used, file)) > 0;) {
        used += n;
        if (used == capacity)
            bytes = realloc(bytes, capacity *= 2);
    }
    fclose(file);
    *size = used;
    return bytes;
}

/* The component: answers a call with its output, in memory of its own. */
static char *answer(const char *request, const char *output, size_t length)
{
    (void)request;
    char *text = malloc(length + 1);
    memcpy(text, output, length);
    text[length] = '\0';
    return text;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s LOG-FILE\n", argv[0]);
        return 2;
    }
    size_t size = 0;
    char *log = read_all(argv[1], &size);
    if (!log)
        return 1;
    static char out[1 << 16];
    setvbuf(stdout, out, _IOFBF, sizeof out);
    const char *input = "", *end = log + size;
    int calls = 0, failed = 0;
    for (const char *line = log; line < end;) {
        const char *next = memchr(line, '\n', (size_t)(end - line));
        next = next ? next + 1 : end;
        if (strncmp(line, "输入参数：", strlen("输入参数：")) == 0)
            input = line;
        if (strncmp(line, "输出数据：", strlen("输出数据：")) == 0) {
            /* The output runs to the state line. */
            const char *state = strstr(next, "调用返回状态：");
            if (!state)
                state = end;
            char request[4096];
            snprintf(request, sizeof request, "%.*s", (int)(strchr(input, '\r') ? strchr(input, '\r') - input : 0), input);
            char *output = answer(request, next, (size_t)(state - next));
            ++calls;
            if (!strstr(output, "success=\"true\""))
                ++failed;
            fwrite(line, 1, (size_t)(next - line), stdout);
            fputs(output, stdout);
            free(output);
            line = state;
            continue;
        }
        fwrite(line, 1, (size_t)(next - line), stdout);
        line = next;
    }
    fprintf(stderr, "%d calls, %d failed states\n", calls, failed);
    free(log);
    return 0;
}
