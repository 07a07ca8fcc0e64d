// A large tagged document of real public-domain prose for the document benchmarks: chapters
// that start on a new page with a centred bold heading, then justified paragraphs of
// 11-point Times with italic and bold words, on a letter page with one-inch margins.
#pragma once

#include <cstddef>
#include <string>

namespace benchdoc {

// Text bytes (code page 850) a page of body text holds, for sizing the document.
inline constexpr std::size_t kTextBytesPerPage = 4300;

struct LargeDocument {
    std::string bytes;      // the tagged stream
    std::size_t text_bytes; // of them, plain text
    int chapters;
};

// A document of about the given number of pages.
LargeDocument make_large_document(int pages);

} // namespace benchdoc
