// Writes the seed corpus of the document fuzz target into the directory given.
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tag_stream.h"

// Writes 28 files, each of seven tagged documents with four different last bytes. A document is
// put together in memory from tags and plain text, then written once per mode with the mode byte
// behind it. The index in the list and the mode form the file name, seed0_0 to seed6_3. The
// directory named by the one argument must already exist, since a file stream does not create it.
int main(int argc, char** argv) {
    if (argc != 2) {
        return 1;
    }
    using namespace tagstream;
    // One copy of the byte us, as a string, for the seed whose tag is cut to five bytes.
    const std::string us_byte(1, us);
    // The position in this list is the number in the file name, so a seed put in the middle
    // renames those behind it. Several seeds nest or break the tag structure: BHT opened twice,
    // UCS inside an argument of ZZZ, and three APF after only two APO.
    const std::vector<std::string> seeds = {
        tag("FDT", {"1", "0", "0", "1", "Times", "0"}) + tag("SPF", {"0", "0", "10", "1", "240"}) +
            "Hello" + tag("SNL") + "world" + tag("HNL"),
        "a" + tag("BHT") + "hidden" + tag("BHT") + "x" + tag("EHT") + tag("EHT") + "b",
        "a" + tag("ZZZ", {"x" + tag("UCS", {"41"}) + "y"}) + tag("XCS", {"850", "82"}) + "e",
        tag("DTX").substr(0, 5) + "gone" + us_byte + "x" + tag("HNL"),
        tag("HF2", {"0", "0", "1", "1", "0"}) + "head" + tag("FNT", {"0", "0", "1"}) + "n" +
            tag("EFN") + tag("HFX", {"4", "0"}) + tag("BCM") + "c" + tag("BCM") + tag("ECM") +
            tag("ECM") + tag("PPN") + raw({0x1B, 'A'}),
        tag("PGW", {"0", "14400"}) + tag("SFL", {"0", "0", "0", "0", "8000"}) +
            tag("RSM", {"0", "0", "11", "75"}) + tag("STP", {"0", "2"}) + tag("SBP", {"3"}) +
            tag("HTM", {"2"}) + tag("RSP", {"0", "4"}) + tag("BCL", {"6", "128"}) + tag("BBT") +
            tag("ITO") + "x" + tag("BCS") + "y" + tag("ECS") + tag("SUM", {"0", "1"}) + tag("BUL") +
            "u v" + tag("EUL") + tag("SPS") + "2" + tag("EPS") + tag("HNP") + tag("DID", {"2"}) +
            "a" + tag("SNL") + tag("UCS", {"82", "9E"}) + tag("HEX", {"9B"}) +
            tag("DTF", {"25", "31", "2E", "33"}) + tag("PPN") + tag("ECL") + tag("HNL"),
        "ab" +
            tag("APO", {"0", "1", "0", "0", "0", "0", "0", "0", "1440", "2000", "60", "60", "60",
                        "60", "1111"}) +
            "in" +
            tag("APO", {"2", "0", "0", "0", "0", "0", "900", "0", "0", "0", "0", "0", "0", "0"}) +
            "x" + tag("APF") + tag("APF") + tag("PDS", {"0", "1", "3000", "3000", "0", "0"}) +
            tag("PCT", {"0AFF10"}) + tag("PCT", {"1B"}) + "cd" + tag("APF"),
    };
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        for (char mode : {'\0', '\1', '\2', '\3'}) {
            std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(i) + "_" +
                                  std::to_string(static_cast<int>(mode)),
                              std::ios::binary);
            // As a char, mode goes out as one raw byte; an int would be written as a digit.
            out << seeds[i] << mode;
        }
    }
    return 0;
}
