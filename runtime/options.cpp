// The option parser: fills the OptionRecord from the option strings of the argument
// vector and from options files (option C).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "shell/shell.h"

namespace {

// Turns option strings into flag bits and stored texts. parse_arguments feeds each string to
// parse_option, which strips leading spaces and a prefix, then picks the case by the first letter.
// Flag bits travel back as return values and are OR-ed together, while names, kept texts and the
// continuation state go straight into the shared OptionRecord, so the order of the strings
// matters. A C option reads a file whose lines pass through the same parser, with depth limiting
// the nesting.
constexpr std::size_t kVTextLimit = 29;
// Options files may name each other; a file naming itself must not recurse for ever.
constexpr int kMaxOptionsFileDepth = 8;
// Largest count handed to one file_read.
constexpr std::int32_t kReadChunk = 65535;

// There is no bounds check: index 1 may be read only once index 0 has matched a letter, so the
// terminator is the furthest byte reached.
unsigned char upper_at(const char* text, std::size_t index) {
    return to_upper_ascii(static_cast<unsigned char>(text[index]));
}

unsigned read_options_file_at(const char* name, int depth);

// The letter and what follows it, after the prefix and the continuation are dealt with.
unsigned parse_option_letter(const char* text, int depth) {
    OptionRecord& options = option_record();
    // For an empty text this points past the terminator, but the default case then returns without
    // reading it.
    const char* rest = text + 1;
    switch (to_upper_ascii(static_cast<unsigned char>(text[0]))) {
    case 'A':
        return 0x4000;
    case 'B':
        if (upper_at(rest, 0) == 'T' || upper_at(rest, 0) == 'P') {
            return 0;
        }
        return 0x1;
    case 'C':
        if (upper_at(rest, 0) == 'P') {
            return 0; // code-page form
        }
        if (upper_at(rest, 0) == 'D' && upper_at(rest, 1) == 'C') {
            return 0;
        }
        // Without the equals sign, a file name beginning with P is taken for the code-page form
        // above: /Cparams.txt returns 0, while /C=params.txt is read.
        if (*rest == '=') {
            ++rest;
        }
        return read_options_file_at(rest, depth + 1);
    case 'D':
        if (upper_at(rest, 0) == 'T') {
            options.delete_intermediate = 0;
        }
        return 0;
    case 'I':
        if (upper_at(rest, 0) == 'F') {
            return 0x2000;
        }
        if (upper_at(rest, 0) == 'N') {
            // rest[1] is tested first so that rest[2] is not read past the terminator: INx= gives
            // 0x400, IN= gives 0.
            return (rest[1] != '\0' && rest[2] == '=') ? 0x400 : 0;
        }
        return 0x2;
    case 'N':
        return upper_at(rest, 0) == 'R' ? 0x200 : 0x80;
    case 'O':
        if (upper_at(rest, 0) == 'U') {
            return (rest[1] != '\0' && rest[2] != '\0' && rest[3] == '=') ? 0x400 : 0;
        }
        return 0;
    case 'P':
        if (rest[0] == '\0') {
            return 0x40;
        }
        if (upper_at(rest, 0) == 'C') {
            // Includes the 0x8 that PE gives alone, plus 0x20.
            return 0x28;
        }
        if (upper_at(rest, 0) == 'E') {
            return 0x8;
        }
        return 0;
    case 'R':
        if (upper_at(rest, 0) == 'L' && rest[1] == '=') {
            return 0;
        }
        if (upper_at(rest, 0) == 'F') {
            return 0;
        }
        if (upper_at(rest, 0) == 'U' && upper_at(rest, 1) == 'L') {
            return 0;
        }
        return 0x100;
    case 'S':
        if (upper_at(rest, 0) == 'E' && upper_at(rest, 1) == 'T') {
            return 0;
        }
        // A shorter text leaves the earlier one in place and starts no continuation.
        if (std::strlen(rest) >= 2) {
            options.s_text = rest;
            options.continuation = 2;
        }
        return 0;
    case 'T':
        if (rest[0] == '=') {
            options.intermediate_name = rest + 1;
            return 0;
        }
        if (upper_at(rest, 0) == 'W') {
            return 0x1000;
        }
        return 0;
    case 'V':
        options.v_text.assign(rest, std::min(std::strlen(rest), kVTextLimit));
        return 0;
    case 'X':
        if (std::strlen(rest) >= 3) {
            options.x_text = rest;
            options.continuation = 1;
        }
        return 0;
    default:
        // E, F, G, L, MZ, PID, Q, W and every other character have no effect.
        return 0;
    }
}

unsigned parse_option_at(const char* text, int depth) {
    while (*text == ' ') {
        ++text;
    }
    bool prefixed = false;
    if (*text == '/' || *text == '-') {
        ++text;
        prefixed = true;
    }
    OptionRecord& options = option_record();
    // An unprefixed string right after a kept S or X text belongs to that text: /Sab followed by
    // cd keeps "ab cd". At other times the prefix is optional and the string is parsed as an
    // option.
    if (!prefixed && (options.continuation == 1 || options.continuation == 2)) {
        std::string& kept = options.continuation == 2 ? options.s_text : options.x_text;
        kept += ' ';
        kept += text;
        return 0;
    }
    options.continuation = 0;
    return parse_option_letter(text, depth);
}

// Frees a tracked block when the scope ends.
struct TrackedText {
    char* bytes;
    ~TrackedText() { mem_free(bytes); }
};

unsigned read_options_file_at(const char* name, int depth) {
    // A file named by an argument has depth 1, so eight nested files are read and a ninth adds no
    // bits.
    if (depth > kMaxOptionsFileDepth) {
        return 0;
    }
    const std::uint32_t size = file_size(name);
    if (size > static_cast<std::uint32_t>(INT32_MAX - 16)) {
        return 0;
    }
    // The spare bytes hold the CR, LF and NUL added below even when no 0x1A cuts the text short.
    TrackedText text{static_cast<char*>(mem_alloc(std::size_t{size} + 10))};
    if (text.bytes == nullptr) {
        return 0;
    }
    const int handle = file_open(name, 1, 1);
    if (handle == -1) {
        return 0;
    }
    std::uint32_t got = 0;
    while (got < size) {
        const std::int32_t want =
            static_cast<std::int32_t>(std::min<std::uint32_t>(size - got, kReadChunk));
        const int n = file_read(handle, text.bytes + got, want);
        if (n <= 0 || n > want) {
            break;
        }
        got += static_cast<std::uint32_t>(n);
    }
    // Closed before the lines are parsed, so nested files do not hold their handles open together.
    file_close(handle);
    // A file read only in part gives no options at all, rather than its first few.
    if (got != size) {
        return 0;
    }
    std::uint32_t end = 0;
    while (end < size && text.bytes[end] != 0x1A) {
        ++end;
    }
    text.bytes[end] = '\r';
    text.bytes[end + 1] = '\n';
    text.bytes[end + 2] = '\0';

    const char* position = text.bytes;
    while (*position == ' ') {
        ++position;
    }
    // The text ends at its first NUL: a NUL inside the file ends the options there.
    const char* text_end = position + std::strlen(position);
    unsigned bits = 0;
    std::string line;
    while (position < text_end) {
        // Since position is before the NUL, each call moves it by at least one character and the
        // loop ends.
        position = next_line(position, line);
        bits |= parse_option_at(line.c_str(), depth);
    }
    return bits;
}

} // namespace

const char* next_line(const char* text, std::string& line) {
    const char* end = text;
    while (*end != '\0' && *end != '\r' && *end != '\n') {
        ++end;
    }
    line.assign(text, end);
    // Takes the whole run of breaks, so CR LF counts once and blank lines between options vanish.
    while (*end == '\r' || *end == '\n') {
        ++end;
    }
    return end;
}

unsigned parse_option(const char* text) {
    return parse_option_at(text, 0);
}

unsigned read_options_file(const char* name) {
    return read_options_file_at(name, 1);
}

int parse_arguments(int count, char** options) {
    OptionRecord& record = option_record();
    // The caller must pass a pointer past the vector's first element, because the output name is
    // read from the slot before it.
    const char* output = options[-1];
    record.output_name = output;
    record.flags = 1;
    // An output name such as /C=opts.txt is also read as an options file, yet stays the output
    // name.
    if (output != nullptr && (output[0] == '/' || output[0] == '-') &&
        to_upper_ascii(static_cast<unsigned char>(output[1])) == 'C' && output[2] == '=') {
        record.flags |= parse_option(output);
    }
    for (int i = 0; i < count; ++i) {
        if (options[i] != nullptr) {
            record.flags |= parse_option(options[i]);
        }
    }
    return 0;
}
