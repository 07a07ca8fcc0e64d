// Writes the seed corpus of the PDF document filter's fuzz target into the directory given.
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tag_stream.h"

// Builds nine documents, from an empty one to tagged pages, and writes them as seed0 to seed8.
// Nothing is added behind a document, because the fuzz target hands its whole input to the filter
// and takes no choice from the last byte. The directory must exist beforehand.
int main(int argc, char** argv) {
    if (argc != 2) {
        return 1;
    }
    using namespace tagstream;
    std::string words;
    // Gives "word0 " to "word399 ", 3090 bytes with no line break, so any break has to come from
    // the filter.
    for (int i = 0; i < 400; ++i)
        words += "word" + std::to_string(i) + " ";
    const std::vector<std::string> seeds = {
        "",
        "Hi",
        "caf\x82 gar\x87on (a) \\b\\ \x01\x7F\xFF",
        words,
        tag("FDT", {"1", "0", "0", "1", "Times", "0"}) + tag("SPF", {"0", "0", "10", "1", "240"}) +
            "Hello" + tag("SNL") + "world" + tag("HNL") + tag("HNP") + "next page",
        tag("PGW", {"0"}) + tag("SFL", {"10"}) + "tiny page" + tag("HNP") + "b",
        tag("BUL") + "under" + tag("EUL") + tag("BSO") + "struck" + tag("ESO") + tag("RUL"),
        tag("HF1", {"0", "0", "1", "1", "0"}) + "head" + tag("HFX", {"4", "0"}) + "body" +
            tag("APO", {"0", "0", "0", "1440", "2000", "0", "0"}) + "framed" + tag("APF"),
        "a" + tag("BHT") + "hidden" + tag("EHT") + "b" + raw({0x1B, 'A'}),
    };
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(i), std::ios::binary);
        out << seeds[i];
    }
    return 0;
}
