// The runtime library every filter uses.
#pragma once

#include <cstddef>
#include <cstdint>

// Tracked heap (all blocks of a conversion are freed together) and ASCII text helpers.
void* mem_alloc(std::size_t size);
void mem_free(void* address);
void mem_free_all();
unsigned char to_upper_ascii(unsigned char byte);
int starts_with_nocase(const char* text, const char* prefix);
const char* find_text_nocase(const char* text, const char* pattern);

// Virtual streams: deletes every one (the error exits call it).
void vstream_delete_all();
