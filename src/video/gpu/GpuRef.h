#pragma once
// Reference counting of graphics objects. Every object of the layer starts with one reference,
// held by the GpuRef its creator fills; copying a GpuRef adds one, destroying it drops one, and
// the object (with its OpenGL names) goes when the last reference is dropped.

#include <atomic>
#include <utility>

class GpuObject
{
public:
    GpuObject() = default;
    GpuObject(const GpuObject &) = delete;
    GpuObject &operator=(const GpuObject &) = delete;

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Returns the count left; the object is deleted when it reaches 0.
    // Thread: the GUI thread for anything that owns OpenGL names (every object of the layer).
    int release()
    {
        const int left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    int refCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    // Contract for subclasses: free OpenGL names here; the device keeps its context alive for
    // as long as any object holds a reference to it.
    virtual ~GpuObject() = default;

private:
    std::atomic<int> m_refCount{1};
};

template <class T> class GpuRef
{
public:
    GpuRef() = default;
    GpuRef(std::nullptr_t) {}
    // Adopts one reference the caller already holds (a fresh object starts with one).
    static GpuRef adopt(T *object)
    {
        GpuRef ref;
        ref.m_ptr = object;
        return ref;
    }
    // Takes a new reference to an object held elsewhere.
    static GpuRef share(T *object)
    {
        if (object)
            object->addRef();
        return adopt(object);
    }
    GpuRef(const GpuRef &other) : m_ptr(other.m_ptr)
    {
        if (m_ptr)
            m_ptr->addRef();
    }
    template <class U> GpuRef(const GpuRef<U> &other) : m_ptr(other.get())
    {
        if (m_ptr)
            m_ptr->addRef();
    }
    GpuRef(GpuRef &&other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GpuRef &operator=(GpuRef other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~GpuRef() { reset(); }

    void reset()
    {
        if (T *p = std::exchange(m_ptr, nullptr))
            p->release();
    }
    T *get() const { return m_ptr; }
    T *operator->() const { return m_ptr; }
    T &operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator==(const GpuRef &other) const { return m_ptr == other.m_ptr; }

private:
    T *m_ptr = nullptr;
};
