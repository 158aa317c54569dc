// Port and memory-window access, with the back end KALVO_IO chooses: the
// emulated board, or the machine's ports (ioperm and the port instructions)
// and the board's 32 KB window mapped from /dev/mem.
#include "port_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu_host.h"
#include "kalvo_registers.h"
#include "port_machine.h"

namespace {

enum class Backend {
    emulated, // the emulated board in the process
    ports,    // the machine's ports and memory
    none,     // access could not be had: reads all ones, writes go nowhere
};

// The real window may lie from segment 0xA000 (below is the machine's RAM)
// up to where its 32 KB end at 0xFFFFF.
constexpr uint16_t lowest_window_segment = 0xA000;
constexpr uint32_t memory_end = 0x100000;

struct PortAccess {
    Backend backend;            // emulated until port_io_open chooses
    uint16_t io_base;           // the board whose four port blocks are granted
    bool ports_granted;
    uint16_t segment;           // the segment of the mapped window
    void* mapping;              // the pages mapped from the memory file, or null
    size_t mapping_length;
    volatile uint8_t* window;   // the window's first byte within the mapping
};

// The process's access to the board.
PortAccess board_access;

// The block of ports (first, first + count), wrapping at 0xFFFF as the
// driver's port arithmetic does, granted or given up.
int port_block_access(uint16_t first, bool on)
{
    uint32_t count = kalvo_port_block_ports;
    uint32_t below_top = 0x10000u - first;
    if (count <= below_top) {
        return machine_port_access(first, count, on);
    }
    int error = machine_port_access(first, below_top, on);
    return error != 0 ? error : machine_port_access(0, count - below_top, on);
}

void give_up_ports(uint16_t io_base, int blocks)
{
    for (int block = 0; block < blocks; ++block) {
        (void)port_block_access(static_cast<uint16_t>(io_base + block * kalvo_port_block_step),
                                false);
    }
}

void release(PortAccess& a)
{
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
bool map_window(PortAccess& a, uint16_t segment)
{
    uint32_t start = static_cast<uint32_t>(segment) * 16;
    if (segment < lowest_window_segment) {
        std::fprintf(stderr,
                     "KALVO_IO=ports: the window segment 0x%04X lies below 0xA000, in the "
                     "machine's RAM; set KALVO to the board's segment (0xA000 to 0xF800)\n",
                     segment);
        return false;
    }
    if (start + kalvo_window_bytes > memory_end) {
        std::fprintf(stderr,
                     "KALVO_IO=ports: the window at segment 0x%04X reaches past 0xFFFFF; set "
                     "KALVO to the board's segment (0xA000 to 0xF800)\n",
                     segment);
        return false;
    }
    const char* path = machine_memory_path();
    int fd = ::open(path, O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        std::fprintf(stderr, "KALVO_IO=ports: cannot open %s (%s); %s\n", path,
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
                     "KALVO_IO=ports: cannot map 0x%05X to 0x%05X of %s (%s); the kernel must "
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
bool grant_ports(PortAccess& a, uint16_t io_base)
{
    for (int block = 0; block < kalvo_port_block_count; ++block) {
        int error = port_block_access(
            static_cast<uint16_t>(io_base + block * kalvo_port_block_step), true);
        if (error != 0) {
            give_up_ports(io_base, block);
            std::fprintf(stderr,
                         "KALVO_IO=ports: no access to the board's ports at 0x%X (%s); run as "
                         "root or with CAP_SYS_RAWIO\n",
                         io_base, std::strerror(error));
            return false;
        }
    }
    a.io_base = io_base;
    a.ports_granted = true;
    return true;
}

Backend open_ports(PortAccess& a, uint16_t io_base, uint16_t segment)
{
    if (!machine_has_ports()) {
        std::fprintf(stderr,
                     "KALVO_IO=ports: this build has no port access (it needs x86 Linux); "
                     "unset KALVO_IO for the emulated board\n");
        return Backend::none;
    }
    // The window first: a refused segment or a missing privilege is found
    // before any port is asked for.
    if (!map_window(a, segment)) {
        return Backend::none;
    }
    if (!grant_ports(a, io_base)) {
        release(a);
        return Backend::none;
    }
    return Backend::ports;
}

// Only the board's own four blocks of ports are ever accessed.
inline bool is_board_port(const PortAccess& a, uint16_t port)
{
    return (static_cast<uint16_t>(port - a.io_base) & ~kalvo_port_decode) == 0;
}

inline bool in_window(const PortAccess& a, uint16_t segment, uint16_t address)
{
    return segment == a.segment && address < kalvo_window_bytes;
}

} // namespace

void port_io_open(uint16_t io_base, uint16_t segment)
{
    release(board_access);
    const char* choice = std::getenv("KALVO_IO");
    if (choice == nullptr || *choice == '\0' || std::strcmp(choice, "emulated") == 0) {
        board_access.backend = Backend::emulated;
    } else if (std::strcmp(choice, "ports") == 0) {
        board_access.backend = open_ports(board_access, io_base, segment);
    } else {
        std::fprintf(stderr,
                     "KALVO_IO: unknown back end \"%s\"; use \"emulated\" or \"ports\" (no board "
                     "is reached)\n",
                     choice);
        board_access.backend = Backend::none;
    }
}

std::string port_io_reach_text(uint16_t io_base, uint16_t segment)
{
    char text[256];
    switch (board_access.backend) {
    case Backend::emulated: {
        const EmuDevice& board = emu_device();
        if (!emu_host().configured || board.model == emu_model_none) {
            return "no board is emulated (KALVO_SIM)";
        }
        if (board.io_base == io_base && board.segment == segment) {
            return "the emulated board is there but did not answer";
        }
        // Only the variables whose value differs are named.
        char port[32] = "";
        char window[32] = "";
        if (board.io_base != io_base) {
            std::snprintf(port, sizeof port, "KALVO_SIM_PORT=%X", io_base);
        }
        if (board.segment != segment) {
            std::snprintf(window, sizeof window, "KALVO_SIM_SEGMENT=%04X", segment);
        }
        const char* both = *port != '\0' && *window != '\0' ? " and " : "";
        std::snprintf(text, sizeof text,
                      "the emulated board is at port 0x%X, window segment 0x%04X: set %s%s%s to "
                      "move it there",
                      board.io_base, board.segment, port, both, window);
        return text;
    }
    case Backend::ports:
        return "the machine's own ports and memory were tried (KALVO_IO=ports)";
    default:
        return "";
    }
}

uint8_t port_in_byte(uint16_t port)
{
    switch (board_access.backend) {
    case Backend::emulated:
        return emu_in_byte(port);
    case Backend::ports:
        return is_board_port(board_access, port) ? machine_in_byte(port) : 0xFF;
    default:
        return 0xFF;
    }
}

uint16_t port_in_word(uint16_t port)
{
    switch (board_access.backend) {
    case Backend::emulated:
        return emu_in_word(port);
    case Backend::ports:
        return is_board_port(board_access, port) ? machine_in_word(port) : 0xFFFF;
    default:
        return 0xFFFF;
    }
}

void port_out_byte(uint16_t port, uint8_t value)
{
    switch (board_access.backend) {
    case Backend::emulated:
        emu_out_byte(port, value);
        break;
    case Backend::ports:
        if (is_board_port(board_access, port)) {
            machine_out_byte(port, value);
        }
        break;
    default:
        break;
    }
}

void port_out_word(uint16_t port, uint16_t value)
{
    switch (board_access.backend) {
    case Backend::emulated:
        emu_out_word(port, value);
        break;
    case Backend::ports:
        if (is_board_port(board_access, port)) {
            machine_out_word(port, value);
        }
        break;
    default:
        break;
    }
}

void window_write(uint16_t segment, uint16_t offset, const uint8_t* source, size_t count)
{
    switch (board_access.backend) {
    case Backend::emulated:
        emu_window_write(segment, offset, source, count);
        break;
    case Backend::ports:
        for (size_t i = 0; i < count; ++i) {
            uint16_t address = static_cast<uint16_t>(offset + i);
            if (in_window(board_access, segment, address)) {
                board_access.window[address] = source[i];
            }
        }
        break;
    default:
        break;
    }
}

void window_read(uint16_t segment, uint16_t offset, uint8_t* destination, size_t count)
{
    switch (board_access.backend) {
    case Backend::emulated:
        emu_window_read(segment, offset, destination, count);
        break;
    case Backend::ports:
        for (size_t i = 0; i < count; ++i) {
            uint16_t address = static_cast<uint16_t>(offset + i);
            destination[i] =
                in_window(board_access, segment, address) ? board_access.window[address] : 0xFF;
        }
        break;
    default:
        std::memset(destination, 0xFF, count);
        break;
    }
}
