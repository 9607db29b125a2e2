#pragma once

// DialogPtr<T>: the main window's ownership of one modeless child dialog.
//
// A dialog may be replaced or closed from inside one of its own handlers (its button posts a
// result, the routing closes it), so it is never deleted outright: dropping it destroys its
// window when it still is one and deletes the object once none of its handlers runs any more
// (ui::CWnd::DestroyAndDelete). Move-only; the object held must be one made with new. The
// owner's thread only, as the dialog itself.
//
// Destroying, resetting or moving into a DialogPtr<T> needs T complete.

#include "platform/ui/Wnd.h"

#include <cstddef>
#include <utility>

template <class T>
class DialogPtr {
public:
    DialogPtr() = default;
    explicit DialogPtr(T* dialog) : m_pDialog(dialog) {}
    ~DialogPtr() { reset(); }

    DialogPtr(const DialogPtr&) = delete;
    DialogPtr& operator=(const DialogPtr&) = delete;
    DialogPtr(DialogPtr&& other) noexcept : m_pDialog(std::exchange(other.m_pDialog, nullptr)) {}
    DialogPtr& operator=(DialogPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_pDialog, nullptr));
        return *this;
    }

    T* get() const { return m_pDialog; }
    T* operator->() const { return m_pDialog; }
    T& operator*() const { return *m_pDialog; }
    explicit operator bool() const { return m_pDialog != nullptr; }
    friend bool operator==(const DialogPtr& p, std::nullptr_t) { return p.m_pDialog == nullptr; }

    // Lets go of the dialog held, as above, then holds `dialog`. The old dialog is still held
    // while its window is destroyed, so the owner's handlers that run meanwhile find it.
    void reset(T* dialog = nullptr) {
        if (m_pDialog != nullptr && m_pDialog != dialog) ui::CWnd::DestroyAndDelete(m_pDialog);
        m_pDialog = dialog;
    }

private:
    T* m_pDialog = nullptr;
};

// Destroys and deletes the dialog (see DialogPtr) and empties the pointer; nothing for an
// empty one.
template <class T>
void SAFE_DELETE_DIALOG(DialogPtr<T>& dialog) {
    dialog.reset();
}
