/*
 * Finds the program's TCP sockets by walking its own descriptor list under /proc and sets
 * TCP_NODELAY on each one that lacks it. On systems other than Linux the function does nothing.
 */
#include "LowDelay.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace efatura::net {

void turnOffNagle()
{
#ifdef Q_OS_LINUX
    // The sockets are Qt's, opened in its network thread: they are found among the open descriptors.
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    const int own = dirfd(fds);
    while (const dirent *entry = readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips ".", "..", any name that is not a whole number, and the descriptor that opendir
        // holds for the listing itself.
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        struct stat st {};
        if (fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        int value = 0;
        socklen_t size = sizeof value;
        if (getsockopt(int(fd), SOL_SOCKET, SO_DOMAIN, &value, &size) != 0 ||
            (value != AF_INET && value != AF_INET6))
            continue;
        // getsockopt may shrink size to what it wrote, so size is reset before each call.
        size = sizeof value;
        if (getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &value, &size) != 0 || value != SOCK_STREAM)
            continue;
        size = sizeof value;
        // A socket that already has the option, or whose option cannot be read, is left as it is;
        // a failing setsockopt below is ignored too.
        if (getsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0 || value != 0)
            continue;
        const int on = 1;
        (void)setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    closedir(fds);
#endif
}

} // namespace efatura::net
