// The PostScript filter main and its paper options.
#include "document/reader_state.h"
#include "postscript/postscript.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace {

// More digits than any paper needs; more would overflow.
constexpr int kMaxNumberDigits = 5;
// In points, an inch; both page sides must keep at least this much between their margins.
constexpr std::int32_t kMinPrintable = 72;

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

// Enters with position on the option's letter and, on success, leaves it on the comma or the
// ending NUL, which the caller then checks. For "G=36," it returns 36 and stops at the comma; a
// missing "=", an empty number or a character that is not a digit gives -1.
std::int32_t parse_option_number(const char* text, std::size_t& position) {
    ++position;
    if (text[position] != '=')
        return -1;
    ++position;
    std::int32_t value = 0;
    int digits = 0;
    for (; text[position] != '\0' && text[position] != ','; ++position) {
        const char c = text[position];
        // The sixth digit fails here before it is added, so the value never passes 99999.
        if (c < '0' || c > '9' || ++digits > kMaxNumberDigits)
            return -1;
        value = value * 10 + (c - '0');
    }
    return digits > 0 ? value : -1;
}

// Items come in any order and each at most once; -1 reports a bad text. "A,G=36" gives 595 by 841
// with a margin of 36, which leaves 523 by 769 to print on.
int parse_paper_options(const char* text) {
    if (text == nullptr)
        text = "";
    char paper = 0;
    std::int32_t margin = -1, height = -1, width = -1;
    for (std::size_t i = 0; text[i] != '\0';) {
        const char c = upper(text[i]);
        if (c == 'U' || c == 'L' || c == 'A') {
            if (paper != 0)
                return -1;
            paper = c;
            ++i;
        } else if (c == 'G' || c == 'H' || c == 'W') {
            // The value -1 means "not given yet", which is how a repeated item is caught.
            std::int32_t& item = c == 'G' ? margin : c == 'H' ? height : width;
            if (item != -1)
                return -1;
            item = parse_option_number(text, i);
            if (item == -1)
                return -1;
        } else {
            return -1;
        }
        // An item ends at a comma (skipped) or at the end of the text.
        if (text[i] == ',')
            ++i;
        else if (text[i] != '\0')
            return -1;
    }
    PaperOptions options;
    // The paper is applied before the explicit sizes, so H and W win wherever they stand in the
    // text. U needs no branch, since PaperOptions starts with its size, as it does when no paper
    // is named.
    if (paper == 'L') {
        options.height = 1008;
    } else if (paper == 'A') {
        options.width = 595;
        options.height = 841;
    }
    if (margin > 0)
        options.margin = margin;
    if (height > 0)
        options.height = height;
    if (width > 0)
        options.width = width;
    // H=100 with the default margin of 18 leaves 64 points and is refused.
    if (options.width - 2 * options.margin < kMinPrintable ||
        options.height - 2 * options.margin < kMinPrintable)
        return -1;
    // Stored only after every check has passed, so a refused text leaves the earlier paper
    // untouched.
    ps_state().paper = options;
    return 0;
}

int ps_filter_main(int argc, char** argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr)
        return RC_CANNOT_OPEN;
    // The arguments must be parsed before the option record is read below.
    parse_arguments(argc - 2, argv + 2);
    // The paper options follow the first character of option V's text.
    const std::string& v_text = option_record().v_text;
    if (parse_paper_options(v_text.size() > 1 ? v_text.c_str() + 1 : "") != 0)
        return RC_BAD_PAPER;
    doc_reader_state().exact_tab_positions = 1;
    const int result = run_document_filter(argv[1], ps_run_document);
    exit_conversion(result);
}
