// Writing and reading frame commands through the one table of argument sizes.
#include <cstdint>
#include <vector>

#include "layout/layout.h"

// Writes and reads frame commands by the sizes in command_argument_sizes, so that both sides agree
// on a code's length. write_buffered_command builds the whole command in a local array and hands
// it over in one call. The two read_command_arguments take up after the escape and code are
// consumed, one fetching bytes from an engine buffer and one from a vector at a moving index, and
// both build the value most significant byte first.
int write_buffered_command(int buffer, int code, std::int32_t value, int lead) {
    if (code < 0 || code > 31) {
        return status_broken;
    }
    // The whole command in one write: a buffer takes all of its bytes or none.
    const CommandArguments& args = command_argument_sizes[code];
    // Seven bytes fit the longest command: escape, code, one lead byte and four value bytes.
    unsigned char bytes[7] = {static_cast<unsigned char>(command_escape),
                              static_cast<unsigned char>(code)};
    std::int32_t count = 2;
    if (args.lead != 0) {
        bytes[count++] = static_cast<unsigned char>(lead & 0xFF);
    }
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = args.value_bytes - 1; i >= 0; --i) {
        bytes[count++] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
    }
    return vantrel_bufput_bytes(buffer, bytes, count) == 0 ? status_ok : status_write_failed;
}

namespace {

// next gives the following byte, or -1 at the end.
template <typename Next> int read_arguments(Next&& next, int code, CommandValue& out) {
    out = CommandValue{};
    if (code < 0 || code > 31) {
        return status_broken;
    }
    const CommandArguments& args = command_argument_sizes[code];
    if (args.lead != 0) {
        const int byte = next();
        if (byte == -1) {
            return status_broken;
        }
        out.lead = byte;
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < args.value_bytes; ++i) {
        const int byte = next();
        if (byte == -1) {
            return status_broken; // a half-written argument is never taken as a value
        }
        bits = (bits << 8) | static_cast<std::uint32_t>(byte);
    }
    if (args.value_signed && args.value_bytes > 0 && args.value_bytes < 4) {
        const std::uint32_t sign = 1u << (8 * args.value_bytes - 1);
        // For two bytes FF FE: FFFE xor 8000 is 7FFE, and less 8000 it wraps to FFFFFFFE, which is
        // -2. Four-byte values need only the cast.
        bits = (bits ^ sign) - sign;
    }
    out.value = static_cast<std::int32_t>(bits);
    return status_ok;
}

} // namespace

int read_command_arguments(int buffer, int code, CommandValue& out) {
    return read_arguments([buffer] { return vantrel_bufget(buffer); }, code, out);
}

int read_command_arguments(const std::vector<unsigned char>& bytes, std::size_t& at, int code,
                           CommandValue& out) {
    // at is compared with the size first, as the subtraction would wrap if it were past the end.
    // Short input goes through the checked reader, which reports status_broken; the code after
    // this branch can then read without tests.
    if (code < 0 || code > 31 || at > bytes.size() ||
        bytes.size() - at < static_cast<std::size_t>(command_argument_size(code))) {
        return read_arguments([&] { return at < bytes.size() ? int{bytes[at++]} : -1; }, code, out);
    }
    // All of the arguments are there: read at once.
    const CommandArguments& args = command_argument_sizes[code];
    const unsigned char* p = bytes.data() + at;
    out.lead = args.lead != 0 ? *p++ : 0;
    std::uint32_t bits = 0;
    for (int i = 0; i < args.value_bytes; ++i) {
        bits = (bits << 8) | *p++;
    }
    if (args.value_signed && args.value_bytes > 0 && args.value_bytes < 4) {
        const std::uint32_t sign = 1u << (8 * args.value_bytes - 1);
        bits = (bits ^ sign) - sign;
    }
    out.value = static_cast<std::int32_t>(bits);
    at = static_cast<std::size_t>(p - bytes.data());
    return status_ok;
}
