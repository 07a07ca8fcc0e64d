// Fuzz target: the whole PDF document filter over arbitrary tagged documents. Every
// conversion must end with a code; a file written with code 0 must be whole: a header,
// every object where the cross-reference table says, stream lengths that end at
// "endstream", the trailer's size and "%%EOF"; and no work file may outlive a conversion.
// With KRV_FUZZ_KEEP_DIR set, a sample of the files is kept there for qpdf to judge.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

constexpr int kKeepEvery = 20;
constexpr int kKeepMost = 100;

[[noreturn]] void broken(const std::string& pdf, const char* why) {
    std::fprintf(stderr, "broken file (%s), %zu bytes\n", why, pdf.size());
    std::abort();
}

std::size_t number_at(const std::string& text, std::size_t at) {
    std::size_t value = 0;
    bool any = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<std::size_t>(text[at++] - '0');
        any = true;
    }
    if (!any)
        return static_cast<std::size_t>(-1);
    return value;
}

// The structure a reader needs to find every object without repairing the file.
void check_structure(const std::string& pdf) {
    if (pdf.rfind("%PDF-1.0\r\n", 0) != 0)
        broken(pdf, "header");
    if (pdf.size() < 7 || pdf.compare(pdf.size() - 7, 7, "%%EOF\r\n") != 0)
        broken(pdf, "end");
    const std::size_t startxref = pdf.rfind("startxref\r\n");
    if (startxref == std::string::npos)
        broken(pdf, "startxref");
    const std::size_t xref = number_at(pdf, startxref + 11);
    if (xref >= pdf.size() || pdf.compare(xref, 6, "xref\r\n") != 0)
        broken(pdf, "xref position");
    if (pdf.compare(xref + 6, 2, "0 ") != 0)
        broken(pdf, "subsection");
    const std::size_t count = number_at(pdf, xref + 8);
    const std::size_t entries = pdf.find("\r\n", xref + 8) + 2;
    if (count < 2 || pdf.compare(entries, 20, "0000000000 65535 f\r\n") != 0)
        broken(pdf, "free entry");
    for (std::size_t n = 1; n < count; ++n) {
        const std::size_t entry = entries + 20 * n;
        if (entry + 20 > pdf.size() || pdf.compare(entry + 10, 10, " 00000 n\r\n") != 0)
            broken(pdf, "entry");
        const std::size_t offset = number_at(pdf, entry);
        const std::string head = std::to_string(n) + " 0 obj\r\n";
        if (offset >= pdf.size() || pdf.compare(offset, head.size(), head) != 0)
            broken(pdf, "object offset");
        const std::size_t body = offset + head.size();
        if (pdf.compare(body, 10, "<</Length ") == 0) {
            const std::size_t length = number_at(pdf, body + 10);
            const std::size_t data = pdf.find(">>\r\nstream\r\n", body);
            if (data == std::string::npos ||
                pdf.compare(data + 12 + length, 11, "endstream\r\n") != 0)
                broken(pdf, "stream length");
        }
    }
    if (pdf.find("/Size " + std::to_string(count) + "\r\n", entries) == std::string::npos)
        broken(pdf, "trailer size");
}

// The working directory of the run, removed at the end.
struct WorkDir {
    std::string path;
    int kept = 0;
    int successes = 0;
    WorkDir() {
        char in_memory[] = "/dev/shm/krvpdfdocfuzz.XXXXXX";
        char on_disk[] = "/tmp/krvpdfdocfuzz.XXXXXX";
        const char* made = mkdtemp(in_memory);
        if (made == nullptr)
            made = mkdtemp(on_disk);
        if (made == nullptr)
            std::abort();
        path = made;
    }
    ~WorkDir() {
        unlink((path + "/in.kvd").c_str());
        unlink((path + "/out.pdf").c_str());
        rmdir(path.c_str());
    }
};
WorkDir g_work;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = g_work.path + "/in.kvd";
    const std::string output = g_work.path + "/out.pdf";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const char* options[] = {"/DT", nullptr};
    int code;
    {
        DataSegment fresh;
        DsScope scope(fresh);
        code = build_filter_arguments(input.c_str(), output.c_str(), "Adobe Acrobat PDF", options,
                                      nullptr, nullptr, nullptr, nullptr);
        if (code == 0)
            code = run_filter_main();
        finish_conversion();
    }
    // Whatever the code, no work file outlives the conversion.
    if (DIR* directory = opendir(g_work.path.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            if (std::string(entry->d_name).rfind("QZ", 0) == 0) {
                std::fprintf(stderr, "work file %s left after code %d\n", entry->d_name, code);
                std::abort();
            }
        }
        closedir(directory);
    }
    if (code == 0) {
        std::ifstream file(output, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        const std::string pdf = bytes.str();
        check_structure(pdf);
        const char* keep = std::getenv("KRV_FUZZ_KEEP_DIR");
        if (keep != nullptr && g_work.successes++ % kKeepEvery == 0 && g_work.kept < kKeepMost) {
            std::ofstream copy(std::string(keep) + "/kept" + std::to_string(g_work.kept++) + ".pdf",
                               std::ios::binary);
            copy << pdf;
        }
    }
    unlink(output.c_str());
    return 0;
}
