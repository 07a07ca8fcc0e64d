// The test program's replacement of the global operator new and delete: counts the
// allocations made while armed and makes one of them fail (or it and every later one),
// so that each allocation point of a conversion can be made to run out in turn.
//
// Every tracked-heap allocation (mem_alloc) also takes a node of the heap's set of live
// blocks from operator new, so a failure there reaches the tracked heap's failure path as
// well.
#pragma once

namespace failing_new {

// From now on allocations are counted; the one numbered fail_at (1 is the next) fails,
// and with persistent every later one too. fail_at 0 only counts.
void arm(long fail_at, bool persistent);
// Stops counting; the number of allocations asked for while armed.
long disarm();
// Whether an allocation failed since arm.
bool failed();

} // namespace failing_new
