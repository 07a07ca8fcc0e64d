/*
 * Finds a font family by searching the face name for each table keyword in turn, so the first
 * matching row decides, not the leftmost word.
 */
#include "graphics/face_table.h"

#include <array>

#include "runtime/runtime.h"

namespace {

struct FaceRow {
    const char* keyword;
    int family;
};

// Row order matters: "Courier Roman" contains "Roman", which stands before "Cour", and so gives
// Times.
constexpr std::array<FaceRow, 8> pdf_face_table = {{
    {"Times", pdf_family_times},
    {"Roman", pdf_family_times},
    {"Cour", pdf_family_courier},
    {"Fix", pdf_family_courier},
    {"Helv", pdf_family_helvetica},
    {"Arial", pdf_family_helvetica},
    {"Symbol", pdf_family_symbol},
    {"Zapf", pdf_family_zapf_dingbats},
}};

} // namespace

int pdf_font_family_for_face(const char* face) {
    const char* name = face != nullptr ? face : "";
    for (const FaceRow& row : pdf_face_table)
        if (find_text_nocase(name, row.keyword) != nullptr)
            return row.family;
    return pdf_family_times;
}
