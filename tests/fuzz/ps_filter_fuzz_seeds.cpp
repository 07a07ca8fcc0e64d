// Writes the seed corpus of the PostScript filter fuzz target into the directory given.
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tag_stream.h"

// Writes eight documents, each with four different last bytes, as seed0_0 to seed7_3. The fuzz
// target takes that byte modulo its four paper choices, so 0 to 3 reach each of them once. The
// byte stays part of the document, so even the empty seed gives a file of one byte.
int main(int argc, char** argv) {
    if (argc != 2)
        return 1;
    using namespace tagstream;
    std::string long_text;
    for (int i = 0; i < 400; ++i)
        long_text += "Call me Ishmael. Some years ago, never mind how long precisely. ";
    // The literal is split after \x9A because b and e are hex digits and would join the escape.
    // The last seed holds an unbalanced parenthesis and PostScript operators, which would end a
    // string if copied unescaped.
    const std::vector<std::string> seeds = {
        "",
        "Hi",
        "Caf\x82 na\x8Bve \x9A"
        "ber (paren) back\\slash \xB0\xDB\x7F",
        tag("FDT", {"1", "0", "0", "1", "Symbol", "0"}) + tag("SPF", {"0", "0", "10", "1", "240"}) +
            "abc" + tag("HNL") + tag("BBT") + "bold" + tag("EBT") + tag("HNP") + "next",
        tag("PGW", {"0", "20000"}) + tag("SFL", {"0", "0", "0", "0", "10000"}) + "wide page",
        tag("SPF", {"0", "0", "10", "1", "10"}) + "tiny" + tag("BUL") + "under" + tag("EUL"),
        long_text,
        ") show showpage (" + raw({0x1B, 'x'}),
    };
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        for (char paper : {'\0', '\1', '\2', '\3'}) {
            std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(i) + "_" +
                                  std::to_string(static_cast<int>(paper)),
                              std::ios::binary);
            out << seeds[i] << paper;
        }
    }
    return 0;
}
