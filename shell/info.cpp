// The information query and the format table, answered from the library's string
// resources. Nothing here allocates: the query runs outside any conversion, possibly while
// one runs on another host thread.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

constexpr std::size_t kResourceTextLimit = 79; // a string resource is read into 80 bytes
// Default format strings sit in pairs from here: 20 and 21 are the name and value of format 0, 22
// and 23 those of format 1.
constexpr int kFirstFormatResource = 20;
constexpr int kExtensionResource = 60;
// Each language variant owns a stride of 20 ids: its display name is at 80 + 20 * variant and its
// format names follow from the next id, so variant 2 uses 120 and 121 onwards.
constexpr int kVariantResource = 80;
constexpr int kFlagsResource = 98;
constexpr int kDisplayNameResource = 99;

// The resource table the query answers from.
struct Resources {
    const StringResource* table;
    std::size_t count;

    bool find(int id, std::string_view& text) const {
        return load_string_resource(table, count, id, text);
    }
};

// A resource id from a host value, or -1 when it cannot name one.
int resource_id(int base, std::intptr_t index) {
    // The upper bound also keeps the narrowing and the addition below within int.
    if (index < 0 || index > 100000) {
        return -1;
    }
    return base + static_cast<int>(index);
}

// Copies at most limit - 1 characters and a NUL: the number of characters copied.
std::intptr_t copy_text(std::string_view text, void* buffer, std::size_t limit) {
    // Without this test, limit - 1 would wrap round to a huge length.
    if (limit == 0) {
        return 0;
    }
    std::size_t length = text.size() < limit - 1 ? text.size() : limit - 1;
    auto* out = static_cast<char*>(buffer);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<std::intptr_t>(length);
}

// A resource into the caller's buffer; the buffer is left alone when the resource is
// missing.
std::intptr_t copy_resource(const Resources& resources, int id, void* buffer, std::size_t limit) {
    // A null buffer answers -1 and a missing resource 0. An empty resource answers 0 as well, but
    // then a NUL has been written.
    if (!buffer) {
        return -1;
    }
    std::string_view text;
    if (id < 0 || !resources.find(id, text)) {
        return 0;
    }
    return copy_text(text, buffer, limit);
}

// Writes byte by byte, so the order doesn't depend on the processor and the address needs no
// alignment.
void put_u32_le(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

// Must agree with the layout fill_format_block writes, since the caller sizes its block from this.
// One format named "AB" with value "C" takes 4 + 8 + 3 + 2 = 17 bytes.
std::size_t block_size(const FormatTable& table) {
    std::size_t size = static_cast<std::size_t>(table.count) * 8 + 4;
    for (int i = 0; i < table.count; ++i) {
        size += table.formats[i].name.size() + 1 + table.formats[i].value.size() + 1;
    }
    return size;
}

// The type-5 block: count, the offsets of each name and value, then the strings.
std::intptr_t fill_format_block(const FormatTable& table, std::intptr_t handle) {
    // The query's value argument carries the block's address here. The block must hold at least
    // the size a type 2 query with a nonzero value gives, asked under the same language variant,
    // because other names have other lengths.
    auto* block = reinterpret_cast<unsigned char*>(handle);
    if (!block) {
        return 0;
    }
    put_u32_le(block, static_cast<std::uint32_t>(table.count));
    std::size_t offset = static_cast<std::size_t>(table.count) * 8 + 4;
    for (int i = 0; i < table.count; ++i) {
        for (int part = 0; part < 2; ++part) {
            std::string_view text = part == 0 ? table.formats[i].name : table.formats[i].value;
            // Offsets count from the start of the block. With two formats the first name lies at 2
            // * 8 + 4 = 20, and that 20 is stored at byte 4; the offset of the first value is
            // stored at byte 8.
            put_u32_le(block + 4 + 8 * i + 4 * part, static_cast<std::uint32_t>(offset));
            std::memcpy(block + offset, text.data(), text.size());
            block[offset + text.size()] = '\0';
            offset += text.size() + 1;
        }
    }
    return table.count;
}

std::intptr_t display_name(const Resources& resources, void* buffer) {
    if (!buffer) {
        return -1;
    }
    int variant = ds().shell.language_variant;
    std::string_view text;
    // Variant 1 looks for id 100. Without a variant, or when its resource is missing, the default
    // name is used.
    if (variant > 0 && variant < 100000 && resources.find(kVariantResource + 20 * variant, text)) {
        return copy_text(text, buffer, 80);
    }
    return copy_resource(resources, kDisplayNameResource, buffer, 80);
}

std::intptr_t filter_flags(const Resources& resources) {
    std::string_view text;
    if (!resources.find(kFlagsResource, text)) {
        return 0;
    }
    // The cut comes before the spaces are skipped, so leading spaces use up part of the 8
    // characters.
    text = text.substr(0, 8); // read into a 9-byte field
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return 0;
    }
    text.remove_prefix(start);
    bool negative = !text.empty() && text.front() == '-';
    // The sign is taken off by hand because from_chars doesn't accept a plus.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    long value = 0;
    // Parsing stops at the first character that is no digit, and value stays 0 when there is none:
    // "  -12x" gives -12.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return negative ? -value : value;
}

std::intptr_t answer_query(const Resources& resources, const FormatTable& table, std::int32_t type,
                           std::intptr_t value, void* buffer) {
    switch (type) {
    case 1:
        return table.count;
    case 2: {
        // A nonzero value asks for the size of the type 5 block, zero for the longest name or
        // value. That length leaves out the NUL, so a buffer for types 3 and 4 needs one byte
        // more.
        if (value != 0) {
            return static_cast<std::intptr_t>(block_size(table));
        }
        std::size_t longest = 0;
        for (int i = 0; i < table.count; ++i) {
            longest =
                std::max({longest, table.formats[i].name.size(), table.formats[i].value.size()});
        }
        return static_cast<std::intptr_t>(longest);
    }
    case 3:
    case 4: {
        if (!buffer) {
            return -1;
        }
        if (value < 0 || value >= table.count) {
            return 0;
        }
        const FormatEntry& entry = table.formats[value];
        std::string_view text = type == 3 ? entry.name : entry.value;
        return copy_text(text, buffer, text.size() + 1);
    }
    case 5:
        return fill_format_block(table, value);
    case 6:
        return display_name(resources, buffer);
    case 7:
        return filter_flags(resources);
    case 8:
        // The variant outlives the query and selects the names of later ones; an out-of-range
        // value resets it to 0. The answer is -1 even when the variant was stored.
        ds().shell.language_variant = value < 0 || value > 100000 ? 0 : static_cast<int>(value);
        return -1;
    case 9:
        return copy_resource(resources, resource_id(kExtensionResource, value), buffer, 10);
    case 10:
        return copy_resource(resources, resource_id(kVariantResource, value), buffer, 10);
    case 11:
        if (!buffer) {
            return -1;
        }
        // Here value is the buffer's size, not an index: 1 yields just the NUL, and zero or less
        // leaves the buffer alone.
        return value <= 0 ? 0
                          : copy_resource(resources, 90, buffer, static_cast<std::size_t>(value));
    case 12:
        return copy_resource(resources, resource_id(2000, value), buffer, 80);
    default:
        return -1;
    }
}

} // namespace

std::intptr_t query_info(const StringResource* resources, std::size_t count, std::int32_t type,
                         std::intptr_t value, void* buffer) {
    FormatTable table;
    // The table is built anew for each query, so a variant set by type 8 shows from the next query
    // on.
    load_format_table(table, resources, count, ds().shell.language_variant);
    std::intptr_t result = answer_query({resources, count}, table, type, value, buffer);
    free_format_table(table);
    return result;
}

bool load_string_resource(const StringResource* resources, std::size_t count, int id,
                          std::string_view& text) {
    for (std::size_t i = 0; resources && i < count; ++i) {
        // The first entry with this id and a text wins; one with a null text is passed over. When
        // nothing matches, the caller's view is left unchanged.
        if (resources[i].id == id && resources[i].text) {
            text = std::string_view(resources[i].text).substr(0, kResourceTextLimit);
            return true;
        }
    }
    return false;
}

// Loads formats until a name or value is missing or empty, so the table has no gaps and a name
// without a value isn't counted.
int load_format_table(FormatTable& table, const StringResource* resources, std::size_t count,
                      int language_variant) {
    table = FormatTable();
    int id = kFirstFormatResource;
    for (int i = 0; i < kMaxFormats; ++i) {
        std::string_view name;
        std::string_view value;
        bool variant_name =
            language_variant > 0 && language_variant < 100000 &&
            load_string_resource(resources, count, 81 + 20 * language_variant + i, name) &&
            !name.empty();
        // A variant that lacks this one name falls back to the default name for this format alone.
        if (!variant_name && (!load_string_resource(resources, count, id, name) || name.empty())) {
            break;
        }
        // The id moves on even when the name came from the variant, because values have no variant
        // form. With variant 1, format 2 takes its name from 103 and its value from 25.
        ++id;
        if (!load_string_resource(resources, count, id, value) || value.empty()) {
            break;
        }
        ++id;
        table.formats[i] = {name, value};
        table.count = i + 1;
    }
    return table.count;
}

int load_format_table(FormatTable& table) {
    return load_format_table(table, kBuildProfile.resources, kBuildProfile.resource_count,
                             ds().shell.language_variant);
}

void free_format_table(FormatTable& table) {
    table = FormatTable();
}

// The destination must have room for the whole source and its NUL, and the two must not overlap. A
// null source gives an empty string.
void shell_copy_string(const char* source, char* destination) {
    if (!destination) {
        return;
    }
    if (!source) {
        *destination = '\0';
        return;
    }
    std::memcpy(destination, source, std::strlen(source) + 1);
}

// Null counts as an empty string, so null and "" are equal. The comparison is case-sensitive.
int shell_strings_differ(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") != 0 ? 1 : 0;
}

std::size_t shell_string_length(const char* text) {
    return text ? std::strlen(text) : 0;
}

KRV_EXPORT intptr_t KRVGetInfo(int32_t type, intptr_t value, void* buffer) {
    return query_info(kBuildProfile.resources, kBuildProfile.resource_count, type, value, buffer);
}

// The context is ignored because a query calls no host callback. Both exports share the stored
// language variant.
KRV_EXPORT intptr_t iKRVGetInfo(void*, int32_t type, intptr_t value, void* buffer) {
    return query_info(kBuildProfile.resources, kBuildProfile.resource_count, type, value, buffer);
}
