// The face table that picks the standard font family a text's face name is drawn in. The
// PDF graphics writer draws with it and the text block converter measures with it, so
// what is measured is what the viewer draws.
#pragma once

// The base-font groups, in the order of pdf_face_table's rows.
enum PdfFontFamily : int {
    pdf_family_times = 0,
    pdf_family_courier = 1,
    pdf_family_helvetica = 2,
    pdf_family_symbol = 3,
    pdf_family_zapf_dingbats = 4,
};
// The family whose keyword occurs first in the table within the face name, ignoring
// case; Times when none occurs (also for a null name).
int pdf_font_family_for_face(const char* face);
