// Runs the tagged document reader and the layout engine over arbitrary bytes into the
// recording device. The last byte of the input also picks the engine's revision and the
// device's slots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "document/document.h"
#include "layout/layout.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/recording_device.h"
#include "tests/support/temp_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const testfiles::TempDir dir;
    const int mode = size > 0 ? data[size - 1] : 0;
    auto segment = std::make_unique<DataSegment>();
    DsScope scope(*segment);
    ds().options.intermediate_name = dir.file("kvn99int.tmp");
    const std::string input_name = dir.file("input.icf");
    testfiles::write_file(input_name, std::string(reinterpret_cast<const char*>(data), size));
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
    release_document();
    stream_close();
    vstream_delete_all();
    close_all_files();
    return 0;
}
