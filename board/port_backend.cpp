// The real-port back end: the machine's ports (the privilege call and the
// port instructions of port_machine.h) and the board's 32 KB window mapped
// from the physical-memory file.
#include "port_backend.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kalvo_registers.h"
#include "port_machine.h"

namespace {

// The real window may lie from segment 0xA000 (below is the machine's RAM)
// up to where its 32 KB end at 0xFFFFF.
constexpr uint16_t lowest_window_segment = 0xA000;
constexpr uint32_t memory_end = 0x100000;

struct PortAccess {
    bool open;        // the window is mapped and the ports are granted
    uint16_t io_base; // the board whose four port blocks are granted
    bool ports_granted;
    uint16_t segment; // the segment of the mapped window
    void* mapping;    // the pages mapped from the memory file, or null
    size_t mapping_length;
    volatile uint8_t* window; // the window's first byte within the mapping
};

// The process's access to the board, the context of its record.
PortAccess board_access;

// The block of ports (first, first + count), wrapping at 0xFFFF as the
// driver's port arithmetic does, granted or given up.
int port_block_access(uint16_t first, bool on) {
    uint32_t count = kalvo_port_block_ports;
    uint32_t below_top = 0x10000u - first;
    if (count <= below_top) {
        return machine_port_access(first, count, on);
    }
    int error = machine_port_access(first, below_top, on);
    return error != 0 ? error : machine_port_access(0, count - below_top, on);
}

void give_up_ports(uint16_t io_base, int blocks) {
    for (int block = 0; block < blocks; ++block) {
        (void)port_block_access(static_cast<uint16_t>(io_base + block * kalvo_port_block_step),
                                false);
    }
}

void release(PortAccess& a) {
    a.open = false;
    if (a.ports_granted) {
        give_up_ports(a.io_base, kalvo_port_block_count);
        a.ports_granted = false;
    }
    if (a.mapping != nullptr) {
        munmap(a.mapping, a.mapping_length);
        a.mapping = nullptr;
        a.window = nullptr;
    }
}

// Maps the 32 KB window at segment * 16; false (with its line on standard
// error) when it is refused or cannot be mapped.
bool map_window(PortAccess& a, uint16_t segment) {
    uint32_t start = static_cast<uint32_t>(segment) * 16;
    if (segment < lowest_window_segment) {
        std::fprintf(stderr,
                     "minishow: KALVO_IO=ports: the window segment 0x%04X lies below 0xA000, in the "
                     "machine's RAM; set KALVO to the board's segment (0xA000 to 0xF800)\n",
                     segment);
        return false;
    }
    if (start + kalvo_window_bytes > memory_end) {
        std::fprintf(stderr,
                     "minishow: KALVO_IO=ports: the window at segment 0x%04X reaches past 0xFFFFF; set "
                     "KALVO to the board's segment (0xA000 to 0xF800)\n",
                     segment);
        return false;
    }
    const char* path = machine_memory_path();
    int fd = ::open(path, O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        std::fprintf(stderr, "minishow: KALVO_IO=ports: cannot open %s (%s); %s\n", path,
                     std::strerror(error),
                     error == ENOENT ? "this system gives no access to physical memory"
                                     : "run as root or with CAP_SYS_RAWIO");
        return false;
    }
    long page = sysconf(_SC_PAGESIZE);
    uint32_t page_mask = static_cast<uint32_t>(page > 0 ? page : 4096) - 1;
    uint32_t page_start = start & ~page_mask;
    size_t length = (start - page_start) + kalvo_window_bytes;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                         static_cast<off_t>(page_start));
    int map_error = errno;
    ::close(fd);
    if (mapping == MAP_FAILED) {
        std::fprintf(stderr,
                     "minishow: KALVO_IO=ports: cannot map 0x%05X to 0x%05X of %s (%s); the kernel must "
                     "allow access to the board's memory\n",
                     start, start + kalvo_window_bytes - 1, path, std::strerror(map_error));
        return false;
    }
    a.mapping = mapping;
    a.mapping_length = length;
    a.window = static_cast<volatile uint8_t*>(mapping) + (start - page_start);
    a.segment = segment;
    return true;
}

// Asks for the board's four blocks of ports; false (with its line on
// standard error) when the privilege call refuses one.
bool grant_ports(PortAccess& a, uint16_t io_base) {
    for (int block = 0; block < kalvo_port_block_count; ++block) {
        int error =
            port_block_access(static_cast<uint16_t>(io_base + block * kalvo_port_block_step), true);
        if (error != 0) {
            give_up_ports(io_base, block);
            std::fprintf(stderr,
                         "minishow: KALVO_IO=ports: no access to the board's ports at 0x%X (%s); run as "
                         "root or with CAP_SYS_RAWIO\n",
                         io_base, std::strerror(error));
            return false;
        }
    }
    a.io_base = io_base;
    a.ports_granted = true;
    return true;
}

bool open_ports(PortAccess& a, uint16_t io_base, uint16_t segment) {
    if (!machine_has_ports()) {
        std::fprintf(stderr, "minishow: KALVO_IO=ports: this build has no port access (it needs x86 Linux); "
                             "unset KALVO_IO for the emulated board\n");
        return false;
    }
    // The window first: a refused segment or a missing privilege is found
    // before any port is asked for.
    if (!map_window(a, segment)) {
        return false;
    }
    if (!grant_ports(a, io_base)) {
        release(a);
        return false;
    }
    a.open = true;
    return true;
}

// Only the board's own four blocks of ports are ever accessed.
inline bool is_board_port(const PortAccess& a, uint16_t port) {
    return a.open && (static_cast<uint16_t>(port - a.io_base) & ~kalvo_port_decode) == 0;
}

inline bool in_window(const PortAccess& a, uint16_t segment, uint16_t address) {
    return a.open && segment == a.segment && address < kalvo_window_bytes;
}

// The functions of the record, on the PortAccess its context points to.
PortAccess& access_of(void* context) { return *static_cast<PortAccess*>(context); }

bool ports_open(void* context, uint16_t io_base, uint16_t segment) {
    PortAccess& a = access_of(context);
    release(a);
    return open_ports(a, io_base, segment);
}

void ports_close(void* context) { release(access_of(context)); }

uint8_t ports_in_byte(void* context, uint16_t port) {
    return is_board_port(access_of(context), port) ? machine_in_byte(port) : 0xFF;
}

uint16_t ports_in_word(void* context, uint16_t port) {
    return is_board_port(access_of(context), port) ? machine_in_word(port) : 0xFFFF;
}

void ports_out_byte(void* context, uint16_t port, uint8_t value) {
    if (is_board_port(access_of(context), port)) {
        machine_out_byte(port, value);
    }
}

void ports_out_word(void* context, uint16_t port, uint16_t value) {
    if (is_board_port(access_of(context), port)) {
        machine_out_word(port, value);
    }
}

void ports_window_write(void* context, uint16_t segment, uint16_t offset, const uint8_t* source,
                        size_t count) {
    PortAccess& a = access_of(context);
    for (size_t i = 0; i < count; ++i) {
        uint16_t address = static_cast<uint16_t>(offset + i);
        if (in_window(a, segment, address)) {
            a.window[address] = source[i];
        }
    }
}

void ports_window_read(void* context, uint16_t segment, uint16_t offset, uint8_t* destination,
                       size_t count) {
    PortAccess& a = access_of(context);
    for (size_t i = 0; i < count; ++i) {
        uint16_t address = static_cast<uint16_t>(offset + i);
        destination[i] = in_window(a, segment, address) ? a.window[address] : 0xFF;
    }
}

const KalvoIo port_io_record = {&board_access,  ports_open,         ports_close,
                                ports_in_byte,  ports_in_word,      ports_out_byte,
                                ports_out_word, ports_window_write, ports_window_read};

} // namespace

const KalvoIo* port_backend() { return &port_io_record; }

std::string port_backend_reach_text() {
    return board_access.open ? "the machine's own ports and memory were tried (KALVO_IO=ports)"
                             : "";
}
