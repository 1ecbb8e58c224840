/* Allocates and touches the number of MiB given as its argument; prints
 * "allocated" (exit 0) or "failed" (exit 3). Built without sanitizers: they
 * reserve more address space than a job's memory limit allows. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    size_t bytes = (size_t)strtoull(argv[1], NULL, 10) * 1024u * 1024u;
    char* p = malloc(bytes);
    if (!p) {
        puts("failed");
        return 3;
    }
    memset(p, 1, bytes);
    printf("allocated %d\n", p[bytes - 1]);
    free(p);
    return 0;
}
