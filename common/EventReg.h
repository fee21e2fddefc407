#pragma once
// A watchable register: simulator objects register flags of their own with it, and every write of the
// register sets them, so that each owner learns of the write when it next looks. The flags belong to
// the registering objects; the register only points at them.

#include <cstdint>
#include <memory>

class EventReg {
public:
    EventReg() = default;
    virtual ~EventReg();
    EventReg(const EventReg&) = delete;
    EventReg& operator=(const EventReg&) = delete;

    // A flag registered twice is set once per registration.
    void add(uint8_t* flag);
    void signal();

private:
    struct Registration {
        uint8_t* flag;
        std::unique_ptr<Registration> next;
    };

    std::unique_ptr<Registration> m_first;
    // Where the next registration goes, so that adding stays constant-time for long lists.
    std::unique_ptr<Registration>* m_end = &m_first;
};
