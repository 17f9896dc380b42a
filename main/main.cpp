// Process entry of diduzad. One process runs one Python program read from
// standard input. The evaluation loop does not exist yet, so the entry reads
// the program and refuses plainly with status 70 ("no runnable program"):
// it never pretends to have run anything.
#include <cstdio>
#include <unistd.h>

int main() {
    // Drain standard input so a writer on a pipe does not see EPIPE.
    char buf[65536];
    while (read(0, buf, sizeof buf) > 0) {
    }
    std::fputs("diduzad: cannot run programs yet (the evaluation loop is not built)\n", stderr);
    return 70;
}
