// Runs the whole PostScript filter over arbitrary bytes as the intermediate document: the
// conversion must end with a code, and every PostScript file it leaves must run through
// Ghostscript without an error. The last byte of the input also picks the paper options.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>

#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

// A private directory for the input, the output and the filter's work files, removed at
// exit.
class WorkDir {
  public:
    WorkDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/psfuzzXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~WorkDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

struct PaperChoice {
    const char* option;   // option V of the conversion
    const char* gs_paper; // the same paper for Ghostscript
};
constexpr PaperChoice kPapers[] = {
    {"V0", "-sPAPERSIZE=letter"},
    {"V0A", "-sPAPERSIZE=a4"},
    {"V0L,G=36", "-sPAPERSIZE=legal"},
    {"V0W=500,H=700,G=5", "-dDEVICEWIDTHPOINTS=500 -dDEVICEHEIGHTPOINTS=700"},
};

bool ghostscript_accepts(const WorkDir& dir, const std::string& ps, const PaperChoice& paper) {
    const std::string report = dir.file("gs.txt");
    const std::string command = std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -dFIXEDMEDIA ") +
                                paper.gs_paper + " -sDEVICE=nullpage '" + ps + "' >'" + report +
                                "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(report);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (status != 0 || !said.empty()) {
        std::fprintf(stderr, "Ghostscript refused the output (status %d): %s\n", status,
                     said.c_str());
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WorkDir dir;
    const PaperChoice& paper = kPapers[size > 0 ? data[size - 1] % std::size(kPapers) : 0];
    const std::string input = dir.file("doc.icf");
    const std::string output = dir.file("out.ps");
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::filesystem::remove(output);
    int code;
    {
        auto segment = std::make_unique<DataSegment>();
        DsScope scope(*segment);
        const char* options[] = {paper.option, nullptr};
        code = run_conversion(input.c_str(), output.c_str(), "", options, nullptr, nullptr, nullptr,
                              nullptr);
    }
    // Codes run from 0 to 17, or are the negative status of the run.
    if (code > 17)
        std::abort();
    if (std::filesystem::exists(output) && std::filesystem::file_size(output) > 0 &&
        !ghostscript_accepts(dir, output, paper))
        std::abort();
    // Nothing but the input and the output outlives a conversion.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "doc.icf" && name != "out.ps" && name != "gs.txt") {
            std::fprintf(stderr, "work file left: %s\n", name.c_str());
            std::abort();
        }
    }
    return 0;
}
