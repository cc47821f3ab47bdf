// Reaches a process only through LD_PRELOAD: leaves an empty file named after the process id in
// the folder that PELTO_MARKER_DIR names, so a test can tell which processes the loader gave it to.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_marker(void) {
    const char* dir = getenv("PELTO_MARKER_DIR");
    if (dir == NULL) return;
    char path[4096];
    const int length = snprintf(path, sizeof path, "%s/%ld", dir, (long)getpid());
    if (length < 0 || (size_t)length >= sizeof path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}
