/*
 * Keeps registered flag pointers in a singly linked list, in order of adding, and sets each flag
 * to 1 on a signal.
 */
#include "common/EventReg.h"

#include "common/Screen.h"

EventReg::~EventReg() {
    // Frees one node at a time, so a long list causes no deep recursion of destructors.
    while (m_first)
        m_first = std::move(m_first->next);
}

void EventReg::add(uint8_t* flag) {
    if (!flag) {
        TheScreen().InternalError("A null flag was passed to", "EventReg::add()");
        return;
    }
    *m_end = std::make_unique<Registration>(Registration{flag, nullptr});
    m_end = &(*m_end)->next;
}

void EventReg::signal() {
    for (Registration* r = m_first.get(); r; r = r->next.get())
        *r->flag = 1;
}
