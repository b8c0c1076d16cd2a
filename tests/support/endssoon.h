// endsWithin: runs a call on a thread of its own and tells whether it ended in time, so
// that a call which hangs (waits in a system call for good, or spins) fails its test
// instead of stopping the whole run. A call that does not end is left on its detached
// thread, which ends with the test program.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

inline bool endsWithin(std::chrono::milliseconds limit, std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([done, work = std::move(work)] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(limit) == std::future_status::ready;
}
