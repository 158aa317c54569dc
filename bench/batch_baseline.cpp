// The batch benchmark's baseline: a plain C loop over the .kvf files of
// the folders named, one level deep, that stats and opens each file, reads
// its header, footer and extension area, and writes one line about it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Each folder argument is walked in readdir order, one file at a time. The footer is read before
// the extension area because its first four bytes say where that area starts; the two helpers
// build such little-endian numbers from bytes. A folder or file that cannot be opened or read in
// full ends the run with status 1.
static unsigned word_at(const unsigned char* p) { return p[0] | p[1] << 8; }
static unsigned long long_at(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned long>(p[3]) << 24;
}

int main(int argc, char** argv) {
    char path[4096];
    unsigned char header[18], footer[26], extension[495];
    for (int i = 1; i < argc; ++i) {
        DIR* dir = opendir(argv[i]);
        if (dir == nullptr) return 1;
        while (dirent* entry = readdir(dir)) {
            const size_t length = std::strlen(entry->d_name);
            // The length test comes first so that a name shorter than four characters never yields
            // a pointer before its start.
            if (length < 4 || std::strcmp(entry->d_name + length - 4, ".kvf") != 0) continue;
            std::snprintf(path, sizeof path, "%s/%s", argv[i], entry->d_name);
            struct stat status;
            if (stat(path, &status) != 0) return 1;
            const int fd = open(path, O_RDONLY);
            if (fd < 0) return 1;
            unsigned long extension_offset = 0;
            // Short reads count as failures. A file under 26 bytes gives a negative seek target,
            // which lseek refuses.
            bool ok = read(fd, header, sizeof header) == sizeof header &&
                      lseek(fd, status.st_size - 26, SEEK_SET) >= 0 &&
                      read(fd, footer, sizeof footer) == sizeof footer;
            if (ok) {
                extension_offset = long_at(footer);
                ok = lseek(fd, static_cast<off_t>(extension_offset), SEEK_SET) >= 0 &&
                     read(fd, extension, sizeof extension) == sizeof extension;
            }
            close(fd);
            if (!ok) return 1;
            // The precision stops the name at 40 characters even without a terminating null.
            std::printf("{\"path\":\"%s\",\"size\":%lld,\"width\":%u,\"height\":%u,"
                        "\"extension_size\":%u,\"author_name\":\"%.40s\"}\n",
                        path, static_cast<long long>(status.st_size), word_at(header + 12),
                        word_at(header + 14), word_at(extension), extension + 2);
        }
        closedir(dir);
    }
    return 0;
}
