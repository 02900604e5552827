#pragma once

#include <functional>

namespace threadrefusal {

// While a Refusal lives, the system refuses to start a new thread (EAGAIN from pthread_create, as
// it does when there is no room for the thread's stack) whenever when() holds on the thread that
// asks; other starts go on as usual. The idle threads of Qt's pool are ended when it is made. One
// at a time.
class Refusal
{
public:
    explicit Refusal(std::function<bool()> when);
    ~Refusal();
    Refusal(const Refusal &) = delete;
    Refusal &operator=(const Refusal &) = delete;

    // The starts refused so far.
    int refused() const;
};

} // namespace threadrefusal
