#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace framework {

// One replaceable service (dialog presenter, link opener): the program installs the real one, tests
// install recorders. Safe from any thread; a caller keeps the service it got alive while using it.
template<typename T> class ServiceSlot
{
public:
    std::shared_ptr<T> exchange(std::shared_ptr<T> service)
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_service, service);
        return service;
    }
    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_service;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_service;
};

// Installs a service for the lifetime of a scope and puts the previous one back afterwards.
template<typename T, std::shared_ptr<T> (*Install)(std::shared_ptr<T>)> class ScopedService
{
public:
    explicit ScopedService(std::shared_ptr<T> service)
        : m_previous(Install(std::move(service)))
    {}
    ~ScopedService() { Install(m_previous); }
    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;

private:
    std::shared_ptr<T> m_previous;
};

} // namespace framework
