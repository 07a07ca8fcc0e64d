// Records the items handed to the layout engine from outside it, as (frame kind, item,
// value), while it lives.
//
//   layouttest::ItemTrace trace;   // installs itself in the engine's state
//   ... run the reader ...
//   EXPECT_EQ(trace.items, (std::vector<layouttest::TracedItem>{{0, item_character, 'a'}}));
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct FrameRecord;

namespace layouttest {

struct TracedItem {
    int kind = 0;
    int item = 0;
    std::int32_t value = 0; // 0 when the item came without one
    bool operator==(const TracedItem&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TracedItem& item);

class ItemTrace {
  public:
    ItemTrace();
    ~ItemTrace();
    ItemTrace(const ItemTrace&) = delete;
    ItemTrace& operator=(const ItemTrace&) = delete;

    // The characters of the character items, in order.
    std::string text() const;

    std::vector<TracedItem> items;
};

} // namespace layouttest
