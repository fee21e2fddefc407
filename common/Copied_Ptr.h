#pragma once
// An owning pointer whose copy copies what it points at, so a class holding one keeps its defaulted
// copy operations instead of listing its fields by hand.

#include <memory>
#include <utility>

template <typename T> class Copied_Ptr {
public:
    Copied_Ptr() = default;
    Copied_Ptr(const Copied_Ptr& other) : m_p(other.m_p ? std::make_unique<T>(*other.m_p) : nullptr) {}
    Copied_Ptr(Copied_Ptr&&) noexcept = default;
    Copied_Ptr& operator=(const Copied_Ptr& other) {
        if (this != &other)
            m_p = other.m_p ? std::make_unique<T>(*other.m_p) : nullptr;
        return *this;
    }
    Copied_Ptr& operator=(Copied_Ptr&&) noexcept = default;

    // The pointee, made empty on first use.
    T& Make() {
        if (!m_p)
            m_p = std::make_unique<T>();
        return *m_p;
    }
    T* get() const { return m_p.get(); }
    T& operator*() const { return *m_p; }
    T* operator->() const { return m_p.get(); }
    explicit operator bool() const { return m_p != nullptr; }

private:
    std::unique_ptr<T> m_p;
};
