#include "engine/framework/stimulus/Tpu_Link.h"

#include "common/Text.h"

#include <cstring>

Tpu_Link::Tpu_Link(const char* text) {
    const char* p = text ? text : "";
    const size_t length = Text::TokenLength(p);
    m_name = std::make_unique<char[]>(length + 1);
    std::memcpy(m_name.get(), p, length);
    m_name[length] = '\0';
}

void Tpu_Link::InsertSorted(Tpu_Link*& head) {
    Tpu_Link** at = &head;
    while (*at && std::strcmp((*at)->GetName(), GetName()) < 0) {
        at = &(*at)->m_next;
    }
    m_next = *at;
    *at = this;
}

Tpu_Link* Tpu_Link::Find(Tpu_Link* first, const char* name) {
    if (!name) {
        return nullptr;
    }
    for (Tpu_Link* link = first; link; link = link->m_next) {
        if (Text::CompareNoCase(link->GetName(), name) == 0) {
            return link;
        }
    }
    return nullptr;
}

Tpu_Link* Tpu_Link::FindNext(Tpu_Link* first, const char* name) {
    Tpu_Link* found = Find(first, name);
    return found ? found->m_next : nullptr;
}

int32_t Tpu_Link::Unlink(Tpu_Link*& head) {
    for (Tpu_Link** at = &head; *at; at = &(*at)->m_next) {
        if (*at == this) {
            *at = m_next;
            m_next = nullptr;
            return 0;
        }
    }
    return -1;
}

void Tpu_Link::DeleteAll(Tpu_Link*& head) {
    while (head) {
        Tpu_Link* next = head->m_next;
        delete head;
        head = next;
    }
}
