#pragma once

#include <functional>

namespace vitrel {
namespace test {

// Runs work(0) to work(count - 1) on count threads of their own, started together (each waits
// until all exist, so that they really run at the same moment), and returns once all are done.
void runTogether(int count, const std::function<void(int thread)>& work);

} // namespace test
} // namespace vitrel
