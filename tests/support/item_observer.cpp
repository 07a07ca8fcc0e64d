/*
 * Hooks a callback into the layout engine's state that appends each reported item to the trace
 * whose address travels as the context.
 */
#include "tests/support/item_observer.h"

#include "layout/layout.h"

namespace layouttest {

namespace {

void record(void* context, const FrameRecord& frame, int item, const std::int32_t* value) {
    static_cast<ItemTrace*>(context)->items.push_back(
        {frame.kind, item, value != nullptr ? *value : 0});
}

} // namespace

std::ostream& operator<<(std::ostream& out, const TracedItem& item) {
    return out << "{kind " << item.kind << ", item " << item.item << ", value " << item.value
               << "}";
}

// Traces do not nest: a second one replaces the first, and destroying either leaves the engine
// with no observer.
ItemTrace::ItemTrace() {
    layout_state().item_observer = {record, this};
}

ItemTrace::~ItemTrace() {
    layout_state().item_observer = {};
}

std::string ItemTrace::text() const {
    std::string out;
    for (const TracedItem& item : items) {
        if (item.item == item_character) {
            out += static_cast<char>(item.value);
        }
    }
    return out;
}

} // namespace layouttest
