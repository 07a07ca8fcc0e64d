// The intermediate document reader; for now its code-page translation, which the graphics
// filter uses too.
#pragma once

// The code in the target page (0 to 255; 0 can mean the target page has nothing for it),
// or -1.
int translate_code_page_char(int from_page, int to_page, int code);
// The column of a page in the code-page table, 0 to 9, or -1.
int code_page_column(int page);
