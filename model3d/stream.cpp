// The entity stream: token readers, entity headers, the conversion context, dispatch and
// the loops every group handler shares, and the start and end of the conversion.
#include <charconv>
#include <limits>
#include <string>

#include "model3d/model3d.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"

namespace {

// Pulls characters one at a time from the source in the shared state, where -1 means the end, and
// turns them into entities that handlers from a table convert. convert_3d_input resets the state,
// sets the source and opens the output; the list loop then looks for '<', and dispatch_entity
// reads the type and calls the handler. Nothing can be pushed back: a reader consumes the
// character that ended its field, so that character must be kept to know whether the entity is
// over. A handler reads the header before its other fields, because EntityFields starts from the
// terminator the header left in the state.
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Ends the nesting level of one dispatched entity, however its handler leaves.
class DepthLevel {
  public:
    // Built only after dispatch_entity has checked the limit, so depth counts the handlers now
    // running, outer ones included.
    explicit DepthLevel(Model3dState& state) : state_(state) { ++state_.depth; }
    ~DepthLevel() { --state_.depth; }
    DepthLevel(const DepthLevel&) = delete;
    DepthLevel& operator=(const DepthLevel&) = delete;

  private:
    Model3dState& state_;
};

} // namespace

// An empty function is allowed: the readers then see -1 at once, as at the end of a stream.
void set_3d_stream_source(std::function<int()> source) {
    model3d_state().source = std::move(source);
}

int read_3d_char() {
    Model3dState& state = model3d_state();
    return state.source ? state.source() : -1;
}

// The type ends at a comma whatever delimiter the context uses, so no context is needed. For "
// 110,", the blank is passed over and the result is 110.
int read_entity_type() {
    Model3dState& state = model3d_state();
    Token token;
    for (;;) {
        const int c = state.source ? state.source() : -1;
        if (c == -1 || c == ',') {
            break;
        }
        // Excess characters are still consumed, so the stream stays in step with the fields; only
        // the stored text is cut.
        if (token.length < kMaxTokenLength) {
            token.text[token.length++] = static_cast<char>(c);
        }
    }
    token.text[token.length] = '\0';
    // Leading blanks, an optional sign, digits up to the first non-digit.
    const char* p = token.text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
        ++p;
    }
    // token_integer does not pass over blanks itself, so it gets a copy that starts at the sign or
    // first digit.
    Token digits;
    for (; *p != '\0' && digits.length < kMaxTokenLength; ++p) {
        digits.text[digits.length++] = *p;
    }
    return token_integer(digits);
}

// Keeps only what a number can hold and drops the rest, blanks and '+' included. "+2.5D+03" is
// stored as "2.5e03", which token_real reads as 2500; std::from_chars would refuse the leading
// '+'. An empty field gives length 0, which callers use to tell "not given" from zero.
int read_3d_token(Token& token, const ConversionContext& context) {
    Model3dState& state = model3d_state();
    token.length = 0;
    int c;
    for (;;) {
        c = state.source ? state.source() : -1;
        // The terminator is returned, since '>' ends the entire entity and the delimiter only this
        // field.
        if (c == -1 || c == context.delimiter || c == '>') {
            break;
        }
        char kept;
        if (is_digit(c) || c == '.' || c == '-' || c == 'E' || c == 'e') {
            kept = static_cast<char>(c);
        } else if (c == 'D' || c == 'd') {
            // A Fortran-style D exponent becomes 'e', the form std::from_chars understands.
            kept = 'e';
        } else {
            continue;
        }
        if (token.length < kMaxTokenLength) {
            token.text[token.length++] = kept;
        }
    }
    token.text[token.length] = '\0';
    return c;
}

// Stops at the first character that is not a digit, so "12.7" gives 12 and an empty token gives 0.
// Values out of range go to the nearest 32-bit limit instead of wrapping.
std::int32_t token_integer(const Token& token) {
    const char* p = token.text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    std::int64_t value = 0;
    // One above the largest positive value, so that "-2147483648" survives the clamp and negates
    // to the exact minimum. Without a sign, the same digits are brought down to 2147483647 after
    // the loop.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; is_digit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Clamping at each digit keeps the next multiplication by ten well inside 64 bits, however
        // long the digits run.
        if (value > kLimit) {
            value = kLimit;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<std::int32_t>::max()) {
        value = std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

// Reads the longest valid number at the start and ignores what follows: "1.5.2" gives 1.5. The
// result does not depend on the locale.
double token_real(const Token& token) {
    double value = 0.0;
    const auto result = std::from_chars(token.text, token.text + token.length, value);
    if (result.ec != std::errc{}) {
        return 0.0; // no number, or one beyond the range of a double
    }
    return value;
}

void read_entity_header(EntityHeader& header, const ConversionContext& context) {
    // The order of this array is the order of the fields in the stream; moving an entry shifts
    // values into the wrong members.
    std::int32_t* fields[] = {&header.entity_form,     &header.attribute_word, &header.blank_flag,
                              &header.colour_number,   &header.line_font,      &header.line_weight,
                              &header.inheritance_flag};
    Token token;
    int end = 0;
    for (std::int32_t* field : fields) {
        end = read_3d_token(token, context);
        *field = token_integer(token);
    }
    // One slot serves all nesting levels, and a nested entity's header overwrites it. EntityFields
    // must therefore be built before any inner entity is dispatched.
    model3d_state().header_end = end;
    const EntityHeader& inherited = context.inherited_header;
    // A zero flag in the inherited header forces its four display values on this entity. The form,
    // attribute word and inheritance flag stay as read.
    if (inherited.inheritance_flag == 0) {
        header.blank_flag = inherited.blank_flag;
        header.colour_number = inherited.colour_number;
        header.line_font = inherited.line_font;
        header.line_weight = inherited.line_weight;
    }
}

// An empty field leaves the caller's value alone, so defaults can be set beforehand; an early end
// leaves the remaining ones alone too. If all n fields are read without meeting '>', the rest of
// the entity is skipped, so the caller must not read on in it.
void read_3d_reals(double* values, int n, const ConversionContext& context) {
    Token token;
    for (int i = 0; i < n; ++i) {
        const int end = read_3d_token(token, context);
        if (token.length > 0) {
            values[i] = token_real(token);
        }
        if (end == '>' || end == -1) {
            return;
        }
    }
    skip_3d_entity(context);
}

// Returns the last terminator and leaves the rest of the entity unread, so the caller can
// continue. After an early end, the values behind it are not written.
int read_3d_integers(std::int32_t* values, int n, const ConversionContext& context) {
    Token token;
    int end = 0;
    for (int i = 0; i < n; ++i) {
        end = read_3d_token(token, context);
        values[i] = token_integer(token);
        if (end == '>' || end == -1) {
            break;
        }
    }
    return end;
}

// Unlike read_3d_reals, an empty field is stored as 0.0 and nothing is skipped afterwards.
int read_3d_real_values(double* values, int n, const ConversionContext& context) {
    Token token;
    int end = 0;
    for (int i = 0; i < n; ++i) {
        end = read_3d_token(token, context);
        values[i] = token.length > 0 ? token_real(token) : 0.0;
        if (end == '>' || end == -1) {
            break;
        }
    }
    return end;
}

// Reads a counted text: "5HA,B>C," gives "A,B>C", because after the H exactly five characters are
// taken whatever they are. The result is the character that ended the field, or -1.
int read_hollerith_text(std::string& text, std::size_t capacity, const ConversionContext& context) {
    Model3dState& state = model3d_state();
    text.clear();
    Token count_text;
    int c;
    for (;;) {
        c = state.source ? state.source() : -1;
        // A field that ends before its H holds no text, and nothing behind the field
        // belongs to it.
        if (c == -1 || c == '>' || c == context.delimiter) {
            return c;
        }
        if (c == 'H') {
            break;
        }
        if (count_text.length < kMaxTokenLength) {
            count_text.text[count_text.length++] = static_cast<char>(c);
        }
    }
    count_text.text[count_text.length] = '\0';
    const char* p = count_text.text;
    while (*p == ' ') {
        ++p;
    }
    Token digits;
    for (; *p != '\0' && digits.length < kMaxTokenLength; ++p) {
        digits.text[digits.length++] = *p;
    }
    std::int32_t count = token_integer(digits);
    if (count < 0) {
        count = 0;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        c = state.source ? state.source() : -1;
        if (c == -1) {
            return -1;
        }
        // capacity leaves one place for a terminator: 4 keeps three characters. Adding on the left
        // avoids the unsigned wrap that capacity - 1 would have at zero. Characters that do not
        // fit are still consumed.
        if (text.size() + 1 < capacity) {
            text.push_back(static_cast<char>(c));
        }
    }
    // Anything between the counted text and the field's end is dropped.
    do {
        c = state.source ? state.source() : -1;
    } while (c != -1 && c != '>' && c != context.delimiter);
    return c;
}

// If the header already met '>' or the end, every getter answers with its default and reads
// nothing, which would otherwise take characters of the next entity.
EntityFields::EntityFields(const ConversionContext& context) : context_(context) {
    const int end = model3d_state().header_end;
    ended_ = end == '>' || end == -1;
}

// False means the field is empty or the entity has ended; value then keeps what the caller put
// there.
bool EntityFields::real(double& value) {
    if (ended_) {
        return false;
    }
    Token token;
    note_end(read_3d_token(token, context_));
    if (token.length == 0) {
        return false;
    }
    value = token_real(token);
    return true;
}

double EntityFields::real_or_zero() {
    double value = 0.0;
    real(value);
    return value;
}

std::int32_t EntityFields::integer() {
    if (ended_) {
        return 0;
    }
    Token token;
    note_end(read_3d_token(token, context_));
    return token_integer(token);
}

void EntityFields::text(std::string& out, std::size_t capacity) {
    out.clear();
    if (ended_) {
        return;
    }
    note_end(read_hollerith_text(out, capacity, context_));
}

// Setting ended_ makes a second call harmless: another skip would swallow what follows the entity.
void EntityFields::finish() {
    if (!ended_) {
        skip_3d_entity(context_);
        ended_ = true;
    }
}

// Consumes up to the '>' that closes the current entity, nested ones included. With ',' as
// delimiter and "2H>>,<110,1>>" left, the count swallows the first two '>', '<' raises depth to 2,
// and the last two bring it to 0.
void skip_3d_entity(const ConversionContext& context) {
    Model3dState& state = model3d_state();
    if (!state.source) {
        return;
    }
    std::int64_t depth = 1;
    // A counted text can only begin a field: a count right behind a delimiter, then H.
    bool field_start = true;
    bool in_count = false;
    std::int64_t count = 0;
    for (;;) {
        const int c = state.source();
        if (c == -1) {
            return;
        }
        if (in_count) {
            if (is_digit(c)) {
                count = count * 10 + (c - '0');
                if (count > std::numeric_limits<std::int32_t>::max()) {
                    count = std::numeric_limits<std::int32_t>::max();
                }
                continue;
            }
            // A number without H was an ordinary field. The character falls through to the tests
            // below, so a '>' right behind a number still closes its entity.
            in_count = false;
            if (c == 'H') {
                for (std::int64_t i = 0; i < count; ++i) {
                    if (state.source() == -1) {
                        return;
                    }
                }
                field_start = false;
                continue;
            }
        }
        if (field_start && is_digit(c)) {
            in_count = true;
            count = c - '0';
            field_start = false;
            continue;
        }
        if (c == '<') {
            ++depth;
            field_start = false;
        } else if (c == '>') {
            if (--depth == 0) {
                return;
            }
            field_start = false;
        } else if (c == context.delimiter) {
            // Blanks leave this flag set, so a count may also follow a delimiter and spaces.
            field_start = true;
        } else if (c != ' ') {
            field_start = false;
        }
    }
}

void init_3d_context(ConversionContext& context) {
    context = ConversionContext{};
    Model3dState& state = model3d_state();
    state.view_list.clear();
    set_model_tolerance(kDefaultModelTolerance);
}

void copy_context(ConversionContext& destination, const ConversionContext& source) {
    destination = source;
}

void copy_entity_header(EntityHeader& destination, const EntityHeader& source) {
    destination = source;
}

void report_unsupported_entity(const char* /*text*/, int /*type*/) {}

void dispatch_entity(ConversionContext& context) {
    const int type = read_entity_type();
    Model3dState& state = model3d_state();
    // Bounds the recursion through handlers that dispatch inner entities. skip_3d_entity counts
    // levels in a loop, so it can pass over deeper nesting without using more stack.
    if (state.depth >= kMaxNestingDepth) {
        skip_3d_entity(context);
        return;
    }
    const EntityTypeEntry& row = entity_type_table[find_entity_type(type)];
    if (row.handler == nullptr) {
        report_unsupported_entity("Unsupported entity:", type);
        skip_3d_entity(context);
        return;
    }
    DepthLevel level(state);
    row.handler(context);
}

namespace {
// Converts the entities up to the list's closing '>' (or the end), or only the first of them.
void convert_entities(ConversionContext& context, bool only_first) {
    for (;;) {
        const int c = read_3d_char();
        if (c == -1 || c == '>') {
            return;
        }
        if (c == '<') {
            dispatch_entity(context);
            if (only_first) {
                return;
            }
        }
    }
}
} // namespace

void convert_entity_list(ConversionContext& context) {
    convert_entities(context, false);
}

void convert_one_entity(ConversionContext& context) {
    convert_entities(context, true);
}

int convert_3d_stream() {
    ConversionContext context;
    init_3d_context(context);
    write_gfx_signature();
    convert_entity_list(context);
    finish_3d_output();
    model3d_state().view_list.clear();
    return 0;
}

void convert_3d_input(const std::function<int()>& source) {
    Model3dState& state = model3d_state();
    // The reset drops all state of an earlier conversion, its source too, so the new source must
    // be set after it.
    state = Model3dState{};
    state.source = source;
    const char* output = ds().options.output_name;
    std::string name;
    make_temp_file_name(output != nullptr ? output : "", name);
    open_3d_output(name.c_str());
    convert_3d_stream();
    // Releases whatever the callable holds once the conversion is over.
    state.source = nullptr;
}
