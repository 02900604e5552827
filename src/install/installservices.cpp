/*
 * Supplies the shell with a services table whose newPerchmover factory makes a fresh self-install
 * dialog, forwarding Check and Close to it.
 */
#include "installservices.h"

#include "install/perchmover.h"

namespace install {

namespace {

class Service : public PerchmoverServices
{
public:
    bool Check() override { return m_window.Check(); }
    void Close() override { m_window.close(); }

private:
    Perchmover m_window;
};

} // namespace

shell::Services services()
{
    shell::Services s;
    s.newPerchmover = [] {
        return std::make_unique<Service>();
    };
    return s;
}

void installServices()
{
    shell::setServices(services());
}

} // namespace install
