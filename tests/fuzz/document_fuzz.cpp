// Runs the tagged document reader and the layout engine over arbitrary bytes into the
// recording device. The last byte of the input also picks the engine's revision and the
// device's slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>

#include "document/document.h"
#include "layout/layout.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/recording_device.h"

namespace {

// A private directory for the input and the engine's work files, removed at exit.
class WorkDir {
  public:
    WorkDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/docfuzzXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~WorkDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WorkDir dir;
    const int mode = size > 0 ? data[size - 1] : 0;
    auto segment = std::make_unique<DataSegment>();
    DsScope scope(*segment);
    ds().options.intermediate_name = dir.file("kvn99int.tmp");
    const std::string input_name = dir.file("input.icf");
    {
        std::ofstream out(input_name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    layouttest::RecordingDevice device((mode & 2) != 0 ? layouttest::all_slots
                                                       : layouttest::slot_bit(slot_show_text));
    try {
        const int input = file_open(input_name.c_str(), 1, 0);
        if (input != -1 && stream_open(input, -1, 512) == 0) {
            set_engine_revision((mode & 1) != 0 ? EngineRevision::pdf_document
                                                : EngineRevision::standard);
            vantrel_init_buffers();
            device_init(dir.file("out.ps").c_str(), 1440);
            device.install();
            if (vantrel_begin_processing() == 0) {
                vantrel_end_processing();
            }
        }
    } catch (const ConversionExit&) {
    }
    // Closing what is still open can break a page, and that can end the conversion too.
    try {
        release_document();
    } catch (const ConversionExit&) {
    }
    stream_close();
    vstream_delete_all();
    close_all_files();
    return 0;
}
