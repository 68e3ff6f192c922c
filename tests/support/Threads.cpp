#include "support/Threads.h"

#include <atomic>
#include <thread>
#include <vector>

namespace vitrel {
namespace test {

void runTogether(int count, const std::function<void(int thread)>& work)
{
    std::atomic<int> waiting{count};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; t++) {
        threads.emplace_back([&, t] {
            waiting--;
            while (waiting.load() > 0)
                std::this_thread::yield();
            work(t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace test
} // namespace vitrel
